// The access-password popup and the calibration password, on the real popups.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QTextStream>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/password_file.h"
#include "gui/passwords.h"
#include "support/app_fixture.h"
#include "support/file_bytes.h"
#include "support/scoped_env.h"

using namespace tavolux;
using tavolux::test::AppFixture;

namespace {
// Shared by the access popup and the calibration popup. The blank before the line break belongs to
// the text, which is compared exactly.
const QString kWrong = "Wrong password. \nPlease try again.";

// Gives an empty list when the file cannot be opened; callers check the number of lines before
// they index into it.
QStringList FileLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QStringList lines;
  QTextStream in(&f);
  while (!in.atEnd()) lines << in.readLine();
  return lines;
}
}  // namespace

// Each test begins with the program started and the access popup up and still locked. The helpers
// shorten access to its fields; "unlocked" means that ENTER is no longer dimmed.
class AccessPopup : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Start();
    app->InstallAccessPopup();
  }
  Passwords& pw() { return app->passwords(); }
  // Sets the text directly, without key events, so the tests call the check themselves. Tests
  // about keys use TypeKeys instead.
  void Type(const char* field, const QString& text) { u().SetCtrlVal(p().PwAccessP, field, text); }
  bool Unlocked() { return !u().IsDimmed(p().PwAccessP, "ButtonEnterAccess"); }
};

TEST_F(AccessPopup, DefaultPasswordUnlocksAndWrongOneClearsTheFields) {
  EXPECT_TRUE(u().IsPopupInstalled(p().PwAccessP));
  EXPECT_FALSE(Unlocked());
  EXPECT_TRUE(u().IsDimmed(p().PwAccessP, "SringNewPwAccess"));
  Type("StringEnterPwAccess", "1234");
  // Filled although the field is still dimmed, to show that a wrong password clears this field as
  // well.
  Type("SringNewPwAccess", "x");
  pw().CheckAccessPassword();
  EXPECT_EQ(popups.LastTitle(), "ATTENTION!");
  EXPECT_EQ(popups.LastText(), kWrong);
  EXPECT_EQ(u().GetCtrlString(p().PwAccessP, "StringEnterPwAccess"), "");
  EXPECT_EQ(u().GetCtrlString(p().PwAccessP, "SringNewPwAccess"), "");
  EXPECT_FALSE(Unlocked());
  Type("StringEnterPwAccess", "5831");
  pw().CheckAccessPassword();
  EXPECT_TRUE(Unlocked());
  EXPECT_FALSE(u().IsDimmed(p().PwAccessP, "SringConfirmPwAccess"));
  EXPECT_FALSE(u().IsDimmed(p().PwAccessP, "ButtonSavePwChangeAccess"));
  // Unlocking only enables the other controls; the popup stays up until it is entered or saved.
  EXPECT_TRUE(u().IsPopupInstalled(p().PwAccessP));
}

// The password field takes at most 20 characters, shown as "*".
TEST_F(AccessPopup, FieldsAreMaskedAndLimited) {
  QLineEdit* e = u().Ctrl(p().PwAccessP, "StringEnterPwAccess").lineEdit();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->echoMode(), QLineEdit::Password);
  EXPECT_EQ(e->maxLength(), 20);
  // 42 is the character code of "*", the form in which a Qt style sheet takes the mask character.
  EXPECT_TRUE(e->styleSheet().contains("42"));
}

// With both new fields empty a save counts as no change: the popup closes, and the file is still
// written with the password in force.
TEST_F(AccessPopup, SavingEmptyFieldsKeepsPasswordAndRewritesTheFile) {
  Type("StringEnterPwAccess", "5831");
  pw().CheckAccessPassword();
  pw().SavePasswordChange();
  EXPECT_FALSE(u().IsPopupInstalled(p().PwAccessP));
  const QStringList lines = FileLines(ctx().paths.PasswordFile);
  ASSERT_EQ(lines.size(), 100);
  EXPECT_TRUE(VerifyPassword(lines[36], "5831"));
  for (int i = 0; i < 100; ++i) {
    if (i == 36) continue;
    // The other 99 lines must be short and without blanks.
    EXPECT_LE(lines[i].size(), 18) << i;
    EXPECT_FALSE(lines[i].contains(' ')) << i;
  }
}

TEST_F(AccessPopup, NewPasswordHoldsAfterRestartAndTheOldOneNoLonger) {
  Type("StringEnterPwAccess", "5831");
  pw().CheckAccessPassword();
  Type("SringNewPwAccess", "amber-7");
  Type("SringConfirmPwAccess", "amber-7");
  pw().SavePasswordChange();
  EXPECT_FALSE(u().IsPopupInstalled(p().PwAccessP));

  // A second program on the same folder stands for the restart. It shares no memory with the
  // first, so the new password can reach it only through the file.
  Application again;
  again.ui().SetPopups(&popups);
  again.SetProjectDir(dir());
  // The site file named here is never made in this test, so the operator's own file decides.
  again.SetSitePasswordFile(dir() + "/site/Passwords.cfg", ::geteuid());
  ASSERT_TRUE(again.LoadPanels(test::PanelFilePath()));
  again.InitApplication();
  again.InstallAccessPopup();
  Passwords& pw2 = again.passwords();
  const int popup = again.context().p.PwAccessP;
  again.ui().SetCtrlVal(popup, "StringEnterPwAccess", "5831");
  pw2.CheckAccessPassword();
  // Tried before the new password, while ENTER is still dimmed, so the old one is seen to unlock
  // nothing.
  EXPECT_TRUE(again.ui().IsDimmed(popup, "ButtonEnterAccess"));
  again.ui().SetCtrlVal(popup, "StringEnterPwAccess", "amber-7");
  pw2.CheckAccessPassword();
  EXPECT_FALSE(again.ui().IsDimmed(popup, "ButtonEnterAccess"));
}

