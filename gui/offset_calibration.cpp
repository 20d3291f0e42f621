#include "gui/offset_calibration.h"

#include "gui/white_light.h"
#include "gui/context.h"
#include "gui/shell.h"
#include "core/protocol/frame_codec.h"
#include "core/model/parameter_block.h"

namespace tavolux {

namespace {
const char* const kEdits[3] = {"EditRedOffset", "EditGreenOffset", "EditBlueOffset"};
const char* const kDisplays[3] = {"DispRedOffset", "DispGreenOffset", "DispBlueOffset"};
}  // namespace

void OffsetCalibration::RegisterCallbacks(ui::CallbackRegistry& reg) {
  auto busyOnCommit = [this](auto fn) {
    return [this, fn](int, const QString&, ui::Event e) {
      if (e != ui::Event::Commit) return;
      SensorOperation op(shell_);
      if (op) fn();
    };
  };
  reg.Add("CBF_ButtonCalcOffset", [this](int, const QString&, ui::Event e) {
    if (e != ui::Event::Commit || shell_.SensorOperationRunning()) return;
    if (!ctx_.ui.ConfirmPopup(QStringLiteral("CALCULATE OFFSET"),
                              QStringLiteral(" Make sure, that the receiver of the sensor is covered! \n Parameter "
                                             "LED MODE must be OFF!!!")))
      return;
    SensorOperation op(shell_);
    if (op) MeasureOffsets();
  });
  reg.Add("CBF_ButtonSendOffset", busyOnCommit([this] {
            SendOffsets();
            if (ctx_.session.link.LinkOk == 1) whiteLight_.SendCubeRootTable();
          }));
  reg.Add("CBF_ButtonGetOffset", busyOnCommit([this] { whiteLight_.ReadCalibrationValues(); }));
  // The offsets are read when sent; the panel itself has nothing to do.
  for (const char* name : {"CBF_CALIBP2", "CBF_DispRedOffset", "CBF_DispGreenOffset", "CBF_DispBlueOffset",
                           "CBF_EditRedOffset", "CBF_EditGreenOffset", "CBF_EditBlueOffset"})
    reg.AddHelpOnly(name);
}

void OffsetCalibration::MeasureOffsets() {
  if (!ExchangeCalibrationFrame(ctx_, kCmdMeasureOffsets)) return;
  const ParameterBlock& b = ctx_.wc.block;
  OffsetValues = {b[2], b[3], b[4]};
  for (size_t c = 0; c < 3; ++c) {
    ctx_.ui.SetCtrlVal(ctx_.p.CALIBP2, kEdits[c], OffsetValues[c]);
    ctx_.ui.SetCtrlVal(ctx_.p.CALIBP2, kDisplays[c], OffsetValues[c]);
  }
}

void OffsetCalibration::SendOffsets() {
  for (size_t c = 0; c < 3; ++c)
    OffsetValues[c] = static_cast<uint16_t>(static_cast<long long>(ctx_.ui.GetCtrlNum(ctx_.p.CALIBP2, kEdits[c])) & 0xFFFF);
  SendCalibrationTriple(ctx_, kCmdWriteOffsets, OffsetValues, 2);
}

void OffsetCalibration::ShowStoredOffsets(const ChannelTriple& offsets) {
  OffsetValues = offsets;
  for (size_t c = 0; c < 3; ++c) ctx_.ui.SetCtrlVal(ctx_.p.CALIBP2, kEdits[c], offsets[c]);
}

}  // namespace tavolux
