#pragma once
// White-light correction panel. Placeholder: every frame loop already shows each frame's raw
// values here; the correction itself comes with the calibration work.
namespace tavolux {

struct AppContext;

class WhiteLightCalibration {
 public:
  explicit WhiteLightCalibration(AppContext& ctx) : ctx_(ctx) {}

  // The raw values of the current frame on the correction panel.
  void UpdateCalibrationDisplays() {}

 private:
  [[maybe_unused]] AppContext& ctx_;
};

}  // namespace tavolux
