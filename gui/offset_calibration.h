#pragma once
// The offset calibration panel CALIBP2: the sensor measures its dark offsets, the operator
// edits them, SEND stores them (followed by the cube-root table) and GET reads them back.
#include "core/model/calibration_math.h"
#include "core/session/session.h"
#include "ui/ui.h"

namespace tavolux {

struct AppContext;
class Shell;
class WhiteLightCalibration;

class OffsetCalibration {
 public:
  // Part of the white-light calibration, which sends the cube-root table and reads both panels.
  OffsetCalibration(AppContext& ctx, Shell& shell, WhiteLightCalibration& whiteLight)
      : ctx_(ctx), shell_(shell), whiteLight_(whiteLight) {}
  void RegisterCallbacks(ui::CallbackRegistry& reg);

  void MeasureOffsets();
  // SEND: the boxed offsets and, once acknowledged, the cube-root table.
  OperationResult SendOffsets();
  // The offsets of a calibration read, into the edit boxes only: the displays keep the last
  // measured ones.
  void ShowStoredOffsets(const ChannelTriple& offsets);

  ChannelTriple OffsetValues{};

 private:
  AppContext& ctx_;
  Shell& shell_;
  WhiteLightCalibration& whiteLight_;
};

}  // namespace tavolux
