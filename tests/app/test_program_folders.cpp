// Where the program finds its data and keeps its settings: a program folder keeps everything
// beside the executable, an installed program uses the user's folders and writes nothing below
// its prefix.
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "gui/application.h"
#include "gui/context.h"
#include "gui/passwords.h"
#include "core/files/program_folders.h"
#include "support/app_fixture.h"

using namespace tavolux;
using tavolux::test::AppFixture;

namespace {
void Touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Sets an environment variable for the length of a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const QString& value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name, QFile::encodeName(value));
  }
  ~ScopedEnv() { had_ ? (void)qputenv(name_, old_) : (void)qunsetenv(name_); }

 private:
  const char* name_;
  bool had_;
  QByteArray old_;
};

// Every file below root with its size and time of change.
QStringList Listing(const QString& root) {
  QStringList out;
  QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo fi(it.next());
    out << QStringLiteral("%1 %2 %3").arg(fi.filePath()).arg(fi.size()).arg(fi.lastModified().toMSecsSinceEpoch());
  }
  out.sort();
  return out;
}
}  // namespace

TEST(ProgramFolders, TheCopyOfThePanelFileDecidesTheLayout) {
  QTemporaryDir tmp;
  const QString t = tmp.path();
  const QString panel = Application::PanelFileName();
  Touch(t + "/portable/" + panel);
  Touch(t + "/both/bin/" + panel);
  Touch(t + "/both/share/tavolux-scope/" + panel);
  Touch(t + "/usr/share/tavolux-scope/" + panel);
  QDir().mkpath(t + "/usr/bin");
  QDir().mkpath(t + "/nothing/bin");
  QDir().mkpath(t + "/home/Documents");

  struct Case {
    const char* what;
    QString exe, configHome, documents;
    bool installed;
    QString data, settings, docs;
  };
  const QString home = t + "/home";
  const Case cases[] = {
      {"panel file beside", t + "/portable", t + "/cfg", home + "/Documents", false, t + "/portable", t + "/portable",
       t + "/portable"},
      {"beside wins over share", t + "/both/bin", t + "/cfg", home + "/Documents", false, t + "/both/bin",
       t + "/both/bin", t + "/both/bin"},
      {"no panel file anywhere", t + "/nothing/bin", t + "/cfg", home + "/Documents", false, t + "/nothing/bin",
       t + "/nothing/bin", t + "/nothing/bin"},
      {"installed, XDG_CONFIG_HOME set", t + "/usr/bin", t + "/cfg", home + "/Documents", true,
       t + "/usr/share/tavolux-scope", t + "/cfg/tavolux-scope", home + "/Documents"},
      {"installed, XDG_CONFIG_HOME unset", t + "/usr/bin", "", home + "/Documents", true,
       t + "/usr/share/tavolux-scope", home + "/.config/tavolux-scope", home + "/Documents"},
      {"installed, relative XDG_CONFIG_HOME is ignored", t + "/usr/bin", "cfg", home + "/Documents", true,
       t + "/usr/share/tavolux-scope", home + "/.config/tavolux-scope", home + "/Documents"},
      {"installed, no documents folder: home", t + "/usr/bin/", t + "/cfg", home + "/Dokumente", true,
       t + "/usr/share/tavolux-scope", t + "/cfg/tavolux-scope", home},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramFolders f = LocateProgramFolders(c.exe, panel, UserFolders{home, c.configHome, c.documents});
    EXPECT_EQ(f.installed, c.installed);
    EXPECT_EQ(f.dataDir, QDir::toNativeSeparators(c.data));
    EXPECT_EQ(f.settingsDir, QDir::toNativeSeparators(c.settings));
    EXPECT_EQ(f.documentsDir, QDir::toNativeSeparators(c.docs));
  }
}

// Every settings file lies in the settings folder, the default record file in the documents
// folder; the site's password settings are read instead of the user's only while they exist.
TEST(ProgramFolders, PathsFollowTheFoldersAndTheSiteFileWinsWhilePresent) {
  QTemporaryDir tmp;
  ProgramFolders f;
  f.installed = true;
  f.programDir = tmp.filePath("usr/bin");
  f.dataDir = tmp.filePath("usr/share/tavolux-scope");
  f.settingsDir = tmp.filePath("cfg/tavolux-scope");
  f.documentsDir = tmp.filePath("docs");
  const QString site = tmp.filePath("etc/Passwords.cfg");
  Paths p;
  SetProgramPaths(p, f, site);
  const QString s = QDir::toNativeSeparators(f.settingsDir) + QDir::separator();
  for (const QString& path : {p.ComSettings, p.ServerList, p.StartupFile, p.PasswordFile, p.SerialPorts,
                              p.PasswordSettings})
    EXPECT_TRUE(path.startsWith(s)) << qPrintable(path);
  EXPECT_EQ(p.RecordFile, QDir::toNativeSeparators(f.documentsDir + "/RecordFile.dat"));
  EXPECT_EQ(p.DataDir, QDir::toNativeSeparators(f.dataDir));

  EXPECT_EQ(PasswordSettingsFile(p), s + "Passwords.cfg");
  Touch(site);
  EXPECT_EQ(PasswordSettingsFile(p), QDir::toNativeSeparators(site));
  SetProgramPaths(p, f, QString());  // a platform without a site file
  EXPECT_EQ(PasswordSettingsFile(p), s + "Passwords.cfg");
}

