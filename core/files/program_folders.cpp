#include "core/files/program_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/files/serial_port_map.h"

namespace tavolux {

namespace {
QString Join(const QString& dir, const char* name) {
  return QDir::toNativeSeparators(dir + QLatin1Char('/') + QLatin1String(name));
}
}  // namespace

UserFolders CurrentUserFolders() {
  UserFolders u;
  u.home = QDir::homePath();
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
  // The XDG rule: a relative XDG_CONFIG_HOME is invalid and ignored.
  const QString configHome = !user.configHome.isEmpty() && QDir::isAbsolutePath(user.configHome)
                                 ? user.configHome
                                 : user.home + QStringLiteral("/.config");
  f.settingsDir = QDir::toNativeSeparators(QDir::cleanPath(configHome + QLatin1Char('/') + QLatin1String(kDataFolderName)));
  const QString documents = !user.documents.isEmpty() && QFileInfo(user.documents).isDir() ? user.documents : user.home;
  f.documentsDir = QDir::toNativeSeparators(QDir::cleanPath(documents));
  return f;
}

void SetProgramPaths(Paths& paths, const ProgramFolders& folders, const QString& sitePasswords) {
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
  if (QFileInfo(dir).isDir()) return {};
  if (!QDir().mkpath(dir)) return QStringLiteral("The folder could not be made.");
  QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return {};
}

}  // namespace tavolux
