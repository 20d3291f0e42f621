#pragma once
// The white-light correction panel CALIBP1: the program's own calibration from 100 live frames,
// the sensor's self-calibration, SEND and GET of the factors. The sequences on the wire are the
// session's (core/session/calibration.h); the panel asks, reads its boxes, and shows.
#include <functional>
#include <memory>

#include "core/model/calibration_math.h"
#include "core/session/calibration.h"
#include "ui/ui.h"

namespace tavolux {

struct AppContext;
class Shell;
class Acquisition;
class OffsetCalibration;

// The raw values of the current frame on the correction panel: one of the steps of every live
// frame.
void ShowCalibrationRaw(AppContext& ctx);

class WhiteLightCalibration {
 public:
  WhiteLightCalibration(AppContext& ctx, Shell& shell, Acquisition& acquisition);
  ~WhiteLightCalibration();
  // Registers the callbacks of both calibration panels.
  void RegisterCallbacks(ui::CallbackRegistry& reg);

  // The raw values of the current frame on the correction panel.
  void UpdateCalibrationDisplays();

  void CalculateCalibration();
  // The questions, the measurement (the core's) with the button blinking and the read-out
  // counting, and the check. Passed: the check after the measurement computed new factors.
  // Failed: the check failed, or the operator declined before anything was measured; the boxed
  // factors are sent. Stopped: STOP (or another writer of the run flag), a lost connection or
  // the closing main window ended the measurement; nothing may be sent.
  enum class Measurement { Passed, Failed, Stopped };
  Measurement MeasureRawAverages();
  // True when new factors were computed and put into the edit boxes.
  bool CheckCalibrationFactors();
  // SEND CF: the boxed factors to the sensor.
  OperationResult SendCalibrationFactors();
  void ReadCalibrationValues();
  void RunSelfCalibration();

  OffsetCalibration& offsets() { return *offsets_; }

  ChannelTriple CalibrationFactors{};
  RawAverages Averages;  // of the last measurement

  static constexpr int kMeasureFrames = calibration::kMeasureFrames;
  static constexpr int kSettleMs = calibration::kSettleMs;
  static constexpr int kTablePauseMs = calibration::kTablePauseMs;
  static constexpr uint32_t kButtonRed = 0xFF0000, kButtonGrey = 0xE0E0E0;

  // Probes for the benchmark and the tests: where CALCULATE stands, and each finished pass of
  // the measurement (0 .. 99). Empty in the program.
  enum class Stage { Measuring, FirstSettle, FirstSettleDone, SecondSettle, SecondSettleDone, Go };
  std::function<void(Stage)> onStage;
  std::function<void(int)> onPass;

 private:
  void Probe(Stage s) {
    if (onStage) onStage(s);
  }
  void ShowFactors();
  ChannelTriple BoxedFactors() const;
  void ShowRaw(uint16_t red, uint16_t green, uint16_t blue);
  bool ConfirmSendPower();

  AppContext& ctx_;
  Shell& shell_;
  Acquisition& acquisition_;
  std::unique_ptr<OffsetCalibration> offsets_;
};

}  // namespace tavolux
