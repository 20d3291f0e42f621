#pragma once
// The white-light correction panel CALIBP1: the program's own calibration from 100 live frames,
// the sensor's self-calibration, SEND and GET of the factors, and the cube-root table that
// follows every change of the sensor's calibration.
#include <functional>
#include <memory>

#include "core/model/calibration_math.h"
#include "ui/ui.h"

namespace tavolux {

struct AppContext;
class Shell;
class Acquisition;
class OffsetCalibration;

// The exchanges both calibration panels make. A request whose 36-byte answer is decoded into
// block words 0..17: false, after the link's time-out handling, when it did not arrive whole.
bool ExchangeCalibrationFrame(AppContext& ctx, uint16_t command);
// Command 30 or 31 with its three values; the acknowledgement's outcome is left in LinkOk.
void SendCalibrationTriple(AppContext& ctx, uint16_t command, const ChannelTriple& values, int ackWords);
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
  // Passed: the check after the measurement computed new factors. Failed: the check failed, or
  // the operator declined before anything was measured; the boxed factors are sent. Stopped:
  // STOP (or another writer of the run flag), a lost connection or the closing main window
  // ended the measurement; nothing may be sent.
  enum class Measurement { Passed, Failed, Stopped };
  Measurement MeasureRawAverages();
  // True when new factors were computed and put into the edit boxes.
  bool CheckCalibrationFactors();
  void SendCalibrationFactors();
  void ReadCalibrationValues();
  void RunSelfCalibration();
  void SendCubeRootTable();

  OffsetCalibration& offsets() { return *offsets_; }

  ChannelTriple CalibrationFactors{};
  RawAverages Averages;  // of the last measurement
  CubeRootTable CubeRoot{};

  static constexpr int kMeasureFrames = 100;
  static constexpr int kSettleMs = 500;      // after the factors and after the table
  static constexpr int kTablePauseMs = 200;  // between announcing the table and its parts
  static constexpr uint16_t kTableAddress = 5888;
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
  void ShowRaw(uint16_t red, uint16_t green, uint16_t blue);
  bool ConfirmSendPower();

  AppContext& ctx_;
  Shell& shell_;
  Acquisition& acquisition_;
  std::unique_ptr<OffsetCalibration> offsets_;
};

}  // namespace tavolux