TEST_F(AccessPopup, DifferingConfirmationIsRefusedAndTheFileUntouched) {
  Type("StringEnterPwAccess", "5831");
  pw().CheckAccessPassword();
  Type("SringNewPwAccess", "one");
  Type("SringConfirmPwAccess", "two");
  pw().SavePasswordChange();
  EXPECT_EQ(popups.LastText(), "Confirm password failed. \nPlease try again.");
  EXPECT_EQ(u().GetCtrlString(p().PwAccessP, "SringNewPwAccess"), "");
  EXPECT_EQ(u().GetCtrlString(p().PwAccessP, "SringConfirmPwAccess"), "");
  // The test folder starts without a password file, so its absence proves that the refused save
  // wrote nothing.
  EXPECT_FALSE(QFile::exists(ctx().paths.PasswordFile));
  EXPECT_TRUE(u().IsPopupInstalled(p().PwAccessP));
}

// A save that cannot be written says so and keeps the password that is in force.
TEST_F(AccessPopup, UnwritableFolderKeepsOldPasswordAndSaysSo) {
  Type("StringEnterPwAccess", "5831");
  pw().CheckAccessPassword();
  // The folder in this path does not exist, so writing fails even for root, whom permission bits
  // would not stop.
  ctx().paths.PasswordFile = dir() + "/missing-folder/pwprt.zip";
  Type("SringNewPwAccess", "new");
  Type("SringConfirmPwAccess", "new");
  pw().SavePasswordChange();
  EXPECT_TRUE(popups.LastText().contains("could not be saved"));
  EXPECT_TRUE(u().IsPopupInstalled(p().PwAccessP));
  // The record in memory must change only after the file has been written; otherwise the new
  // password would hold until the next start and then be gone.
  EXPECT_TRUE(VerifyPassword(pw().CurrentAccessRecord(), "5831"));
}

// Return in the password field checks it; the now enabled ENTER is the popup's default button.
TEST_F(AccessPopup, ReturnInThePasswordFieldUnlocksAndEnters) {
  QLineEdit* e = u().Ctrl(p().PwAccessP, "StringEnterPwAccess").lineEdit();
  // Key presses are sent to the field itself, but the default button works only in a panel that is
  // up and has the focus.
  u().PanelWidget(p().PwAccessP)->activateWindow();
  e->setFocus();
  QTest::keyClicks(e, "5831");
  QTest::keyClick(e, Qt::Key_Return);
  // One key press did two things: it checked the password, which enabled ENTER, and then pressed
  // ENTER. Had it only unlocked, the popup would still be up.
  EXPECT_FALSE(u().IsPopupInstalled(p().PwAccessP));
}

// --- Passwords.cfg ------------------------------------------------------------------------------

namespace {
// Records made once: each takes a noticeable moment.
const QString& AmberRecord() {
  // Made at the first call and kept for the rest of the run, so tests that need no record do not
  // pay for one.
  static const QString r = MakePasswordRecord("amber-7");
  return r;
}
const QString& GraniteRecord() {
  static const QString r = MakePasswordRecord("granite-2");
  return r;
}
// Replaces the whole file. A failed ASSERT leaves only this helper, not the test that called it.
void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}
}  // namespace

// The record is read whole, commas and all; a file whose key is missing or holds no Argon2id
// record says so and leaves the shipped password in force.
TEST_F(AccessPopup, PasswordsCfgRecordsAreReadWholeAndBadOnesAreReported) {
  const QByteArray amber = AmberRecord().toLatin1();
  const QByteArray granite = GraniteRecord().toLatin1();
  // The two passwords written to the file differ, so a loader that mixed up the two keys would be
  // caught by unlocks and calibration.
  struct Case {
    const char* what;
    QByteArray file;
    const char* unlocks;
    const char* refused;
    const char* calibration;
    QStringList named;  // keys the ATTENTION message names; empty: no message
    bool savedFile = false;  // a valid pwprt.zip with amber-7 is there
  };
  // The file rows replace parts of a good record, so each is refused for the changed part alone:
  // the type name, or a pass count of 4294967295 instead of 2.
  const Case cases[] = {
      {"records as written", "access_default=" + amber + "\ncalibration=" + granite + "\n", "amber-7", "5831",
       "granite-2", {}},
      {"quoted, blanks, section and comment, CR LF",
       "[General]\r\n# site passwords\r\naccess_default = \"" + amber + "\"\r\ncalibration = \"" + granite + "\"\r\n",
       "amber-7", "5831", "granite-2", {}},
      {"access key missing", "calibration=" + granite + "\n", "5831", "amber-7", "granite-2", {"access_default"}},
      {"garbage", "access_default=letmein\ncalibration=$argon2id$v=19$m=65536,t=2,p=1$broken\n", "5831", "letmein",
       "quartz", {"access_default", "calibration"}},
      {"an Argon2i record is not Argon2id",
       "access_default=" + QByteArray(amber).replace("$argon2id$", "$argon2i$") + "\ncalibration=" + granite + "\n",
       "5831", "amber-7", "granite-2", {"access_default"}},
      {"a record whose check would never end",
       "access_default=" + QByteArray(amber).replace(",t=2,", ",t=4294967295,") + "\ncalibration=" + granite + "\n",
       "5831", "amber-7", "granite-2", {"access_default"}},
      {"garbage, but a saved password file is in force", "access_default=letmein\ncalibration=" + granite + "\n",
       "amber-7", "5831", "granite-2", {"access_default"}, true},
  };
  const QString cfg = dir() + "/Passwords.cfg";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(cfg, c.file);
    // Every row starts without a saved password file unless it asks for one, since a saved file
    // would win over access_default.
    QFile::remove(ctx().paths.PasswordFile);
    if (c.savedFile) {
      ASSERT_TRUE(WritePasswordFile(ctx().paths.PasswordFile, AmberRecord(), 7));
    }
    // Cleared just before the load, so the messages counted below come from this load alone.
    popups.shown.clear();
    pw().LoadPasswordFile();
    if (c.named.isEmpty()) {
      EXPECT_TRUE(popups.shown.empty());
    } else {
      // One message in all, even when both keys are bad as in the "garbage" row.
      ASSERT_EQ(popups.shown.size(), 1u);
      const QString text = popups.LastText();
      EXPECT_EQ(popups.LastTitle(), "ATTENTION!");
      EXPECT_TRUE(text.contains(cfg)) << qPrintable(text);
      for (const QString& key : c.named) EXPECT_TRUE(text.contains('"' + key + '"')) << qPrintable(key);
      // The message names the password that applies instead, and only that one.
      const bool access = c.named.contains("access_default");
      // Comparing two truth values checks that the sentence is there when it applies and absent
      // when it does not. In the last row the access key is bad but a saved file exists: this
      // sentence must be absent, and the next one, with the file's path, present.
      EXPECT_EQ(text.contains("The shipped access password stays in force."), access && !c.savedFile) << qPrintable(text);
      EXPECT_EQ(text.contains("taken from the password file \n" + ctx().paths.PasswordFile), access && c.savedFile)
          << qPrintable(text);
      EXPECT_EQ(text.contains("The shipped calibration password stays in force."), c.named.contains("calibration"))
          << qPrintable(text);
    }
    // A saved password file outranks access_default, so in the last row its password unlocks
    // although the key is garbage. The calibration record still comes from Passwords.cfg.
    EXPECT_TRUE(VerifyPassword(pw().CurrentAccessRecord(), c.unlocks));
    EXPECT_FALSE(VerifyPassword(pw().CurrentAccessRecord(), c.refused));
    EXPECT_TRUE(VerifyPassword(pw().CalibrationRecord(), c.calibration));
  }
}

