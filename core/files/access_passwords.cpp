#include "core/files/access_passwords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/files/file_trust.h"
#include "core/files/password_file.h"

namespace tavolux {

namespace {
// Records of the shipped defaults (the README tells operators what they are). A site changes
// them in Passwords.cfg; the program never holds them in the clear.
constexpr const char* kDefaultAccessRecord =
    "$argon2id$v=19$m=65536,t=2,p=1$1dP7cVKHPj185uN6sLUZaA$PkFX9VGiQylfcZ0qih8NTjIis65UeS+z0GEMcP2GjbY";
constexpr const char* kDefaultCalibrationRecord =
    "$argon2id$v=19$m=65536,t=2,p=1$ekaJb1d7D7SK731Q5bCa/w$PJZf7Z2CfcoUd2Wvh03YJ11fykTnIyvTZTK3kgvrWxw";

QString Setting(const Paths& paths, const char* key, const char* fallback, QStringList* problems) {
  const QString file = PasswordSettingsFile(paths);
  // The site's file is the administrator's: what it cannot give, nobody gets, since the shipped
  // passwords are printed in the guide. An operator's own file falls back to them.
  const bool site = SitePasswordsInForce(paths);
  QString otherwise = site ? QString() : QString::fromLatin1(fallback);
  const QString name = QString::fromLatin1(key);
  if (file.isEmpty() || (!site && !QFile::exists(file))) return otherwise;
  // A site file that anyone but root may change is anyone's policy, as sshd refuses a
  // configuration file that others may write.
  if (site) {
    const QString why = ChangeableByOthers(file, paths.SitePasswordOwner);
    if (!why.isEmpty()) {
      if (problems) *problems << QStringLiteral("The file is not trusted: %1.").arg(why);
      return {};
    }
  }
  QString why;
  const QHash<QString, QString> values = ReadPasswordSettings(file, &why);
  if (!why.isEmpty()) {
    if (problems) *problems << QStringLiteral("The file cannot be read (%1), so \"%2\" is not set.").arg(why, name);
    return otherwise;
  }
  const auto it = values.constFind(name);
  if (it != values.constEnd() && IsPasswordRecord(*it)) return *it;
  // A site that wrote the file meant to replace the shipped password; say that it did not.
  if (problems) {
    *problems << (it == values.constEnd()
                      ? QStringLiteral("The key \"%1\" is missing.").arg(name)
                      : QStringLiteral("The key \"%1\" holds no valid Argon2id record.").arg(name));
  }
  return otherwise;
}
}  // namespace

bool SitePasswordsInForce(const Paths& paths) {
  return !paths.SitePasswordSettings.isEmpty() &&
         PasswordSettingsFile(paths) == paths.SitePasswordSettings;
}

QString DefaultAccessRecord(const Paths& paths, QStringList* problems) {
  return Setting(paths, "access_default", kDefaultAccessRecord, problems);
}

QString CalibrationRecord(const Paths& paths, QStringList* problems) {
  return Setting(paths, "calibration", kDefaultCalibrationRecord, problems);
}

QString AccessPasswords::ProblemsText() const {
  return QStringLiteral("%1 \n\n%2").arg(QDir::toNativeSeparators(settingsFile), problems.join(" \n\n"));
}

AccessPasswords LoadAccessPasswords(const Paths& paths) {
  AccessPasswords a;
  a.settingsFile = PasswordSettingsFile(paths);
  a.site = SitePasswordsInForce(paths);
  // Each problem says which password applies instead: a saved password file takes over the
  // access password from the default, whatever the default is; the calibration password has only
  // the shipped one to fall back on.
  const QString noneFromSite = QStringLiteral(" No password is accepted until the administrator mends the file.");
  a.accessRecord = DefaultAccessRecord(paths, &a.problems);
  if (!a.problems.isEmpty()) {
    a.problems.last() +=
        a.site ? noneFromSite
        : QFile::exists(paths.PasswordFile)
            ? QStringLiteral(" The access password is taken from the password file \n%1 \ninstead.")
                  .arg(QDir::toNativeSeparators(paths.PasswordFile))
            : QStringLiteral(" The shipped access password stays in force.");
  }
  const qsizetype accessProblems = a.problems.size();
  CalibrationRecord(paths, &a.problems);
  if (a.problems.size() > accessProblems)
    a.problems.last() += a.site ? noneFromSite : QStringLiteral(" The shipped calibration password stays in force.");
  a.problems.removeDuplicates();  // an untrusted site file is one problem, not one per key

  // The site's access password is the administrator's: while the site file is there, the
  // operator's own password file is not even read, so it can neither replace that password nor
  // keep an old one after the site changed it.
  if (a.site || !QFile::exists(paths.PasswordFile)) return a;
  // A password file whose record is damaged must not fall back to the shipped password: anyone
  // could get in by spoiling the file.
  const QString record = ReadPasswordRecord(paths.PasswordFile);
  a.passwordFileDamaged = !IsPasswordRecord(record);
  a.accessRecord = a.passwordFileDamaged ? QString() : record;
  return a;
}

QString DamagedPasswordFileText(const Paths& paths) {
  return QStringLiteral("The password file \n%1 \nis damaged: its line %2 holds no password record, so no "
                        "password can be accepted. \n\nTo return to the shipped password, delete this file "
                        "and start the program again.")
      .arg(QDir::toNativeSeparators(paths.PasswordFile))
      .arg(kPasswordRecordLine);
}

}  // namespace tavolux
