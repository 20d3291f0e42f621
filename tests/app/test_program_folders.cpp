// Where the program finds its data and keeps its settings: a program folder keeps everything
// beside the executable, an installed program uses the user's folders and writes nothing below
// its prefix.
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gui/application.h"
#include "gui/context.h"
#include "gui/passwords.h"
#include "core/files/program_folders.h"
#include "support/app_fixture.h"
#include "support/scoped_env.h"

using namespace tavolux;
using tavolux::test::AppFixture;
using tavolux::test::ScopedEnv;

namespace {
void Touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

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

// An installed program without an absolute HOME has no settings folder: it says why, and no
// folder is put under / or the folder it was started in. A program folder needs no HOME.
TEST(ProgramFolders, AnInstalledProgramNeedsAnAbsoluteHome) {
  QTemporaryDir tmp;
  const QString t = tmp.path();
  const QString panel = Application::PanelFileName();
  Touch(t + "/usr/share/tavolux-scope/" + panel);
  Touch(t + "/portable/" + panel);
  QDir().mkpath(t + "/usr/bin");
  const struct {
    const char* what;
    QString exe, home, configHome;
    const char* problem;  // part of it; nullptr: none
  } cases[] = {
      {"installed, HOME unset", t + "/usr/bin", "", "", "HOME is not set"},
      {"installed, relative HOME", t + "/usr/bin", "home", "", "HOME (home) is no absolute path"},
      {"installed, relative HOME, XDG_CONFIG_HOME set", t + "/usr/bin", "home", t + "/cfg",
       "no absolute path"},
      {"installed, absolute HOME", t + "/usr/bin", t + "/home", "", nullptr},
      {"program folder, HOME unset", t + "/portable", "", "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ProgramFolders f =
        LocateProgramFolders(c.exe, panel, UserFolders{c.home, c.configHome, QString()});
    EXPECT_EQ(f.problem.isEmpty(), c.problem == nullptr) << qPrintable(f.problem);
    if (c.problem) {
      EXPECT_TRUE(f.problem.contains(QLatin1String(c.problem))) << qPrintable(f.problem);
      EXPECT_TRUE(f.settingsDir.isEmpty());
      EXPECT_EQ(MakeSettingsFolder(f), QString());  // nothing to make, nowhere
    } else {
      EXPECT_TRUE(QDir::isAbsolutePath(f.settingsDir)) << qPrintable(f.settingsDir);
    }
  }
}

TEST(ProgramFolders, AnInstalledProgramMakesItsSettingsFolderForItsOwnerOnly) {
  QTemporaryDir tmp;
  ProgramFolders f;
  f.installed = true;
  f.settingsDir = tmp.filePath("config/deeper/tavolux-scope");
  EXPECT_EQ(MakeSettingsFolder(f), QString());
  ASSERT_TRUE(QFileInfo(f.settingsDir).isDir());
  // The folder and the ones made above it, each closed from the start.
  for (const char* made : {"config", "config/deeper", "config/deeper/tavolux-scope"}) {
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(tmp.filePath(made)).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
  }
  EXPECT_EQ(MakeSettingsFolder(f), QString());  // there already

  Touch(tmp.filePath("blocked"));  // a file where the folder should go
  f.settingsDir = tmp.filePath("blocked/tavolux-scope");
  EXPECT_FALSE(MakeSettingsFolder(f).isEmpty());

  f.installed = false;  // a program folder is never made or changed
  f.settingsDir = tmp.filePath("portable");
  EXPECT_EQ(MakeSettingsFolder(f), QString());
  EXPECT_FALSE(QFileInfo::exists(f.settingsDir));
}

// A settings folder that others than its owner may write is named, with what is wrong.
TEST(ProgramFolders, ASettingsFolderOthersMayWriteIsNamed) {
  QTemporaryDir tmp;
  ProgramFolders f;
  f.settingsDir = tmp.filePath("settings");
  ASSERT_TRUE(QDir().mkdir(f.settingsDir));
  const struct {
    mode_t mode;
    uid_t owner;       // -1: the user's own
    const char* says;  // nullptr: no warning
  } cases[] = {
      {0700, static_cast<uid_t>(-1), nullptr},
      {0755, static_cast<uid_t>(-1), nullptr},
      {0770, static_cast<uid_t>(-1), "its group may write it"},
      {0707, static_cast<uid_t>(-1), "everyone may write it"},
      {01777, static_cast<uid_t>(-1), "everyone may write it"},
      {0700, 65534, "it belongs to"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(QString::number(c.mode, 8).toStdString());
    if (c.owner != static_cast<uid_t>(-1) && ::geteuid() != 0)
      continue;  // giving a folder away needs root
    const QByteArray name = QFile::encodeName(f.settingsDir);
    ASSERT_EQ(::chmod(name.constData(), c.mode), 0);
    ASSERT_EQ(::chown(name.constData(), c.owner, static_cast<gid_t>(-1)), 0);
    const QString text = SettingsFolderWarning(f);
    EXPECT_EQ(text.isEmpty(), c.says == nullptr) << qPrintable(text);
    if (c.says) {
      EXPECT_TRUE(text.contains(QDir::toNativeSeparators(f.settingsDir))) << qPrintable(text);
      EXPECT_TRUE(text.contains(QLatin1String(c.says))) << qPrintable(text);
    }
  }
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
  app->passwords().CheckAccessPassword();
  u().SetCtrlVal(p().PwAccessP, "SringNewPwAccess", QStringLiteral("amber-7"));
  u().SetCtrlVal(p().PwAccessP, "SringConfirmPwAccess", QStringLiteral("amber-7"));
  app->passwords().SavePasswordChange();
  for (const char* name : {"ComSettings.cfg", "StartupFile.cfg", "pwprt.zip"})
    EXPECT_TRUE(QFileInfo::exists(config + "/" + name)) << name;
  EXPECT_EQ(Listing(prefix), before);
}

// The installed program itself: an unset or relative HOME ends the start with a message, in
// place of a settings folder under / or the current folder; a settings folder that others may
// write is named while the start goes on.
TEST(InstalledProgram, HomeMustBeAbsoluteAndAnOpenSettingsFolderIsNamed) {
  QTemporaryDir tmp;
  const QString t = tmp.path();
  ASSERT_TRUE(QDir().mkpath(t + "/usr/bin"));
  ASSERT_TRUE(QDir().mkpath(t + "/usr/share/tavolux-scope"));
  ASSERT_TRUE(QDir().mkpath(t + "/work"));
  ASSERT_TRUE(QFile::copy(TAVOLUX_BIN_DIR "/tavolux-scope", t + "/usr/bin/tavolux-scope"));
  ASSERT_TRUE(QFile::copy(test::PanelFilePath(),
                          t + "/usr/share/tavolux-scope/" + Application::PanelFileName()));
  ASSERT_TRUE(QFile::copy(TAVOLUX_BIN_DIR "/logo5.png", t + "/usr/share/tavolux-scope/logo5.png"));
  const QString underRoot = "/.config/tavolux-scope";
  const bool rootHadOne = QFileInfo::exists(underRoot);

  struct Run {
    int code;
    QString err;
  };
  // The password check passes; the connection to a closed port then fails fast (exit 2).
  auto run = [&](const char* home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME", "HOME"})
      env.remove(name);
    if (home) env.insert("HOME", QString::fromUtf8(home));
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(t + "/work");
    p.start(t + "/usr/bin/tavolux-scope",
            {"--identify", "--tcp", "127.0.0.1:1", "--timeout", "0.3"});
    EXPECT_TRUE(p.waitForStarted(10000));
    p.write("5831\n");
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000));
    return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -200,
               QString::fromUtf8(p.readAllStandardError())};
  };

