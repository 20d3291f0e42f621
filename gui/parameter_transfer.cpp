#include "gui/parameter_transfer.h"

#include <QDir>
#include <QFileInfo>

#include "gui/context.h"
#include "gui/shell.h"
#include "core/files/parameter_file.h"
#include "core/model/image_rules.h"
#include "gui/parameter_panels.h"
#include "gui/parameter_rules.h"

namespace tavolux {

namespace {
const char* const kSelectors[] = {"SelectRAM", "SelectEEPROM", "SelectFILE"};  // by target - 1
}

void ParameterTransfer::RegisterCallbacks(ui::CallbackRegistry& reg) {
  reg.Add("CBF_ButtonSend", [this](int, const QString&, ui::Event e) {
    if (e != ui::Event::Commit) return;
    SensorOperation op(shell_);
    if (!op) return;
    if (ctx_.ParameterTarget == kTargetFile)
      SaveParameterFile();
    else
      SendParameters();
  });
  reg.Add("CBF_ButtonGet", [this](int, const QString&, ui::Event e) {
    if (e != ui::Event::Commit) return;
    SensorOperation op(shell_);
    if (!op) return;
    if (ctx_.ParameterTarget == kTargetFile)
      LoadParameterFile();
    else
      GetParameters();
  });
  for (uint16_t target : {kTargetRam, kTargetEeprom, kTargetFile}) {
    reg.Add(QStringLiteral("CBF_") + QLatin1String(kSelectors[target - 1]),
            [this, target](int panel, const QString& control, ui::Event e) {
              if (e != ui::Event::ValueChanged) return;
              ApplySelector(target, ctx_.ui.GetCtrlInt(panel, control) != 0);
            });
  }
}

void ParameterTransfer::ApplySelector(uint16_t target, bool on) {
  // One choice with RAM as the fallback: switching a button off never leaves nothing selected.
  if (!on || target < kTargetRam || target > kTargetFile) target = kTargetRam;
  ctx_.ParameterTarget = target;
  // The buttons form no exclusive group, so that a click on the lit EEPROM or FILE can switch it
  // off; keeping exactly one lit is done here.
  ctx_.ui.SetCtrlVal(ctx_.p.MAINP, kSelectors[target - 1], 1);
  for (uint16_t t : {kTargetRam, kTargetEeprom, kTargetFile}) {
    if (t != target) ctx_.ui.SetCtrlVal(ctx_.p.MAINP, kSelectors[t - 1], 0);
  }
}

void ParameterTransfer::SelectRam() { ApplySelector(kTargetRam, true); }

void ParameterTransfer::SendParameters() {
  params_.ReadParameterPanels();
  params_.PackParameterBlock();
  ctx_.session.WriteImage(ctx_.ParameterTarget);
}

void ParameterTransfer::GetParameters() {
  // The panels are written only after a read in which nothing failed.
  if (!ctx_.session.ReadImage(ctx_.ParameterTarget).ok()) return;
  ShowReceivedParameters();
}

void ParameterTransfer::ShowReceivedParameters() {
  ui::Ui& u = ctx_.ui;
  // What the panels can show: the controls' ranges and entries, and the EXT trigger modes given
  // up for CONT under external teach. The rules below then find nothing left to force.
  NormaliseImage(ctx_.wc);
  const ParameterSet& ps = ctx_.wc.params;
  const int p1 = ctx_.p.PARAP1;
  // The controls that the rules read first, so the TRIGGER list has the entries the new
  // EXTEACH allows before TRIGGER is written.
  u.SetCtrlVal(p1, "EditExteach", ps[kExteach]);
  u.SetCtrlVal(p1, "EditPmode", ps[kPmode]);
  u.SetCtrlVal(p1, "EditLedMode", ps[kLedMode]);
  rules_.ApplyExteachRule();
  params_.WriteParameterPanels();
  rules_.ApplyParameterRules();
}

bool ParameterTransfer::ChooseParameterFile(bool save) {
  if (ParameterFilePath.isEmpty()) ParameterFilePath = ctx_.paths.DocumentsDir;
  const QFileInfo where(ParameterFilePath);
  const QString dir = where.isDir() ? ParameterFilePath : where.absolutePath();
  QString chosen;
  const int result = ctx_.ui.popups().FileSelect(dir, QStringLiteral("Parameter.ini"),
                                                 QStringLiteral("*.ini"),
                                                 QStringLiteral("Parameter"),
                                                 save ? ui::FileDialog::Save : ui::FileDialog::Open, &chosen);
  if (result <= 0 || chosen.isEmpty()) return false;
  ParameterFilePath = chosen;
  return true;
}

void ParameterTransfer::SaveParameterFile() {
  if (!ChooseParameterFile(true)) return;
  params_.ReadParameterPanels();
  params_.PackParameterBlock();
  QString error;
  if (!WriteParameterFile(ParameterFilePath, FileWordsOf(ctx_.wc.block), &error)) {
    // An operator who is not told believes the settings are safe on disk.
    ctx_.ui.MessagePopup(QStringLiteral("ATTENTION!"),
                         QStringLiteral(" The parameter file could not be saved: \n %1 \n\n %2 \n\n"
                                        " The parameters are NOT saved.")
                             .arg(QDir::toNativeSeparators(ParameterFilePath), error));
    return;
  }
  ctx_.session.AnnounceImage("SEND", kTargetFile);
}

void ParameterTransfer::LoadParameterFile() {
  if (!ChooseParameterFile(false)) return;
  ParameterFileWords words{};
  ParameterFileProblem problem;
  if (!ReadParameterFile(ParameterFilePath, words, &problem)) {
    ctx_.ui.MessagePopup(QStringLiteral("ATTENTION!"),
                         QStringLiteral(" The parameter file was not loaded: \n %1 \n\n %2 \n\n"
                                        " The parameters on the panels are unchanged.")
                             .arg(QDir::toNativeSeparators(ParameterFilePath), problem.reason));
    return;
  }
  StoreFileWords(words, ctx_.wc.block);
  params_.UnpackParameterBlock();
  // Published as read, as a GET's image is, before the panels' normalising.
  ctx_.session.AnnounceImage("GET", kTargetFile);
  ShowReceivedParameters();
}

}  // namespace tavolux