TEST(ProgramFolders, AnInstalledProgramMakesItsSettingsFolderForItsOwnerOnly) {
  QTemporaryDir tmp;
  ProgramFolders f;
  f.installed = true;
  f.settingsDir = tmp.filePath("config/deeper/tavolux-scope");
  EXPECT_EQ(MakeSettingsFolder(f), QString());
  ASSERT_TRUE(QFileInfo(f.settingsDir).isDir());
  EXPECT_EQ(QFile::permissions(f.settingsDir) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                                 QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
            QFile::Permissions());
  EXPECT_EQ(MakeSettingsFolder(f), QString());  // there already

  Touch(tmp.filePath("blocked"));  // a file where the folder should go
  f.settingsDir = tmp.filePath("blocked/tavolux-scope");
  EXPECT_FALSE(MakeSettingsFolder(f).isEmpty());

  f.installed = false;  // a program folder is never made or changed
  f.settingsDir = tmp.filePath("portable");
  EXPECT_EQ(MakeSettingsFolder(f), QString());
  EXPECT_FALSE(QFileInfo::exists(f.settingsDir));
}

// The program laid out as installed: its data from share/tavolux-scope, its settings read from and
// saved to the user's configuration folder, the record file in the documents folder, and nothing
// written below the prefix.
TEST_F(AppFixture, AnInstalledProgramKeepsItsFilesInTheUsersFolders) {
  const QString prefix = dir() + "/usr";
  const QString share = prefix + "/share/tavolux-scope";
  ASSERT_TRUE(QDir().mkpath(prefix + "/bin"));
  ASSERT_TRUE(QDir().mkpath(share));
  ASSERT_TRUE(QFile::copy(test::PanelFilePath(), share + "/" + Application::PanelFileName()));
  ASSERT_TRUE(QFile::copy(TAVOLUX_BIN_DIR "/logo5.png", share + "/logo5.png"));
  // The settings folder holds the fixture's map of COM 1 to a missing device, so no serial port
  // of this machine is opened.
  const QString config = dir() + "/config/tavolux-scope";
  ASSERT_TRUE(QDir().mkpath(config));
  ASSERT_TRUE(QFile::rename(dir() + "/SerialPorts.cfg", config + "/SerialPorts.cfg"));
  ASSERT_TRUE(QDir().mkpath(dir() + "/home/Documents"));
  const ScopedEnv configHome("XDG_CONFIG_HOME", dir() + "/config");
  const ScopedEnv home("HOME", dir() + "/home");
  app->SetProjectDir(QString());
  app->SetExecutableDir(prefix + "/bin");
  const QStringList before = Listing(prefix);

  Start();
  const Paths& paths = ctx().paths;
  EXPECT_EQ(paths.DataDir, QDir::toNativeSeparators(share));
  EXPECT_EQ(paths.ComSettings, QDir::toNativeSeparators(config + "/ComSettings.cfg"));
  EXPECT_EQ(u().GetCtrlString(p().RECP, "DispRecFile"),
            QDir::toNativeSeparators(dir() + "/home/Documents/RecordFile.dat"));
  EXPECT_EQ(u().GetCtrlString(p().INTERFACEP, "DispComDevice"), missingSerialDevice);
  auto* logo = qobject_cast<QLabel*>(u().Ctrl(p().MAINP, "PictureLogo").body());
  EXPECT_TRUE(logo && !logo->pixmap().isNull());

  u().SetDimmed(p().INTERFACEP, "ButtonAccept", false);
  u().Fire(p().INTERFACEP, "ButtonAccept", ui::Event::Commit);
  u().Fire(p().TAP, "ButtonSetStartupArray", ui::Event::Commit);
  app->InstallAccessPopup();
  u().SetCtrlVal(p().PwAccessP, "StringEnterPwAccess", QStringLiteral("5831"));
  ctx().passwords->CheckAccessPassword();
  u().SetCtrlVal(p().PwAccessP, "SringNewPwAccess", QStringLiteral("amber-7"));
  u().SetCtrlVal(p().PwAccessP, "SringConfirmPwAccess", QStringLiteral("amber-7"));
  ctx().passwords->SavePasswordChange();
  for (const char* name : {"ComSettings.cfg", "StartupFile.cfg", "pwprt.zip"})
    EXPECT_TRUE(QFileInfo::exists(config + "/" + name)) << name;
  EXPECT_EQ(Listing(prefix), before);
}
