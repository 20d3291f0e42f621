#include "core/files/program_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/files/file_trust.h"
#include "core/files/serial_port_map.h"

namespace tavolux {

namespace {
QString Join(const QString& dir, const char* name) {
  return QDir::toNativeSeparators(dir + QLatin1Char('/') + QLatin1String(name));
}
}  // namespace

UserFolders CurrentUserFolders() {
  UserFolders u;
  // Not QDir::homePath(): it makes the root folder of an unset HOME, and keeps a relative one.
  u.home = qEnvironmentVariable("HOME");
  u.configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
  u.documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return u;
}

ProgramFolders LocateProgramFolders(const QString& exeDir, const QString& panelFile, const UserFolders& user) {
  ProgramFolders f;
  f.programDir = QDir::toNativeSeparators(QDir::cleanPath(exeDir));
  f.dataDir = f.settingsDir = f.documentsDir = f.programDir;
  // The panel file beside the executable wins: a copy unpacked or built anywhere, even below a
  // prefix that also holds an installed program, stays a self-contained program folder.
  if (QFileInfo::exists(exeDir + QLatin1Char('/') + panelFile)) return f;
  const QString shared = QDir::cleanPath(exeDir + QStringLiteral("/../share/") + QLatin1String(kDataFolderName));
  if (!QFileInfo::exists(shared + QLatin1Char('/') + panelFile)) return f;  // fails to load, as it should

  f.installed = true;
  f.dataDir = QDir::toNativeSeparators(shared);
  // Without a home there is no place of the user's own: a settings folder under / or under
  // whatever folder the program was started in would be anybody's.
  if (user.home.isEmpty() || !QDir::isAbsolutePath(user.home)) {
    f.problem =
        user.home.isEmpty()
            ? QStringLiteral(
                  "HOME is not set, so there is no settings folder; set HOME to your home folder")
            : QStringLiteral(
                  "HOME (%1) is no absolute path, so there is no settings folder; set HOME to "
                  "your home folder")
                  .arg(user.home);
    f.settingsDir.clear();
    f.documentsDir.clear();
    return f;
  }
  // The XDG rule: a relative XDG_CONFIG_HOME is invalid and ignored.
  const QString configHome = !user.configHome.isEmpty() && QDir::isAbsolutePath(user.configHome)
                                 ? user.configHome
                                 : user.home + QStringLiteral("/.config");
  f.settingsDir = QDir::toNativeSeparators(QDir::cleanPath(configHome + QLatin1Char('/') + QLatin1String(kDataFolderName)));
  const QString documents = !user.documents.isEmpty() && QFileInfo(user.documents).isDir() ? user.documents : user.home;
  f.documentsDir = QDir::toNativeSeparators(QDir::cleanPath(documents));
  return f;
}

void SetProgramPaths(Paths& paths, const ProgramFolders& folders, const QString& sitePasswords,
                     uint siteOwner) {
  paths.ProjectDir = folders.programDir;
  paths.DataDir = folders.dataDir;
  paths.SettingsDir = folders.settingsDir;
  paths.DocumentsDir = folders.documentsDir;
  paths.ServerList = Join(folders.settingsDir, "IPComboBox.cfg");
  paths.ComSettings = Join(folders.settingsDir, "ComSettings.cfg");
  paths.StartupFile = Join(folders.settingsDir, "StartupFile.cfg");
  paths.PasswordFile = Join(folders.settingsDir, "pwprt.zip");
  paths.SerialPorts = Join(folders.settingsDir, kSerialPortsFileName);
  paths.PasswordSettings = Join(folders.settingsDir, "Passwords.cfg");
  paths.SitePasswordSettings = sitePasswords.isEmpty() ? QString() : QDir::toNativeSeparators(sitePasswords);
  paths.SitePasswordOwner = siteOwner;
  paths.RecordFile = Join(folders.documentsDir, "RecordFile.dat");
}

QString PasswordSettingsFile(const Paths& paths) {
  // Present means in force, even when it cannot be read: a site file that is there must never
  // hand over to the operator's own file. A dangling link, or a site folder we may not look
  // into, may hide one, so both count as present too.
  if (paths.SitePasswordSettings.isEmpty()) return paths.PasswordSettings;
  const QFileInfo site(paths.SitePasswordSettings);
  const QFileInfo folder(site.absolutePath());
  if (site.exists() || site.isSymLink() || (folder.isDir() && !folder.isExecutable()))
    return paths.SitePasswordSettings;
  return paths.PasswordSettings;
}

QString MakeSettingsFolder(const ProgramFolders& folders) {
  if (!folders.installed) return {};
  const QString dir = folders.settingsDir;
  if (dir.isEmpty() || QFileInfo(dir).isDir()) return {};
  QString why;
  return MakeOwnerOnlyFolder(dir, &why) ? QString() : why;
}

QString SettingsFolderWarning(const ProgramFolders& folders) {
  if (folders.settingsDir.isEmpty()) return {};
  const QString why = FolderOpenToOthers(folders.settingsDir);
  if (why.isEmpty()) return {};
  return QStringLiteral(
             "The settings folder \n%1 \nis not yours alone: %2. Whoever may write it can put "
             "settings "
             "and an access password of their own into it. \nMake it yours alone (chmod 700).")
      .arg(QDir::toNativeSeparators(folders.settingsDir), why);
}

}  // namespace tavolux
