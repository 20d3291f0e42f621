/*
 * Runs the two password popups through UI callbacks. LoadPasswordFile must come first: it masks
 * the entry fields and fills currentRecord_, which the access check compares against and a
 * successful save replaces. A correct access password only enables the controls for entering or
 * changing it, while a correct calibration password opens its panel at once. The calibration
 * record is looked up anew at each check.
 */
#include "app/passwords.h"

#include <QDateTime>
#include <QDir>
#include <QSettings>

#include "app/context.h"
#include "app/password_file.h"
#include "files/whole_file.h"
#include "app/shell.h"

namespace tavolux {

namespace {
// Records of the shipped defaults (the README tells operators what they are). A site changes
// them in Passwords.cfg; the program never holds them in the clear.
constexpr const char* kDefaultAccessRecord =
    "$argon2id$v=19$m=65536,t=2,p=1$1dP7cVKHPj185uN6sLUZaA$PkFX9VGiQylfcZ0qih8NTjIis65UeS+z0GEMcP2GjbY";
constexpr const char* kDefaultCalibrationRecord =
    "$argon2id$v=19$m=65536,t=2,p=1$ekaJb1d7D7SK731Q5bCa/w$PJZf7Z2CfcoUd2Wvh03YJ11fykTnIyvTZTK3kgvrWxw";

// Dimmed until the access password is verified. The enter and save callbacks rely on that dimming,
// so a new control that needs the password belongs in this list.
const char* const kUnlockedControls[] = {"SringNewPwAccess", "SringConfirmPwAccess",
                                         "ButtonEnterAccess", "ButtonSavePwChangeAccess"};
const QString kWrongPassword = QStringLiteral("Wrong password. \nPlease try again.");
}  // namespace

QString Passwords::setting(const char* key, const char* fallback) const {
  const QString file = ctx_.paths.ProjectDir + QDir::separator() + "Passwords.cfg";
  // With an empty ProjectDir the path would point at the root folder, so the file is not looked
  // for. A missing file, key or value gives the fallback.
  if (!ctx_.paths.ProjectDir.isEmpty() && QFile::exists(file)) {
    QSettings s(file, QSettings::IniFormat);
    const QString v = s.value(QString::fromLatin1(key)).toString().trimmed();
    if (!v.isEmpty()) return v;
  }
  return QString::fromLatin1(fallback);
}

QString Passwords::DefaultAccessRecord() const { return setting("access_default", kDefaultAccessRecord); }
QString Passwords::CalibrationRecord() const { return setting("calibration", kDefaultCalibrationRecord); }

void Passwords::RegisterCallbacks(ui::CallbackRegistry& reg) {
  // Wraps an action so that it runs on Commit alone; other events on the same control are ignored.
  auto onCommit = [](auto fn) {
    return [fn](int, const QString&, ui::Event e) {
      if (e == ui::Event::Commit) fn();
    };
  };
  reg.Add("CBF_StringEnterPwAccess", onCommit([this] { CheckAccessPassword(); }));
  reg.Add("CBF_ButtonEnterAccess", onCommit([this] { ctx_.ui.RemovePopup(ctx_.p.PwAccessP); }));
  reg.AddHelpOnly("CBF_SringNewPwAccess");
  reg.AddHelpOnly("CBF_SringConfirmPwAccess");
  reg.Add("CBF_ButtonSavePwChangeAccess", onCommit([this] { SavePasswordChange(); }));
  reg.Add("CBF_StringEnterPwCalP2", onCommit([this] { CheckCalibrationPassword(); }));
  // Closing this popup ends the program instead of letting the user past it. AcquisitionRunning is
  // cleared so that a running GO loop ends as well.
  reg.Add("CBF_PwAccessP", [this](int, const QString&, ui::Event e) {
    if (e != ui::Event::Close) return;
    ctx_.ui.RemovePopup(ctx_.p.PwAccessP);
    ctx_.AcquisitionRunning = 0;
    ctx_.ui.QuitUserInterface();
  });
  reg.Add("CBF_CALIBP1", [this](int, const QString&, ui::Event e) {
    if (e == ui::Event::RightDoubleClick) OpenCalibrationPasswordPopup();
  });
  reg.Add("CBF_PwCalib2P", [this](int, const QString&, ui::Event e) {
    if (e == ui::Event::Close) ctx_.ui.RemovePopup(ctx_.p.PwCalib2P);
  });
}

void Passwords::LoadPasswordFile() {
  ui::Ui& u = ctx_.ui;
  for (const char* name : {"StringEnterPwAccess", "SringNewPwAccess", "SringConfirmPwAccess"})
    u.PasswordCtrl_ConvertFromString(ctx_.p.PwAccessP, name, kPasswordMaxLength, '*');
  u.PasswordCtrl_ConvertFromString(ctx_.p.PwCalib2P, "StringEnterPwCalP2", kPasswordMaxLength, '*');
  // The default is set first, so a missing, unreadable or too short password file still leaves a
  // record to check against.
  currentRecord_ = DefaultAccessRecord();
  const QString record = ReadPasswordRecord(ctx_.paths.PasswordFile);
  if (!record.isEmpty()) currentRecord_ = record;
}

void Passwords::SetUnlocked(bool unlocked) {
  for (const char* name : kUnlockedControls) ctx_.ui.SetDimmed(ctx_.p.PwAccessP, name, !unlocked);
}

void Passwords::InstallAccessPopup() {
  // Dimming before the popup appears keeps an unlock from an earlier showing from carrying over.
  SetUnlocked(false);
  ctx_.ui.InstallPopup(ctx_.p.PwAccessP);
  ctx_.ui.SetActiveCtrl(ctx_.p.PwAccessP, "StringEnterPwAccess");
}

void Passwords::CheckAccessPassword() {
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.PwAccessP;
  if (VerifyPassword(currentRecord_, u.GetCtrlString(p, "StringEnterPwAccess"))) {
    // The popup stays open, so the user can go on with the enter button or set a new password
    // first.
    SetUnlocked(true);
    return;
  }
  for (const char* name : {"StringEnterPwAccess", "SringNewPwAccess", "SringConfirmPwAccess"})
    u.SetCtrlVal(p, name, QString());
  // A wrong entry after a correct one locks the controls again.
  SetUnlocked(false);
  u.MessagePopup("ATTENTION!", kWrongPassword);
  u.SetActiveCtrl(p, "StringEnterPwAccess");
}

void Passwords::SavePasswordChange() {
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.PwAccessP;
  const QString fresh = u.GetCtrlString(p, "SringNewPwAccess");
  if (fresh != u.GetCtrlString(p, "SringConfirmPwAccess")) {
    u.SetCtrlVal(p, "SringNewPwAccess", QString());
    u.SetCtrlVal(p, "SringConfirmPwAccess", QString());
    u.MessagePopup("ATTENTION!", "Confirm password failed. \nPlease try again.");
    return;
  }
  // Two empty fields match, so they get this far and mean "keep the password": the file is
  // rewritten with the current record and new filler.
  const QString record = fresh.isEmpty() ? currentRecord_ : MakePasswordRecord(fresh);
  // The cast keeps the low 32 bits of the clock, which repeat after about 49.7 days. The seed
  // shapes only the filler, not the record.
  const uint32_t seed = static_cast<uint32_t>(QDateTime::currentMSecsSinceEpoch());
  // The file is replaced whole, so a failed write leaves the old password file intact; the
  // operator is told instead of walking away believing the new password is saved.
  QString why = QStringLiteral("The password record could not be made.");
  // An empty record stops the test before WritePasswordFile runs, so the message shows the text
  // preset in why; otherwise the write can supply its own reason.
  if (record.isEmpty() || !WritePasswordFile(ctx_.paths.PasswordFile, record, seed, &why)) {
    u.MessagePopup("ATTENTION!", "The new password could not be saved. \nThe old password stays in force.\n\n" +
                                     SaveFailedText(ctx_.paths.PasswordFile, why));
    return;
  }
  // Changed only after the write succeeded, so the password in force matches the one in the file.
  currentRecord_ = record;
  u.SetCtrlVal(p, "SringNewPwAccess", QString());
  u.SetCtrlVal(p, "SringConfirmPwAccess", QString());
  u.RemovePopup(p);
}

void Passwords::CheckCalibrationPassword() {
  ui::Ui& u = ctx_.ui;
  if (VerifyPassword(CalibrationRecord(), u.GetCtrlString(ctx_.p.PwCalib2P, "StringEnterPwCalP2"))) {
    ctx_.shell->ShowSettingsPanel(8);
    u.RemovePopup(ctx_.p.PwCalib2P);
    return;
  }
  // The popup stays open for another try.
  u.MessagePopup("ATTENTION!", kWrongPassword);
}

void Passwords::OpenCalibrationPasswordPopup() {
  // Clears what was typed at the last opening before the popup shows.
  ctx_.ui.SetCtrlVal(ctx_.p.PwCalib2P, "StringEnterPwCalP2", QString());
  ctx_.ui.InstallPopup(ctx_.p.PwCalib2P);
  ctx_.ui.SetActiveCtrl(ctx_.p.PwCalib2P, "StringEnterPwCalP2");
}

}  // namespace tavolux
