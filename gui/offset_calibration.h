#pragma once
// The offset calibration panel CALIBP2: the sensor measures its dark offsets, the operator
// edits them, SEND stores them (followed by the cube-root table) and GET reads them back.
#include "core/model/calibration_math.h"
#include "core/session/session.h"
#include "ui/ui.h"

namespace tavolux {

struct AppContext;

class OffsetCalibration {
 public:
  explicit OffsetCalibration(AppContext& ctx) : ctx_(ctx) {}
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
};

}  // namespace tavolux
