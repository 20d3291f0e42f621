#pragma once
// Where the program reads its panel file and bitmaps, keeps its settings files and starts its
// file dialogs. This is the one place that decides; every settings path is built here.
//
// A program folder (the panel file beside the executable: the build folder, the demo, an unpacked
// copy) keeps everything beside the executable. An installed program (the panel file in
// ../share/tavolux-scope of the executable) reads its data from there and keeps its settings in
// the user's configuration folder, so nothing is ever written below the install prefix.
#include <QString>

namespace tavolux {

// Set by SetProgramPaths (below), the one place that decides the folders.
struct Paths {
  QString ProjectDir;  // the executable's folder
  // Where the settings files live; every settings path is built from it. A program folder keeps
  // them beside the executable.
  QString SettingsDir;
  QString DataDir;       // panel file and branding bitmaps
  QString DocumentsDir;  // where the file dialogs start
  QString ServerList;     // IPComboBox.cfg
  QString ComSettings;    // ComSettings.cfg
  QString StartupFile;    // StartupFile.cfg
  QString RecordFile;     // RecordFile.dat
  QString PasswordFile;   // pwprt.zip
  QString SerialPorts;    // SerialPorts.cfg
  QString PasswordSettings;      // Passwords.cfg in the settings folder
  QString SitePasswordSettings;  // the site's Passwords.cfg: read instead when it exists
  uint SitePasswordOwner = 0;    // who alone may change it (root)
};

inline constexpr const char* kDataFolderName = "tavolux-scope";
// An administrator's password settings: when this file exists it is the only one read, and the
// operator's own password file is not, so an operator cannot replace the passwords of the site
// with a file of their own. It counts only while nobody but root can change it.
inline constexpr const char* kSitePasswordSettings = "/etc/tavolux-scope/Passwords.cfg";

struct ProgramFolders {
  bool installed = false;
  QString programDir;    // the executable's folder
  QString dataDir;       // panel file, branding bitmaps
  QString settingsDir;   // every settings file
  QString documentsDir;  // the default record file; where the file dialogs start
  // Why the program cannot start with these folders (an installed program without an absolute
  // HOME); empty when it can. The folders are empty then.
  QString problem;
};

// What the decision takes from the user's environment, passed in so tests can vary it.
struct UserFolders {
  QString home;        // $HOME as set; empty when unset
  QString configHome;  // $XDG_CONFIG_HOME as set; empty or relative means ~/.config
  QString documents;   // the user's documents folder; used only when it exists
};
UserFolders CurrentUserFolders();

// exeDir: the executable's folder; panelFile: the panel file's name.
ProgramFolders LocateProgramFolders(const QString& exeDir, const QString& panelFile, const UserFolders& user);

// Fills every path of `paths` from the folders. sitePasswords: the site's password settings file,
// trusted while only siteOwner may change it.
void SetProgramPaths(Paths& paths, const ProgramFolders& folders, const QString& sitePasswords,
                     uint siteOwner = 0);

// The password settings file in force: the site's when it exists, else the settings folder's.
QString PasswordSettingsFile(const Paths& paths);

// Makes the settings folder of an installed program (and any missing folder above it), readable
// by its owner only from the moment it exists: it holds the access-password file. Empty on
// success, else what went wrong.
QString MakeSettingsFolder(const ProgramFolders& folders);

// The message for a settings folder that others than its owner may write (they could put their
// own password file into it); empty when only its owner may.
QString SettingsFolderWarning(const ProgramFolders& folders);

}  // namespace tavolux