// The site's file, while it exists, is the only one read: the operator's own Passwords.cfg never
// replaces the passwords an administrator set, not even for a key the site file lacks.
TEST_F(AccessPopup, ASiteFileIsReadInsteadOfTheOperatorsOwn) {
  const QByteArray amber = AmberRecord().toLatin1();
  const QByteArray granite = GraniteRecord().toLatin1();
  const QString site = dir() + "/site/Passwords.cfg";  // where the fixture puts the site's file
  ASSERT_TRUE(QDir().mkpath(dir() + "/site"));
  // The operator's file holds one record for both keys and the site's file another, so every check
  // below tells which of the two was read.
  WriteBytes(dir() + "/Passwords.cfg", "access_default=" + amber + "\ncalibration=" + amber + "\n");
  WriteBytes(site, "access_default=" + granite + "\ncalibration=" + granite + "\n");
  popups.shown.clear();
  pw().LoadPasswordFile();
  EXPECT_TRUE(popups.shown.empty());
  EXPECT_TRUE(VerifyPassword(pw().CurrentAccessRecord(), "granite-2"));
  EXPECT_FALSE(VerifyPassword(pw().CurrentAccessRecord(), "amber-7"));
  EXPECT_TRUE(VerifyPassword(pw().CalibrationRecord(), "granite-2"));

  // What the site's file cannot give, nobody gets: neither the shipped passwords printed in the
  // guide nor the operator's own file.
  WriteBytes(site, "calibration=" + granite + "\n");
  popups.shown.clear();
  pw().LoadPasswordFile();
  // The site's file now lacks access_default. The operator's file still has a good one, which must
  // not be used to fill the gap.
  ASSERT_EQ(popups.shown.size(), 1u);
  EXPECT_TRUE(popups.LastText().contains(site)) << qPrintable(popups.LastText());
  EXPECT_TRUE(popups.LastText().contains("No password is accepted")) << qPrintable(popups.LastText());
  EXPECT_FALSE(VerifyPassword(pw().CurrentAccessRecord(), "5831"));
  EXPECT_FALSE(VerifyPassword(pw().CurrentAccessRecord(), "amber-7"));
  // The key that the site's file does give stays in use; a gap in one does not spoil the other.
  EXPECT_TRUE(VerifyPassword(pw().CalibrationRecord(), "granite-2"));

  // A dangling link where the site's file belongs still keeps the operator's file out.
  ASSERT_TRUE(QFile::remove(site));
  // The target is never made. QFile::exists follows links and would call this one absent, so a
  // loader that asked only that would fall back to the operator's file.
  ASSERT_TRUE(QFile::link(dir() + "/site/nowhere.cfg", site));
  pw().LoadPasswordFile();
  EXPECT_FALSE(VerifyPassword(pw().CurrentAccessRecord(), "amber-7"));
  // The shipped calibration password must not come back either.
  EXPECT_FALSE(VerifyPassword(pw().CalibrationRecord(), "quartz"));

  ASSERT_TRUE(QFile::remove(site));
  popups.shown.clear();
  pw().LoadPasswordFile();
  // With the link itself gone there is no site file at all, and the operator's file counts again.
  EXPECT_TRUE(VerifyPassword(pw().CurrentAccessRecord(), "amber-7"));
}

namespace {
// A third password, used for the administrator's change.
const QString& BasaltRecord() {
  static const QString r = MakePasswordRecord("basalt-5");
  return r;
}
// Keeps the permission bits together with set-user-id, set-group-id and sticky. A failed stat
// gives 0, which equals no mode the tests expect.
mode_t ModeOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}
// Calls chmod directly because Qt's file permissions have no sticky bit, which one case needs.
bool SetMode(const QString& path, mode_t mode) {
  return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}
}  // namespace

