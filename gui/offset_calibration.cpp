/*
 * Runs the three offset buttons of the calibration panel and moves the values between the edit
 * boxes, OffsetValues and the session. Measuring fills boxes and displays; sending rereads the
 * boxes first, so edits made since the measurement count. Work with the sensor started from a
 * button runs under a SensorOperation guard.
 */
#include "gui/offset_calibration.h"

#include "core/session/calibration.h"
#include "gui/context.h"
#include "gui/shell.h"
#include "gui/white_light.h"

namespace tavolux {

namespace {
// Both arrays run red, green, blue, the order of the channels in OffsetValues.
const char* const kEdits[3] = {"EditRedOffset", "EditGreenOffset", "EditBlueOffset"};
const char* const kDisplays[3] = {"DispRedOffset", "DispGreenOffset", "DispBlueOffset"};
}  // namespace

void OffsetCalibration::RegisterCallbacks(ui::CallbackRegistry& reg) {
  // The returned handler holds fn by value because the registry calls it after RegisterCallbacks
  // has returned.
  auto busyOnCommit = [this](auto fn) {
    return [this, fn](int, const QString&, ui::Event e) {
      if (e != ui::Event::Commit) return;
      SensorOperation op(shell_);
      if (op) fn();
    };
  };
  reg.Add("CBF_ButtonCalcOffset", [this](int, const QString&, ui::Event e) {
    // Testing for a running operation first avoids asking a question that could not be acted on.
    // The guard is taken only after the answer and tested again.
    if (e != ui::Event::Commit || shell_.SensorOperationRunning()) return;
    if (!ctx_.ui.ConfirmPopup(QStringLiteral("CALCULATE OFFSET"),
                              QStringLiteral(" Make sure, that the receiver of the sensor is covered! \n Parameter "
                                             "LED MODE must be OFF!!!")))
      return;
    SensorOperation op(shell_);
    if (op) MeasureOffsets();
  });
  reg.Add("CBF_ButtonSendOffset", busyOnCommit([this] { SendOffsets(); }));
  reg.Add("CBF_ButtonGetOffset", busyOnCommit([this] { whiteLight_.ReadCalibrationValues(); }));
  // The offsets are read when sent; the panel itself has nothing to do.
  for (const char* name : {"CBF_CALIBP2", "CBF_DispRedOffset", "CBF_DispGreenOffset", "CBF_DispBlueOffset",
                           "CBF_EditRedOffset", "CBF_EditGreenOffset", "CBF_EditBlueOffset"})
    reg.AddHelpOnly(name);
}

void OffsetCalibration::MeasureOffsets() {
  // A failed measurement leaves boxes and displays as they were.
  if (!tavolux::MeasureOffsets(ctx_.session, &OffsetValues).ok()) return;
  for (size_t c = 0; c < 3; ++c) {
    ctx_.ui.SetCtrlVal(ctx_.p.CALIBP2, kEdits[c], OffsetValues[c]);
    ctx_.ui.SetCtrlVal(ctx_.p.CALIBP2, kDisplays[c], OffsetValues[c]);
  }
}

OperationResult OffsetCalibration::SendOffsets() {
  // Fractions are cut off and the low 16 bits kept: 12.7 becomes 12, and -1 becomes 65535.
  for (size_t c = 0; c < 3; ++c)
    OffsetValues[c] = static_cast<uint16_t>(static_cast<long long>(ctx_.ui.GetCtrlNum(ctx_.p.CALIBP2, kEdits[c])) & 0xFFFF);
  return StoreOffsets(ctx_.session, OffsetValues);
}

void OffsetCalibration::ShowStoredOffsets(const ChannelTriple& offsets) {
  OffsetValues = offsets;
  for (size_t c = 0; c < 3; ++c) ctx_.ui.SetCtrlVal(ctx_.p.CALIBP2, kEdits[c], offsets[c]);
}

}  // namespace tavolux
