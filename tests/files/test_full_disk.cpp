// Every file the program rewrites whole, saved onto a real full file system: the old file stays
// byte for byte, no temporary file is left behind, and where a panel exists the operator reads
// which file could not be saved and why.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files/password_file.h"
#include "gui/passwords.h"
#include "core/files/whole_file.h"
#include "core/files/com_settings_file.h"
#include "core/files/server_list_file.h"
#include "gui/parameter_transfer.h"
#include "sim/eeprom_file.h"
#include "core/files/attribute_file.h"
#include "support/app_fixture.h"
#include "support/file_bytes.h"
#include "support/hang_guard.h"
#include "support/small_tmpfs.h"
#include "ui/graph_export.h"

using namespace tavolux;
using tavolux::test::ReadAll;
using tavolux::test::WriteAll;

class FullDisk;

namespace {

struct FullDiskCase {
  const char* name;
  const char* file;  // in the program folder
  // Puts the old file in place before the program starts.
  std::function<QByteArray(const QString& path)> makeOld;
  // The save the operator (or the simulator) makes once the disk is full.
  std::function<void(FullDisk&)> save;
  bool hasPanel;  // a message is expected
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

}  // namespace

class FullDisk : public test::AppFixture, public ::testing::WithParamInterface<FullDiskCase> {
 public:
  // For the rows' save actions.
  using AppFixture::app;
  using AppFixture::ctx;
  using AppFixture::p;
  using AppFixture::popups;
  using AppFixture::u;
  QString folder, path;

 protected:
  void SetUp() override {
    AppFixture::SetUp();
    // A mount point of this test's own: a tmpfs of 1500 KiB, soon full.
    QString why;
    if (!tmpfs.Mount(QString::fromLatin1(GetParam().name), 1500, &why)) GTEST_SKIP() << qPrintable(why);
    folder = tmpfs.Path();
    app->SetProjectDir(folder);
    // A COM 1 that names no device, under a name no other test uses.
    WriteAll(folder + "/SerialPorts.cfg",
             QStringLiteral("/nonexistent/tavolux-full-disk-%1-%2\n")
                 .arg(QString::fromLatin1(GetParam().name)).arg(::getpid()).toUtf8());
    path = folder + "/" + QString::fromLatin1(GetParam().file);
    old = GetParam().makeOld(path);
    ASSERT_EQ(ReadAll(path), old);
    Start(true);
    popups.shown.clear();
  }

  void FillDisk() { tmpfs.Fill(); }

  test::SmallTmpfs tmpfs;  // unmounted after the program has gone
  QByteArray old;
};

namespace {

QByteArray OldComSettings(const QString& path) {
  const QByteArray bytes = "1\n4\n2\nold-sensor.example\n4001\n";
  WriteAll(path, bytes);
  return bytes;
}

QByteArray OldServerList(const QString& path) {
  const QByteArray bytes = FormatServerList({"old-sensor.example", "10.0.0.7"});
  WriteAll(path, bytes);
  return bytes;
}

QByteArray OldText(const QString& path) {
  const QByteArray bytes = "an old file that must survive\n";
  WriteAll(path, bytes);
  return bytes;
}

QByteArray OldPasswordFile(const QString& path) {
  EXPECT_TRUE(WritePasswordFile(path, MakePasswordRecord("5831"), 7));
  return ReadAll(path);
}

const FullDiskCase kCases[] = {
    {"ComSettings", "ComSettings.cfg", OldComSettings,
     [](FullDisk& t) {
       t.u().SetCtrlVal(t.p().INTERFACEP, "StringPortNumber", QStringLiteral("5000"));
       t.u().Fire(t.p().INTERFACEP, "ButtonAccept", ui::Event::Commit);
     },
     true},
    {"ServerList", "IPComboBox.cfg", OldServerList,
     [](FullDisk& t) {
       t.u().SetCtrlVal(t.p().INTERFACEP, "StringIpAdress", QStringLiteral("new-sensor.example"));
       t.u().Fire(t.p().INTERFACEP, "StringIpAdress", ui::Event::Commit);
     },
     true},
    {"ParameterFile", "Parameter.ini", OldText,
     [](FullDisk& t) {
       t.app->transfer().ApplySelector(kTargetFile, true);
       t.popups.fileAnswers << t.path;
       t.u().Fire(t.p().MAINP, "ButtonSend", ui::Event::Commit);
     },
     true},
    {"PasswordFile", "pwprt.zip", OldPasswordFile,
     [](FullDisk& t) {
       t.app->InstallAccessPopup();
       t.u().SetCtrlVal(t.p().PwAccessP, "StringEnterPwAccess", QStringLiteral("5831"));
       t.app->passwords().CheckAccessPassword();
       t.u().SetCtrlVal(t.p().PwAccessP, "SringNewPwAccess", QStringLiteral("amber-7"));
       t.u().SetCtrlVal(t.p().PwAccessP, "SringConfirmPwAccess", QStringLiteral("amber-7"));
       t.app->passwords().SavePasswordChange();
       // The change did not happen: the popup stays, the old password is still the one.
       EXPECT_TRUE(t.u().IsPopupInstalled(t.p().PwAccessP));
     },
     true},
    {"AttributeFile", "TableAttributes.cfg", OldText,
     [](FullDisk& t) {
       t.popups.fileAnswers << t.path;
       t.u().Fire(t.p().TAP, "ButtonSaveArray", ui::Event::Commit);
     },
     true},
    // Start-up reads the old file; the save must not replace it with a short one either, and
    // must not claim the save happened.
    {"StartupAttributes", "StartupFile.cfg",
     [](const QString& path) {
       const QByteArray bytes = FormatAttributesFile(DefaultRowColors(), {"an old specification"});
       WriteAll(path, bytes);
       return bytes;
     },
     [](FullDisk& t) {
       t.u().Fire(t.p().TAP, "ButtonSetStartupArray", ui::Event::Commit);
       for (const auto& shown : t.popups.shown)
         EXPECT_NE(shown.title, "INFO!") << qPrintable(shown.text);
     },
     true},
    // A graph's picture and its data (the R/G/B strip chart of the live-data panel).
    {"GraphPicture", "graph.png", OldText,
     [](FullDisk& t) {
       t.popups.fileAnswers << t.path;
       ui::SaveGraphPng(t.u(), t.p().DATAP, "GraphRgbStrip");
     },
     true},
    {"GraphData", "graph.csv", OldText,
     [](FullDisk& t) {
       t.popups.fileAnswers << t.path;
       ui::SaveGraphCsv(t.u(), t.p().DATAP, "GraphRgbStrip");
     },
     true},
    // The simulator has no panel: its caller reports the reason on standard error.
    {"SimulatorEeprom", "eeprom.txt", OldText,
     [](FullDisk& t) {
       QString error;
       EXPECT_FALSE(sim::SaveEepromFile(t.path, sim::FactoryEeprom(), &error));
       EXPECT_TRUE(error.contains("No space left on device")) << qPrintable(error);
     },
     false},
};

}  // namespace

TEST_P(FullDisk, SaveKeepsTheOldFileAndSaysWhichFileAndWhy) {
  FillDisk();
  const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden);
  GetParam().save(*this);
  EXPECT_EQ(ReadAll(path), old);
  EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), before) << "a temporary file was left";
  if (!GetParam().hasPanel) return;
  ASSERT_FALSE(popups.shown.empty());
  const auto& shown = popups.shown.back();
  EXPECT_EQ(shown.title, "ATTENTION!");
  EXPECT_TRUE(shown.text.contains(QDir::toNativeSeparators(path))) << qPrintable(shown.text);
  EXPECT_TRUE(shown.text.contains("No space left on device")) << qPrintable(shown.text);
}