// While the site's file is there, the operator's own pwprt.zip is not read, wherever the settings
// folder lies (a program folder, or one that XDG_CONFIG_HOME points to): the site's access_default
// is the password, a change in the popup is refused (the administrator sets it), and the site's
// next change reaches the operator at the next start.
TEST_F(AppFixture, TheSitePasswordWinsOverTheOperatorsPasswordFile) {
  const QString site = dir() + "/site/Passwords.cfg";
  ASSERT_TRUE(QDir().mkpath(dir() + "/site"));
  // Lays out an installed program under the test's folder: bin for the executable's place, share
  // for the panel file and the logo.
  const QString prefix = dir() + "/usr";
  const QString share = prefix + "/share/tavolux-scope";
  ASSERT_TRUE(QDir().mkpath(prefix + "/bin"));
  ASSERT_TRUE(QDir().mkpath(share));
  ASSERT_TRUE(QFile::copy(test::PanelFilePath(), share + "/" + Application::PanelFileName()));
  ASSERT_TRUE(QFile::copy(TAVOLUX_BIN_DIR "/logo5.png", share + "/logo5.png"));
  // Both variables point into the test's folder, so the user's real settings are neither read nor
  // written.
  const test::ScopedEnv configHome("XDG_CONFIG_HOME", dir() + "/config");
  const test::ScopedEnv home("HOME", dir() + "/home");
  // The first pass keeps the settings in the program folder, the second finds them through
  // XDG_CONFIG_HOME. The site's file must win in both.
  for (const bool installed : {false, true}) {
    SCOPED_TRACE(installed ? "installed, settings where XDG_CONFIG_HOME points" : "program folder");
    const QString settings = installed ? dir() + "/config/tavolux-scope" : dir();
    ASSERT_TRUE(QDir().mkpath(settings));
    const QString operatorFile = settings + "/pwprt.zip";
    ASSERT_TRUE(WritePasswordFile(operatorFile, AmberRecord(), 7));
    // Kept so that the refused change below can be shown to leave the operator's file the same
    // byte for byte.
    const QByteArray operatorBytes = test::ReadAll(operatorFile);
    WriteBytes(site, "access_default = " + GraniteRecord().toLatin1() +
                         "\ncalibration = " + GraniteRecord().toLatin1() + "\n");

    // Two starts in each layout. The first finds the granite record in the site's file; at the end
    // of that round the file is rewritten with the basalt record, which the second start must pick
    // up. The next layout writes the granite record again before it begins.
    for (const char* inForce : {"granite-2", "basalt-5"}) {
      SCOPED_TRACE(inForce);
      // A new object for each round, since the site's change is promised for the next start and
      // not for a running program.
      Application program;
      program.ui().SetPopups(&popups);
      // The second argument names the owner the site's file must have. The test runs as an
      // ordinary user who cannot make files of root's, so it names itself.
      program.SetSitePasswordFile(site, ::geteuid());
      if (installed)
        program.SetExecutableDir(prefix + "/bin");
      else
        program.SetProjectDir(dir());
      ASSERT_TRUE(program.LoadPanels((installed ? share : QString(TAVOLUX_BIN_DIR)) + "/" +
                                     Application::PanelFileName()));
      popups.shown.clear();
      program.PrepareApplication();  // no connection attempt: no port of this machine is opened
      // Makes sure that this program would use the operator's file prepared above. With another
      // path the checks below would pass without that file ever being in play. cleanPath evens out
      // different spellings of one path.
      ASSERT_EQ(QDir::cleanPath(program.context().paths.PasswordFile),
                QDir::cleanPath(operatorFile));
      EXPECT_TRUE(popups.shown.empty()) << qPrintable(popups.LastText());
      program.InstallAccessPopup();
      ui::Ui& ui = program.ui();
      Passwords& pw = program.passwords();
      const int popup = program.context().p.PwAccessP;
      // Types a password, runs the check and tells whether ENTER became enabled.
      auto unlocks = [&](const char* text) {
        ui.SetCtrlVal(popup, "StringEnterPwAccess", QString::fromLatin1(text));
        pw.CheckAccessPassword();
        return !ui.IsDimmed(popup, "ButtonEnterAccess");
      };
      // The passwords to be refused come first, while the popup is still locked; after a right
      // one, an enabled ENTER would prove nothing about the next attempt.
      EXPECT_FALSE(unlocks("amber-7"));  // the operator's own password
      EXPECT_FALSE(unlocks("5831"));
      // The other site password: in the first round it is not yet set, in the second it no longer
      // holds.
      EXPECT_FALSE(unlocks(std::strcmp(inForce, "granite-2") == 0 ? "basalt-5" : "granite-2"));
      ASSERT_TRUE(unlocks(inForce));

      // The new password and its confirmation agree, so the refusal can only come from the site's
      // file being there.
      ui.SetCtrlVal(popup, "SringNewPwAccess", QStringLiteral("mine-1"));
      ui.SetCtrlVal(popup, "SringConfirmPwAccess", QStringLiteral("mine-1"));
      // The wrong attempts above left messages of their own, which must not be counted with the
      // refusal.
      popups.shown.clear();
      pw.SavePasswordChange();
      ASSERT_EQ(popups.shown.size(), 1u);
      EXPECT_EQ(popups.LastTitle(), "ATTENTION!");
      EXPECT_TRUE(popups.LastText().contains("administrator")) << qPrintable(popups.LastText());
      EXPECT_TRUE(popups.LastText().contains(QDir::toNativeSeparators(site)))
          << qPrintable(popups.LastText());
      EXPECT_TRUE(ui.IsPopupInstalled(popup));
      EXPECT_EQ(test::ReadAll(operatorFile), operatorBytes);
      // The refused change must not reach memory either; the site's password stays in force for
      // this run.
      EXPECT_TRUE(VerifyPassword(pw.CurrentAccessRecord(), inForce));
      // The administrator changes the site's password; the next start has it.
      WriteBytes(site, "access_default = " + BasaltRecord().toLatin1() +
                           "\ncalibration = " + GraniteRecord().toLatin1() + "\n");
    }
    // The next layout writes its own file in its own settings folder.
    ASSERT_TRUE(QFile::remove(operatorFile));
  }
}

