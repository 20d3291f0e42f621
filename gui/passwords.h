#pragma once
// The access-password popup that guards the program and the calibration-password popup that
// opens the offset calibration.
#include <QString>
#include <QStringList>
#include <memory>

#include "ui/ui.h"

class QObject;

namespace tavolux {

struct AppContext;
class Shell;

class Passwords {
 public:
  Passwords(AppContext& ctx, Shell& shell);
  ~Passwords();
  void RegisterCallbacks(ui::CallbackRegistry& reg);

  void LoadPasswordFile();
  void InstallAccessPopup();
  void CheckAccessPassword();
  void SavePasswordChange();
  void CheckCalibrationPassword();
  void OpenCalibrationPasswordPopup();

  // The password settings: Argon2id records, so no password is kept in the clear. They are read
  // from "Passwords.cfg" in the settings folder, or from the site's file when that exists;
  // without either the built-in defaults apply. A key
  // that the file lacks or that holds no valid record also gives the default, and is named in
  // *problems. The site's file gives no default: what it cannot give (a key, or everything when
  // others than root may change it) is no password at all.
  QString DefaultAccessRecord(QStringList* problems = nullptr) const;
  QString CalibrationRecord(QStringList* problems = nullptr) const;
  const QString& CurrentAccessRecord() const { return currentRecord_; }
  // The password file is there but its line 37 is no password record: nothing unlocks.
  bool PasswordFileDamaged() const { return fileDamaged_; }
  // The site's password settings file is there: its access_default is the access password, the
  // operator's password file is not read and the popup changes no password.
  bool SiteInForce() const;

  // Return and Tab in the access popup (installed by LoadPasswordFile).
  bool AccessPopupKey(QObject* watched, int key);

 private:
  void SetUnlocked(bool unlocked);
  bool Unlocked() const;
  QString PasswordSettingsPath() const;
  QString DamagedFileText() const;

  AppContext& ctx_;
  Shell& shell_;
  QString currentRecord_;
  bool fileDamaged_ = false;
  std::unique_ptr<QObject> keys_;
};

}  // namespace tavolux
