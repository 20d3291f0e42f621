#pragma once
#include <cstdint>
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
// The PARAP1 control of a parameter word; nullptr for the words elsewhere.
const char* Parap1ControlOf(int word);

class ParameterPanels {
 public:
  explicit ParameterPanels(AppContext& ctx) : ctx_(ctx) {}

  void ReadParameterPanels();
  void WriteParameterPanels();
  void PackParameterBlock();
  void UnpackParameterBlock();
  void ApplyParameterAnswer();

  // The PARAP1 / PARAP2 control of a parameter word, read and written as the word.
  uint16_t Param(int word) const;
  void SetParam(int word, uint16_t value);

  // The CALCMODE the panel showed as last read from or written to its control. A GET that stops
  // part-way leaves the sensor's CALCMODE in the working copy without showing it, so the working
  // copy cannot tell which layout the teach grid is in; this can.
  uint16_t ShownCalcmode() const { return shownCalcmode_; }

 private:
  AppContext& ctx_;
  uint16_t shownCalcmode_ = 0;
};

}  // namespace tavolux
