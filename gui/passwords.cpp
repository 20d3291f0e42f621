#include "gui/passwords.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>

#include "core/files/access_passwords.h"
#include "core/files/password_file.h"
#include "gui/context.h"
#include "gui/shell.h"
#include "core/files/program_folders.h"
#include "core/files/whole_file.h"
#include "ui/control.h"

namespace tavolux {

namespace {
const char* const kUnlockedControls[] = {"SringNewPwAccess", "SringConfirmPwAccess",
                                         "ButtonEnterAccess", "ButtonSavePwChangeAccess"};
const QString kWrongPassword = QStringLiteral("Wrong password. \nPlease try again.");

// Hands the access popup's key presses to Passwords before the controls see them.
class AccessKeyFilter : public QObject {
 public:
  explicit AccessKeyFilter(Passwords& pw) : pw_(pw) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* k = static_cast<QKeyEvent*>(event);
    // Return with a modifier held (Shift+Return typed by accident) must not slip past to the
    // panel's ENTER either, so Return and Enter are handled whatever the modifiers. Other keys
    // with a modifier (Ctrl+A, Shift+Tab) keep their usual meaning.
    const bool isReturn = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    if (!isReturn && (k->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier))) return false;
    return pw_.AccessPopupKey(watched, k->key());
  }

 private:
  Passwords& pw_;
};
}  // namespace

Passwords::Passwords(AppContext& ctx, Shell& shell) : ctx_(ctx), shell_(shell) {}
Passwords::~Passwords() = default;

QString Passwords::PasswordSettingsPath() const { return PasswordSettingsFile(ctx_.paths); }

bool Passwords::SiteInForce() const { return SitePasswordsInForce(ctx_.paths); }

QString Passwords::DefaultAccessRecord(QStringList* problems) const {
  return tavolux::DefaultAccessRecord(ctx_.paths, problems);
}
QString Passwords::CalibrationRecord(QStringList* problems) const {
  return tavolux::CalibrationRecord(ctx_.paths, problems);
}

QString Passwords::DamagedFileText() const { return DamagedPasswordFileText(ctx_.paths); }

void Passwords::RegisterCallbacks(ui::CallbackRegistry& reg) {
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

  const int p = ctx_.p.PwAccessP;
  keys_ = std::make_unique<AccessKeyFilter>(*this);
  for (const char* name : {"StringEnterPwAccess", "SringNewPwAccess", "SringConfirmPwAccess",
                           "ButtonEnterAccess", "ButtonSavePwChangeAccess"})
    u.Ctrl(p, name).body()->installEventFilter(keys_.get());

  const AccessPasswords access = LoadAccessPasswords(ctx_.paths);
  currentRecord_ = access.accessRecord;
  fileDamaged_ = access.passwordFileDamaged;
  if (!access.problems.isEmpty()) u.MessagePopup("ATTENTION!", access.ProblemsText());
  // Nothing unlocks while the password file is damaged; the operator is told how to recover.
  if (fileDamaged_) u.MessagePopup("ATTENTION!", DamagedFileText());
}

bool Passwords::Unlocked() const { return !ctx_.ui.IsDimmed(ctx_.p.PwAccessP, "ButtonEnterAccess"); }

// Return in the password field checks it and, when it is right, goes on to ENTER, the panel's
// default button: the fast way in. Everywhere else Return must not reach ENTER, or a password
// change typed so far would be thrown away: in the new-password field it moves on to the
// confirmation, in the confirmation it saves, and on a button it presses that button. Tab out of
// the password field checks it and goes to the new-password field.
bool Passwords::AccessPopupKey(QObject* watched, int key) {
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.PwAccessP;
  const auto is = [&](const char* name) { return watched == u.Ctrl(p, name).body(); };
  const bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;

  if (key == Qt::Key_Tab && is("StringEnterPwAccess")) {
    QLineEdit* field = u.Ctrl(p, "StringEnterPwAccess").lineEdit();
    if ((field->isModified() || !Unlocked()) && !field->text().isEmpty()) {
      field->setModified(false);  // committed here, not again when the focus leaves
      u.Fire(p, "StringEnterPwAccess", ui::Event::Commit);
    }
    if (Unlocked()) u.SetActiveCtrl(p, "SringNewPwAccess");
    return true;
  }
  if (!isReturn || is("StringEnterPwAccess")) return false;
  if (is("SringNewPwAccess")) {
    u.SetActiveCtrl(p, "SringConfirmPwAccess");
    return true;
  }
  const char* button = is("SringConfirmPwAccess") || is("ButtonSavePwChangeAccess") ? "ButtonSavePwChangeAccess"
                                                                                      : "ButtonEnterAccess";
  auto* b = qobject_cast<QAbstractButton*>(u.Ctrl(p, button).body());
  if (b && b->isEnabled()) b->click();
  return true;
}