// A FIFO where the file is: the save refuses it at once with the file named, and it stays a FIFO
// (renamed over, it would be a plain file; opened, it would wait for a reader).
TEST_P(FullDisk, AFifoWhereTheFileIsIsRefusedNamingIt) {
  if (!GetParam().hasPanel) return;  // the simulator's save is in the table of every writer
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
  {
    test::HangGuard guard(std::string(GetParam().name) + " saved into a FIFO");
    GetParam().save(*this);
  }
  struct stat st {};
  ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "replaced by a file of mode " << std::oct << st.st_mode;
  ASSERT_FALSE(popups.shown.empty());
  const auto& shown = popups.shown.back();
  EXPECT_EQ(shown.title, "ATTENTION!");
  EXPECT_TRUE(shown.text.contains(QDir::toNativeSeparators(path))) << qPrintable(shown.text);
  EXPECT_TRUE(shown.text.contains("is not a regular file; refused")) << qPrintable(shown.text);
}

INSTANTIATE_TEST_SUITE_P(EveryFile, FullDisk, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The helper on its own: a save that cannot even start names the reason and touches nothing.
TEST(SaveWholeFile, ReplacesWholeOrReportsWhy) {
  QTemporaryDir dir;
  const QString path = dir.filePath("whole.cfg");
  QString error;
  ASSERT_TRUE(SaveWholeFile(path, "first, longer content\n", &error));
  ASSERT_TRUE(SaveWholeFile(path, "second\n", &error));
  EXPECT_EQ(ReadAll(path), QByteArray("second\n"));
  EXPECT_FALSE(SaveWholeFile(dir.filePath("no-such-folder/whole.cfg"), "x", &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"whole.cfg"});
}

// The message says the old content is kept only where there was an old file.
TEST(SaveWholeFile, FailureTextSaysWhatIsLeft) {
  QTemporaryDir dir;
  const QString existing = dir.filePath("existing.cfg");
  ASSERT_TRUE(SaveWholeFile(existing, "kept\n"));
  const struct {
    QString path;
    const char* says;
    const char* never;
  } cases[] = {
      {existing, "The file keeps its previous content.", "No file was created."},
      {dir.filePath("new.cfg"), "No file was created.", "previous content"},
  };
  for (const auto& c : cases) {
    const QString text = SaveFailedText(c.path, "Permission denied");
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(c.path))) << qPrintable(text);
    EXPECT_TRUE(text.contains("Permission denied")) << qPrintable(text);
    EXPECT_TRUE(text.contains(c.says)) << qPrintable(text);
    EXPECT_FALSE(text.contains(c.never)) << qPrintable(text);
  }
}