// A site file that anyone but root may change is no site policy: it is not trusted, no password
// is accepted (not the site's, not the shipped one, not the operator's own), and the start says
// why, as a group- or world-writable sshd_config is refused.
TEST_F(AccessPopup, ASiteFileOthersMayWriteIsNotTrusted) {
  const QString siteDir = dir() + "/site";
  const QString site = siteDir + "/Passwords.cfg";
  const QString open = dir() + "/open";
  ASSERT_TRUE(QDir().mkpath(siteDir));
  ASSERT_TRUE(QDir().mkpath(open));
  // The operator's own file is there and good in every case, so a fall back to it would show among
  // the attempts below.
  ASSERT_TRUE(WritePasswordFile(ctx().paths.PasswordFile, AmberRecord(), 7));
  const bool root = ::geteuid() == 0;
  // Each refused case breaks one thing and leaves the rest as in the first case, so the refusal
  // can be put down to that one.
  struct Case {
    const char* what;
    mode_t fileMode, folderMode;
    uid_t fileOwner, folderOwner;  // -1: the user's own
    bool linkIntoOpenFolder;
    bool trusted;
    // Giving a file to another user takes root's rights.
    bool needsRoot;
  };
  // chown leaves an id unchanged when it is given -1.
  const uid_t self = static_cast<uid_t>(-1);
  // Read the modes digit by digit: in 0664 the group's 6 includes writing, in 0646 everyone's 6
  // does, and 0644 allows it to the owner alone. The sticky bit in 01777 keeps others from
  // replacing files that are not theirs, yet the folder is refused all the same.
  const Case cases[] = {
      {"root's, read by all, written by root only", 0644, 0755, self, self, false, true, false},
      {"the file writable by its group", 0664, 0755, self, self, false, false, false},
      {"the file writable by everyone", 0646, 0755, self, self, false, false, false},
      {"its folder writable by its group", 0644, 0775, self, self, false, false, false},
      {"its folder writable by everyone, sticky", 0644, 01777, self, self, false, false, false},
      {"a link to a file in a folder everyone may write", 0644, 0755, self, self, true, false,
       false},
      {"the file belongs to another user", 0644, 0755, 65534, self, false, false, true},
      {"its folder belongs to another user", 0644, 0755, self, 65534, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without root's rights the two cases on ownership are left out.
    if (c.needsRoot && !root) continue;
    // Takes away the file or the link of the case before. The result is not asserted because the
    // first case finds nothing to remove.
    QFile::remove(site);
    // In the link case the file lies in the open folder and the site's folder holds just a link to
    // it. Modes and owners of the file and of the site's folder are then in order, so only a look
    // at the folder of the link's target can find the fault.
    const QString real = c.linkIntoOpenFolder ? open + "/Passwords.cfg" : site;
    WriteBytes(real, "access_default = " + GraniteRecord().toLatin1() +
                         "\ncalibration = " + GraniteRecord().toLatin1() + "\n");
    if (c.linkIntoOpenFolder) {
      ASSERT_TRUE(QFile::link(real, site));
      ASSERT_TRUE(SetMode(open, 0777));
    }
    // Set after writing, because a newly made file gets its mode through the umask.
    ASSERT_TRUE(SetMode(real, c.fileMode));
    ASSERT_TRUE(SetMode(siteDir, c.folderMode));
    // For most cases both ids are -1: the call then changes nothing and also succeeds without
    // root.
    ASSERT_EQ(::chown(QFile::encodeName(real).constData(), c.fileOwner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(
        ::chown(QFile::encodeName(siteDir).constData(), c.folderOwner, static_cast<gid_t>(-1)), 0);
    popups.shown.clear();
    pw().LoadPasswordFile();
    if (c.trusted) {
      EXPECT_TRUE(popups.shown.empty()) << qPrintable(popups.LastText());
      EXPECT_TRUE(VerifyPassword(pw().CurrentAccessRecord(), "granite-2"));
      EXPECT_TRUE(VerifyPassword(pw().CalibrationRecord(), "granite-2"));
    } else {
      ASSERT_EQ(popups.shown.size(), 1u);
      EXPECT_EQ(popups.LastTitle(), "ATTENTION!");
      EXPECT_TRUE(popups.LastText().contains(site)) << qPrintable(popups.LastText());
      EXPECT_TRUE(popups.LastText().contains("not trusted")) << qPrintable(popups.LastText());
      EXPECT_TRUE(popups.LastText().contains("No password is accepted"))
          << qPrintable(popups.LastText());
      // In turn the site's own password, the shipped one and the one in the operator's file.
      for (const char* attempt : {"granite-2", "5831", "amber-7"}) {
        EXPECT_FALSE(VerifyPassword(pw().CurrentAccessRecord(), attempt)) << attempt;
      }
      EXPECT_FALSE(VerifyPassword(pw().CalibrationRecord(), "granite-2"));
      EXPECT_FALSE(VerifyPassword(pw().CalibrationRecord(), "quartz"));
    }
    // Back to the user's own, so the next case starts from a folder only its owner may write.
    ASSERT_EQ(::chown(QFile::encodeName(siteDir).constData(), ::geteuid(), static_cast<gid_t>(-1)),
              0);
    // After the owner, since only the owner or root may change a folder's mode.
    ASSERT_TRUE(SetMode(siteDir, 0755));
    if (c.linkIntoOpenFolder) {
      // The link left behind in the site's folder is removed at the start of the next case.
      ASSERT_TRUE(QFile::remove(real));
    }
  }
}

// The access password's file is its owner's alone, however it was made before.
TEST_F(AccessPopup, ThePasswordFileIsWrittenForItsOwnerOnly) {
  const QString file = ctx().paths.PasswordFile;
  // The first pass makes a new file from the shipped password. The second starts from a file that
  // others may read and must narrow its mode while rewriting it.
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "an old file others may read" : "a new file");
    QFile::remove(file);
    if (existing) {
      ASSERT_TRUE(WritePasswordFile(file, AmberRecord(), 7));
      ASSERT_TRUE(SetMode(file, 0644));
    }
    pw().LoadPasswordFile();
    // The first pass ended with the popup closed, so it has to be put up again, locked, for the
    // second.
    app->InstallAccessPopup();
    Type("StringEnterPwAccess", existing ? "amber-7" : "5831");
    pw().CheckAccessPassword();
    ASSERT_TRUE(Unlocked());
    // Empty fields in the second pass keep the password and still rewrite the file, which is the
    // case where an old mode could survive.
    Type("SringNewPwAccess", existing ? "" : "amber-7");
    Type("SringConfirmPwAccess", existing ? "" : "amber-7");
    pw().SavePasswordChange();
    EXPECT_FALSE(u().IsPopupInstalled(p().PwAccessP)) << qPrintable(popups.LastText());
    // Read back from the file and not from memory, so it covers what was really written.
    EXPECT_TRUE(VerifyPassword(ReadPasswordRecord(file), "amber-7"));
    // 0600 lets the owner read and write and gives nobody else any right.
    EXPECT_EQ(ModeOf(file), 0600u);
  }
}

// tavolux-scope --password-record turns a password on standard input into the line to paste.
TEST_F(AccessPopup, PasswordRecordOptionMakesARecordThatUnlocks) {
  QProcess scope;
  scope.start(QStringLiteral(TAVOLUX_BIN_DIR "/tavolux-scope"), {"--password-record"});
  ASSERT_TRUE(scope.waitForStarted());
  scope.write("amber-7\n");
  // Ends the program's standard input, so a reader that waits for the end of the input gets on.
  scope.closeWriteChannel();
  ASSERT_TRUE(scope.waitForFinished(20000));
  EXPECT_EQ(scope.exitCode(), 0);
  // Cuts off the line end; a record is checked as a whole and must not carry one.
  const QString record = QString::fromLatin1(scope.readAllStandardOutput()).trimmed();
  EXPECT_TRUE(IsPasswordRecord(record)) << qPrintable(record);
  // The printed record goes into the file as an administrator would paste it, so the test covers
  // the whole way from the option to the unlocked popup.
  WriteBytes(dir() + "/Passwords.cfg", "access_default = " + record.toLatin1() + "\ncalibration = " +
                                           GraniteRecord().toLatin1() + "\n");
  popups.shown.clear();
  pw().LoadPasswordFile();
  EXPECT_TRUE(popups.shown.empty());
  Type("StringEnterPwAccess", "amber-7");
  pw().CheckAccessPassword();
  EXPECT_TRUE(Unlocked());

  // An empty password and one of 21 characters, one more than the popup's field can take. A record
  // of the second could never be unlocked by typing.
  for (const QByteArray& bad : {QByteArray("\n"), QByteArray(21, 'x') + "\n"}) {
    QProcess refused;
    refused.start(QStringLiteral(TAVOLUX_BIN_DIR "/tavolux-scope"), {"--password-record"});
    ASSERT_TRUE(refused.waitForStarted());
    refused.write(bad);
    refused.closeWriteChannel();
    ASSERT_TRUE(refused.waitForFinished(20000));
    EXPECT_EQ(refused.exitCode(), 1);  // a usage error
    // Nothing on standard output, so there is no line that could be pasted by mistake.
    EXPECT_TRUE(refused.readAllStandardOutput().isEmpty());
  }
}

// --- pwprt.zip ----------------------------------------------------------------------------------

// The record on line 37 is found whichever line end the file uses; a file whose line 37 is no
// record lets nobody in (not even with the shipped password) and says how to recover.
TEST_F(AccessPopup, DamagedPasswordFileSaysSoAndCrOnlyLineEndsStillRead) {
  const QStringList lines = BuildPasswordFileLines(AmberRecord(), 42);
  QByteArray random;
  // Made by a formula, so every run uses the same bytes: the first is 13, the second (7919 + 13) %
  // 256 = 252. As 7919 is odd, each stretch of 256 bytes holds every value once, zero and both
  // line end characters included.
  for (int i = 0; i < 4000; ++i) random += static_cast<char>((i * 7919 + 13) % 256);
  QStringList noRecord = lines;
  noRecord[36] = "x$argon2id$v=19";
  QStringList endlessPasses = lines;
  // The rest of the record stays good, so only the cost can be the reason for refusing it.
  endlessPasses[36].replace(",t=2,", ",t=4294967295,");
  QStringList hugeMemory = lines;
  // The memory figure counts KiB: 2^32 KiB are 2^42 bytes, which is 4 TiB.
  hugeMemory[36].replace("$m=65536,", "$m=4294967295,");
  struct Case {
    const char* what;
    QByteArray file;
    bool damaged;
  };
  const Case cases[] = {
      {"LF", lines.join('\n').toLatin1() + '\n', false},
      {"CR LF", lines.join("\r\n").toLatin1() + "\r\n", false},
      {"CR only", lines.join('\r').toLatin1() + '\r', false},
      {"random bytes", random, true},
      {"line 37 no record", noRecord.join('\n').toLatin1() + '\n', true},
      {"line 37 asks for 2^32-1 passes", endlessPasses.join('\n').toLatin1() + '\n', true},
      {"line 37 asks for 4 TiB", hugeMemory.join('\n').toLatin1() + '\n', true},
      {"only ten lines", lines.mid(0, 10).join('\n').toLatin1() + '\n', true},
      {"empty", QByteArray(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(ctx().paths.PasswordFile, c.file);
    popups.shown.clear();
    pw().LoadPasswordFile();
    // Puts the popup up locked again; an undamaged case before may have left it unlocked.
    app->InstallAccessPopup();
    // The loader remembers that the file was there but unusable, which is different from no file
    // at all, where the shipped password applies.
    EXPECT_EQ(pw().PasswordFileDamaged(), c.damaged);
    if (!c.damaged) {
      EXPECT_TRUE(popups.shown.empty());
      Type("StringEnterPwAccess", "amber-7");
      pw().CheckAccessPassword();
      EXPECT_TRUE(Unlocked());
      continue;
    }
    ASSERT_EQ(popups.shown.size(), 1u);
    EXPECT_EQ(popups.LastTitle(), "ATTENTION!");
    EXPECT_TRUE(popups.LastText().contains("damaged"));
    EXPECT_TRUE(popups.LastText().contains("delete this file"));
    // Neither the shipped password nor the one the file once held may unlock.
    for (const char* attempt : {"5831", "amber-7"}) {
      Type("StringEnterPwAccess", attempt);
      pw().CheckAccessPassword();
      EXPECT_FALSE(Unlocked()) << attempt;
      // Each attempt tells again that the file is damaged, because "wrong password" would send the
      // user looking for a typing mistake.
      EXPECT_TRUE(popups.LastText().contains("damaged")) << attempt;
    }
  }
  // Deleting the file brings the shipped password back, as the message says.
  QFile::remove(ctx().paths.PasswordFile);
  // The damage is forgotten only by loading anew. The last case left the popup up and locked, so
  // the shipped password can be tried at once.
  pw().LoadPasswordFile();
  Type("StringEnterPwAccess", "5831");
  pw().CheckAccessPassword();
  EXPECT_TRUE(Unlocked());
}

// Checking a record costs what it asks for, on the UI thread: costs far beyond what the program
// writes are refused as no record, the program's own and a few times it are kept.
TEST(PasswordRecord, CostBeyondBoundsIsNoRecord) {
  const QString own = AmberRecord();
  // The rows below work by replacing exactly this text. If the program wrote other costs, the
  // replacement would do nothing and each row would test the unchanged record.
  ASSERT_TRUE(own.contains("$m=65536,t=2,p=1$")) << qPrintable(own);
  // The upper bounds are included: 262144 is 4 times 65536 and 8 is 4 times 2, and both pass,
  // while 262145 and 9 are one too many. 18446744073709551616 is 2^64, which no 64-bit number
  // holds; it must not wrap round to a small cost. The last two rows leave out the passes and the
  // memory.
  const struct {
    const char* params;
    bool record;
  } cases[] = {
      {"$m=65536,t=2,p=1$", true},          {"$m=262144,t=8,p=1$", true},
      {"$m=262145,t=2,p=1$", false},        {"$m=65536,t=9,p=1$", false},
      {"$m=65536,t=4294967295,p=1$", false}, {"$m=18446744073709551616,t=2,p=1$", false},
      {"$m=65536,p=1$", false},             {"$t=2,p=1$", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    QString r = own;
    r.replace("$m=65536,t=2,p=1$", c.params);
    EXPECT_EQ(IsPasswordRecord(r), c.record);
  }
}

// --- keys of the access popup -------------------------------------------------------------------

namespace {
// The values index kFieldNames, so both lists must keep the same order.
enum class Field { Password, New, Confirm, Enter, Save };
const char* const kFieldNames[] = {"StringEnterPwAccess", "SringNewPwAccess", "SringConfirmPwAccess",
                                   "ButtonEnterAccess", "ButtonSavePwChangeAccess"};
}  // namespace

// Adds real keyboard focus and key events to the popup of the base class, for rules that depend on
// which control a key reaches.
class AccessKeys : public AccessPopup {
 protected:
  QWidget* Widget(Field f) { return u().Ctrl(p().PwAccessP, kFieldNames[static_cast<int>(f)]).body(); }
  // activateWindow only asks the window system, which may answer late or not at all.
  // setActiveWindow makes Qt itself take the panel as active; without an active window
  // QApplication::focusWidget would not report the field.
  void Focus(Field f) {
    u().PanelWidget(p().PwAccessP)->activateWindow();
    QApplication::setActiveWindow(u().PanelWidget(p().PwAccessP));
    Widget(f)->setFocus();
  }
  // Sends key events to the focused field, so text is added to what is already there and passes
  // through the same handling as a user's typing.
  void TypeKeys(Field f, const QString& text) {
    Focus(f);
    QTest::keyClicks(Widget(f), text);
  }
  QWidget* Focused() { return QApplication::focusWidget(); }
  bool Up() { return u().IsPopupInstalled(p().PwAccessP); }
  // Says something only when the test removed the file beforehand.
  bool FileWritten() { return QFile::exists(ctx().paths.PasswordFile); }
  // The parameter hides the method of the same name, hence this->.
  bool InForce(const char* pw) { return VerifyPassword(this->pw().CurrentAccessRecord(), pw); }
};

// Each row: the popup fresh (locked, no password file), the fields typed, then one key on the
// focused control. Return never throws a typed change away.
TEST_F(AccessKeys, ReturnAndTabOnEachControl) {
  struct Case {
    const char* what;
    bool unlockFirst;
    const char* password;  // typed into the password field by keys
    const char* fresh;     // new-password field
    const char* confirm;
    Field focused;
    Qt::Key key;
    const char* message;  // last message, "" for none
    bool up;
    bool written;
    const char* inForce;
    // For rows that close the popup the value is a filler and is not read.
    Field focusAfter;  // checked while the popup is up
    Qt::KeyboardModifiers mods = Qt::NoModifier;
  };
  // The rows without a modifier cover each control in turn; those with Shift or Ctrl repeat them
  // where a dialog's default button might otherwise take the key. In the password field
  // Shift+Return checks the password but does not press ENTER, so the popup stays.
  const Case cases[] = {
      {"password, Return: the fast way in", false, "5831", "", "", Field::Password, Qt::Key_Return, "", false, false,
       "5831", Field::Password},
      {"password, Tab: unlocked, on to the new password", false, "5831", "", "", Field::Password, Qt::Key_Tab, "",
       true, false, "5831", Field::New},
      {"wrong password, Tab", false, "1111", "", "", Field::Password, Qt::Key_Tab, "Wrong password. \nPlease try again.",
       true, false, "5831", Field::Password},
      {"wrong password, Return", false, "1111", "", "", Field::Password, Qt::Key_Return,
       "Wrong password. \nPlease try again.", true, false, "5831", Field::Password},
      {"new password, Return: on to the confirmation", true, "", "amber-7", "", Field::New, Qt::Key_Return, "", true,
       false, "5831", Field::Confirm},
      {"new password, Enter on the keypad", true, "", "amber-7", "", Field::New, Qt::Key_Enter, "", true, false, "5831",
       Field::Confirm},
      {"confirmation, Return: saved", true, "", "amber-7", "amber-7", Field::Confirm, Qt::Key_Return, "", false, true,
       "amber-7", Field::Confirm},
      {"confirmation differs, Return", true, "", "amber-7", "amber-8", Field::Confirm, Qt::Key_Return,
       "Confirm password failed. \nPlease try again.", true, false, "5831", Field::Confirm},
      {"SAVE focused, Return: saved", true, "", "amber-7", "amber-7", Field::Save, Qt::Key_Return, "", false, true,
       "amber-7", Field::Save},
      {"ENTER focused, Return: in, nothing saved", true, "", "amber-7", "amber-7", Field::Enter, Qt::Key_Return, "",
       false, false, "5831", Field::Enter},
      // Return with Shift (or Ctrl) held goes the same way: it never reaches ENTER past a change.
      {"new password, Shift+Return: on to the confirmation", true, "", "amber-7", "", Field::New, Qt::Key_Return, "",
       true, false, "5831", Field::Confirm, Qt::ShiftModifier},
      {"confirmation, Shift+Return: saved", true, "", "amber-7", "amber-7", Field::Confirm, Qt::Key_Return, "", false,
       true, "amber-7", Field::Confirm, Qt::ShiftModifier},
      {"confirmation, Ctrl+Enter on the keypad: saved", true, "", "amber-7", "amber-7", Field::Confirm, Qt::Key_Enter,
       "", false, true, "amber-7", Field::Confirm, Qt::ControlModifier | Qt::KeypadModifier},
      {"SAVE focused, Shift+Return: saved", true, "", "amber-7", "amber-7", Field::Save, Qt::Key_Return, "", false,
       true, "amber-7", Field::Save, Qt::ShiftModifier},
      {"password, Shift+Return: unlocked, the popup stays", false, "5831", "", "", Field::Password, Qt::Key_Return, "",
       true, false, "5831", Field::Password, Qt::ShiftModifier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A row that saved has left the amber password in the file and in memory. Removing the file
    // and loading again brings the shipped one back; otherwise the next row could not unlock.
    QFile::remove(ctx().paths.PasswordFile);
    pw().LoadPasswordFile();
    // TypeKeys adds to the text that is there, so leftovers of the row before would spoil the
    // password.
    for (const char* name : {"StringEnterPwAccess", "SringNewPwAccess", "SringConfirmPwAccess"}) Type(name, "");
    app->InstallAccessPopup();
    popups.shown.clear();
    // The fields for the new password are dimmed until the popup is unlocked, so rows that type
    // there unlock it first.
    if (c.unlockFirst) {
      Type("StringEnterPwAccess", "5831");
      pw().CheckAccessPassword();
      ASSERT_TRUE(Unlocked());
    }
    // An empty string starts with its closing zero and skips the step, which also keeps the focus
    // from moving to a field the row does not use.
    if (*c.password) TypeKeys(Field::Password, c.password);
    if (*c.fresh) TypeKeys(Field::New, c.fresh);
    if (*c.confirm) TypeKeys(Field::Confirm, c.confirm);
    // Typing leaves the focus in the last field filled; rows about ENTER and SAVE have to move it
    // to the button.
    Focus(c.focused);
    QTest::keyClick(Widget(c.focused), c.key, c.mods);

    EXPECT_EQ(popups.shown.empty() ? QString() : popups.LastText(), QString::fromLatin1(c.message));
    EXPECT_EQ(Up(), c.up);
    EXPECT_EQ(FileWritten(), c.written);
    EXPECT_TRUE(InForce(c.inForce));
    if (c.up) {
      // Once the popup is closed its controls have no focus to compare.
      EXPECT_EQ(Focused(), Widget(c.focusAfter));
    }
  }
}

// The whole change by keyboard: password, Tab, new password, Return, again, Return.
TEST_F(AccessKeys, APasswordChangeCanBeTypedWithoutTheMouse) {
  TypeKeys(Field::Password, "5831");
  // Tab has to check the password before it moves on, because the next field is dimmed until then
  // and could not take the focus.
  QTest::keyClick(Widget(Field::Password), Qt::Key_Tab);
  ASSERT_EQ(Focused(), Widget(Field::New));
  QTest::keyClicks(Widget(Field::New), "amber-7");
  QTest::keyClick(Widget(Field::New), Qt::Key_Return);
  ASSERT_EQ(Focused(), Widget(Field::Confirm));
  QTest::keyClicks(Widget(Field::Confirm), "amber-7");
  QTest::keyClick(Widget(Field::Confirm), Qt::Key_Return);
  EXPECT_FALSE(Up());
  EXPECT_TRUE(popups.shown.empty());
  // Both are checked: the file for the next start and, in the line after, the record this run goes
  // by.
  EXPECT_TRUE(VerifyPassword(ReadPasswordRecord(ctx().paths.PasswordFile), "amber-7"));
  EXPECT_TRUE(InForce("amber-7"));
}

TEST_F(AppFixture, CalibrationPasswordOpensOffsetPanel) {
  Start();
  app->shell().ShowSettingsPanel(6);
  // The way in is a right double click on the calibration panel; firing the event calls the
  // panel's handler without a mouse.
  u().FirePanel(p().CALIBP1, ui::Event::RightDoubleClick);
  EXPECT_TRUE(u().IsPopupInstalled(p().PwCalib2P));
  u().SetCtrlVal(p().PwCalib2P, "StringEnterPwCalP2", "granite");
  app->passwords().CheckCalibrationPassword();
  EXPECT_EQ(popups.LastText(), kWrong);
  // A wrong password leaves the popup up for another try.
  EXPECT_TRUE(u().IsPopupInstalled(p().PwCalib2P));
  // Closing the popup gives up the attempt, and the settings panel shown before stays.
  u().FirePanel(p().PwCalib2P, ui::Event::Close);
  EXPECT_FALSE(u().IsPopupInstalled(p().PwCalib2P));
  EXPECT_EQ(app->shell().CurrentSettingsPanel(), 6);
  u().FirePanel(p().CALIBP1, ui::Event::RightDoubleClick);
  // Opened again, the popup must not show the text of the earlier attempt.
  EXPECT_EQ(u().GetCtrlString(p().PwCalib2P, "StringEnterPwCalP2"), "");
  u().SetCtrlVal(p().PwCalib2P, "StringEnterPwCalP2", "quartz");
  app->passwords().CheckCalibrationPassword();
  EXPECT_FALSE(u().IsPopupInstalled(p().PwCalib2P));
  // The right password closes the popup and moves from settings panel 6 to 8, while the navigation
  // still marks the calibration button.
  EXPECT_EQ(app->shell().CurrentSettingsPanel(), 8);
  EXPECT_EQ(app->shell().MarkedNavigationButton(), "ButtonCalibrate");
}