void Passwords::SetUnlocked(bool unlocked) {
  for (const char* name : kUnlockedControls) ctx_.ui.SetDimmed(ctx_.p.PwAccessP, name, !unlocked);
}

void Passwords::InstallAccessPopup() {
  SetUnlocked(false);
  ctx_.ui.InstallPopup(ctx_.p.PwAccessP);
  ctx_.ui.SetActiveCtrl(ctx_.p.PwAccessP, "StringEnterPwAccess");
}

void Passwords::CheckAccessPassword() {
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.PwAccessP;
  if (VerifyPassword(currentRecord_, u.GetCtrlString(p, "StringEnterPwAccess"))) {
    SetUnlocked(true);
    return;
  }
  for (const char* name : {"StringEnterPwAccess", "SringNewPwAccess", "SringConfirmPwAccess"})
    u.SetCtrlVal(p, name, QString());
  SetUnlocked(false);
  u.MessagePopup("ATTENTION!", fileDamaged_ ? DamagedFileText() : kWrongPassword);
  u.SetActiveCtrl(p, "StringEnterPwAccess");
}

void Passwords::SavePasswordChange() {
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.PwAccessP;
  if (SiteInForce()) {
    u.SetCtrlVal(p, "SringNewPwAccess", QString());
    u.SetCtrlVal(p, "SringConfirmPwAccess", QString());
    u.MessagePopup(
        "ATTENTION!",
        QStringLiteral("The access password is set by the administrator in \n%1 \nIt cannot "
                       "be changed here.")
            .arg(QDir::toNativeSeparators(ctx_.paths.SitePasswordSettings)));
    return;
  }
  const QString fresh = u.GetCtrlString(p, "SringNewPwAccess");
  if (fresh != u.GetCtrlString(p, "SringConfirmPwAccess")) {
    u.SetCtrlVal(p, "SringNewPwAccess", QString());
    u.SetCtrlVal(p, "SringConfirmPwAccess", QString());
    u.MessagePopup("ATTENTION!", "Confirm password failed. \nPlease try again.");
    return;
  }
  const QString record = fresh.isEmpty() ? currentRecord_ : MakePasswordRecord(fresh);
  const uint32_t seed = static_cast<uint32_t>(QDateTime::currentMSecsSinceEpoch());
  // The file is replaced whole, so a failed write leaves the old password file intact; the
  // operator is told instead of walking away believing the new password is saved.
  QString why = QStringLiteral("The password record could not be made.");
  if (record.isEmpty() || !WritePasswordFile(ctx_.paths.PasswordFile, record, seed, &why)) {
    u.MessagePopup("ATTENTION!", "The new password could not be saved. \nThe old password stays in force.\n\n" +
                                     SaveFailedText(ctx_.paths.PasswordFile, why));
    return;
  }
  currentRecord_ = record;
  fileDamaged_ = false;
  u.SetCtrlVal(p, "SringNewPwAccess", QString());
  u.SetCtrlVal(p, "SringConfirmPwAccess", QString());
  u.RemovePopup(p);
}

void Passwords::CheckCalibrationPassword() {
  ui::Ui& u = ctx_.ui;
  if (VerifyPassword(CalibrationRecord(), u.GetCtrlString(ctx_.p.PwCalib2P, "StringEnterPwCalP2"))) {
    shell_.ShowSettingsPanel(8);
    u.RemovePopup(ctx_.p.PwCalib2P);
    return;
  }
  u.MessagePopup("ATTENTION!", kWrongPassword);
}

void Passwords::OpenCalibrationPasswordPopup() {
  ctx_.ui.SetCtrlVal(ctx_.p.PwCalib2P, "StringEnterPwCalP2", QString());
  ctx_.ui.InstallPopup(ctx_.p.PwCalib2P);
  ctx_.ui.SetActiveCtrl(ctx_.p.PwCalib2P, "StringEnterPwCalP2");
}

}  // namespace tavolux