  for (const char* home : {static_cast<const char*>(nullptr), "home"}) {
    SCOPED_TRACE(home ? "relative HOME" : "no HOME");
    const Run r = run(home);
    EXPECT_EQ(r.code, 255) << qPrintable(r.err);
    EXPECT_TRUE(r.err.startsWith("tavolux-scope: ")) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("HOME")) << qPrintable(r.err);
    EXPECT_TRUE(QDir(t + "/work").isEmpty());
    if (!rootHadOne && QFileInfo::exists(underRoot)) {
      ADD_FAILURE() << "a settings folder was made under /";
      QDir().rmdir(underRoot);
      QDir().rmdir("/.config");
    }
  }

  // The command line writes no settings, so it makes no folder; it reads the one there is.
  const QString settings = t + "/home/.config/tavolux-scope";
  const QByteArray home = QFile::encodeName(t + "/home");
  ASSERT_TRUE(QDir().mkpath(settings));
  for (const mode_t mode : {0700, 0770, 0757}) {
    SCOPED_TRACE(QString::number(mode, 8).toStdString());
    ASSERT_EQ(::chmod(QFile::encodeName(settings).constData(), mode), 0);
    const Run r = run(home.constData());
    EXPECT_EQ(r.code, 2) << qPrintable(r.err);  // the start went on, to the closed port
    if (mode == 0700) {
      EXPECT_EQ(r.err.count('\n'), 1) << qPrintable(r.err);  // the connection's failure only
      continue;
    }
    EXPECT_EQ(r.err.count('\n'), 2) << qPrintable(r.err);
    const QString first = r.err.section('\n', 0, 0);
    EXPECT_TRUE(first.startsWith("tavolux-scope: ")) << qPrintable(first);
    EXPECT_TRUE(first.contains(settings)) << qPrintable(first);
    EXPECT_TRUE(first.contains("not yours alone")) << qPrintable(first);
  }
}
