#pragma once
// Moves parameter values between the parameter panels (the master copy) and the working copy.
namespace tavolux {

struct AppContext;

// Which PARAP1 control shows which parameter word. GAIN, AVERAGE, INTEGRAL and INTLIM sit in
// the words the sensor's firmware gave them: PMODE DYN switches integration off (word 5
// INTEGRAL forced to 0), and the self-calibration answer returns words 5 and 15 (INTEGRAL,
// GAIN) with POWER.
struct ParameterControl {
  int word;
  const char* control;
};
extern const ParameterControl kParap1Controls[];
extern const int kParap1ControlCount;

class ParameterPanels {
 public:
  explicit ParameterPanels(AppContext& ctx) : ctx_(ctx) {}

  void ReadParameterPanels();
  void WriteParameterPanels();
  void PackParameterBlock();
  void UnpackParameterBlock();
  void ApplyParameterAnswer();

 private:
  AppContext& ctx_;
};

}  // namespace tavolux
