#pragma once
// The access-password popup that guards the program and the calibration-password popup that
// opens the offset calibration.
#include <QString>

#include "ui/ui.h"

namespace tavolux {

struct AppContext;

class Passwords {
 public:
  explicit Passwords(AppContext& ctx) : ctx_(ctx) {}
  void RegisterCallbacks(ui::CallbackRegistry& reg);

  void LoadPasswordFile();
  void InstallAccessPopup();
  void CheckAccessPassword();
  void SavePasswordChange();
  void CheckCalibrationPassword();
  void OpenCalibrationPasswordPopup();

  // The password settings: Argon2id records, so no password is kept in the clear. They are read
  // from "Passwords.cfg" in the program folder; without it the built-in defaults apply.
  QString DefaultAccessRecord() const;
  QString CalibrationRecord() const;
  const QString& CurrentAccessRecord() const { return currentRecord_; }

 private:
  void SetUnlocked(bool unlocked);
  QString setting(const char* key, const char* fallback) const;

  AppContext& ctx_;
  QString currentRecord_;
};

}  // namespace tavolux
