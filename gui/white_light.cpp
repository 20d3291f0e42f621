/*
 * Corrects the three colour channels against a white target: raw averages are measured, turned
 * into factors and sent to the sensor. The edit boxes are the meeting point. A passed check, a GET
 * and a self-calibration all write their factors there, and both sending paths read them back from
 * there, so typed values are sent in the same way. The button handlers hold a SensorOperation
 * while they talk to the sensor and do nothing if it is refused. A stopped measurement ends
 * CalculateCalibration before anything is sent.
 */
#include "gui/white_light.h"

#include <algorithm>

#include "core/model/parameter_block.h"
#include "gui/acquisition.h"
#include "gui/context.h"
#include "gui/offset_calibration.h"
#include "gui/shell.h"

namespace tavolux {

namespace {

// Red, green, blue: the order has to match the channel index of ChannelTriple, as loops use one
// index for both.
const char* const kFactorBoxes[3] = {"EditCFR", "EditCFG", "EditCFB"};
const char* const kRawBars[3] = {"DispBarsRAWRed", "DispBarsRAWGreen", "DispBarsRAWBlue"};
const char* const kCalibratedBars[3] = {"DispBarsRed", "DispBarsGreen", "DispBarsBlue"};
constexpr const char* kProgress = "DispCalcProgress";

const char* const kIntegralControl = "EditIntegral";  // word 5 on PARAP1
const char* const kGainControl = "EditGain";          // word 15 on PARAP1
const char* const kPowerControl = "SlidePower";       // word 0 on PARAP1

// Cuts off the fraction instead of rounding, so 1.9 gives 1, then keeps the low 16 bits: 65537
// gives 1.
uint16_t Word(double v) { return static_cast<uint16_t>(static_cast<long long>(v) & 0xFFFF); }

}  // namespace

WhiteLightCalibration::WhiteLightCalibration(AppContext& ctx, Shell& shell,
                                             Acquisition& acquisition)
    : ctx_(ctx),
      shell_(shell),
      acquisition_(acquisition),
      offsets_(std::make_unique<OffsetCalibration>(ctx, shell, *this)) {
  // Starting value until a calculation, a GET, a SEND or a self-calibration replaces it.
  CalibrationFactors.fill(kFactorOne);
}

// Defined here because unique_ptr needs the complete OffsetCalibration to delete it, and the
// header only declares the class.
WhiteLightCalibration::~WhiteLightCalibration() = default;

void WhiteLightCalibration::RegisterCallbacks(ui::CallbackRegistry& reg) {
  auto onCommit = [](auto fn) {
    return [fn](int, const QString&, ui::Event e) {
      if (e == ui::Event::Commit) fn();
    };
  };
  // Wraps fn so that it runs only if the operation is granted; op lives until fn returns and so
  // covers the whole exchange.
  auto busy = [this](auto fn) {
    return [this, fn] {
      SensorOperation op(shell_);
      if (op) fn();
    };
  };
  // Not wrapped in busy: CalculateCalibration takes its own SensorOperation once the question has
  // been answered.
  reg.Add("CBF_ButtonCalcCF", onCommit([this] { CalculateCalibration(); }));
  reg.Add("CBF_ButtonStartSelfCalibration", onCommit([this, busy] {
            if (shell_.SensorOperationRunning()) return;  // refused before the question
            // The operation is taken only after the answer, so it is not held while the popup is
            // open.
            if (ConfirmSendPower()) busy([this] { RunSelfCalibration(); })();
          }));
  reg.Add("CBF_ButtonSendCF", onCommit(busy([this] { SendCalibrationFactors(); })));
  reg.Add("CBF_ButtonGetCF", onCommit(busy([this] { ReadCalibrationValues(); })));
  offsets_->RegisterCallbacks(reg);
  // The set value, the spread and the factors are read when used; the bars only show.
  for (const char* name : {"CBF_EditSetValue", "CBF_EditMaxDelta", "CBF_EditCFR", "CBF_EditCFG", "CBF_EditCFB",
                           "CBF_DispBarsRAW", "CBF_DispRawDelta", "CBF_DispBars"})
    reg.AddHelpOnly(name);
}

namespace {
void ShowRawBars(AppContext& ctx, uint16_t red, uint16_t green, uint16_t blue) {
  const uint16_t raw[3] = {red, green, blue};
  for (int c = 0; c < 3; ++c) {
    ctx.ui.SetCtrlVal(ctx.p.CALIBP1, kRawBars[c], raw[c]);
    // The second group of bars gets the same raw numbers; no factor is applied here.
    ctx.ui.SetCtrlVal(ctx.p.CALIBP1, kCalibratedBars[c], raw[c]);
  }
}
}  // namespace

void ShowCalibrationRaw(AppContext& ctx) {
  const MeasurementFrame& f = ctx.frame;
  ShowRawBars(ctx, f.RawRed, f.RawGreen, f.RawBlue);
  ctx.ui.SetCtrlVal(ctx.p.CALIBP1, "DispRawDelta", RawDeltaOf(f.RawRed, f.RawGreen, f.RawBlue));
}

// For values that do not come from the current frame; unlike ShowCalibrationRaw it leaves
// DispRawDelta as it was.
void WhiteLightCalibration::ShowRaw(uint16_t red, uint16_t green, uint16_t blue) {
  ShowRawBars(ctx_, red, green, blue);
}

void WhiteLightCalibration::UpdateCalibrationDisplays() { ShowCalibrationRaw(ctx_); }

void WhiteLightCalibration::ShowFactors() {
  for (size_t c = 0; c < 3; ++c) ctx_.ui.SetCtrlVal(ctx_.p.CALIBP1, kFactorBoxes[c], CalibrationFactors[c]);
}

bool WhiteLightCalibration::ConfirmSendPower() {
  return ctx_.ui.ConfirmPopup(
      QStringLiteral("SEND POWER"),
      QStringLiteral(" Make sure, that the sensor shines on a WHITE target! \n Select a proper POWER value that "
                     "the RAW DATAS are within the dynamic range.  \n Repeat as long as the intensity for the RAW "
                     "DATAS is NOT OK."));
}

void WhiteLightCalibration::CalculateCalibration() {
  if (shell_.SensorOperationRunning()) return;  // refused before the question
  if (!ConfirmSendPower()) return;
  SensorOperation op(shell_);
  // Tested again because the first check was made before the question, which may have stayed open
  // for a while.
  if (!op) return;
  Probe(Stage::Measuring);
  const Measurement measured = MeasureRawAverages();
  if (measured == Measurement::Stopped) return;  // nothing is sent, and no GO follows

  // A declined measurement or a failed check sends the factors still in the boxes. STOP during
  // the sends and the pauses cancels the closing GO; what has been sent stays sent.
  CalibrationFactors = BoxedFactors();
  // StoreCorrection calls back at each stage with the results so far, which lets the panel report
  // a failed send before the pauses begin.
  const CorrectionStored stored =
      StoreCorrection(ctx_.session, CalibrationFactors, [&](CorrectionStage s, const CorrectionStored& sofar) {
        switch (s) {
          case CorrectionStage::FactorsSent:
            // Only a passed check has shown the success message, so only then is there something
            // to take back.
            if (measured == Measurement::Passed && !sofar.factors.ok()) {
              // "CALIBRATION PASSED!" has already said the factors went to the EEPROM; take it back.
              ctx_.ui.MessagePopup(QStringLiteral("ATTENTION!"),
                                   QStringLiteral(" The sensor did not acknowledge the calibration factors. \n They "
                                                  "were NOT stored in the EEPROM of the sensor! \n Check the "
                                                  "connection and press SEND CF. "));
            }
            break;
          case CorrectionStage::FirstSettle: Probe(Stage::FirstSettle); break;
          case CorrectionStage::FirstSettleDone: Probe(Stage::FirstSettleDone); break;
          case CorrectionStage::SecondSettle: Probe(Stage::SecondSettle); break;
          case CorrectionStage::SecondSettleDone: Probe(Stage::SecondSettleDone); break;
        }
      });
  // Both tests are needed: stopped covers the sends and pauses, QuitRequested also catches a
  // window closed after them.
  if (!stored.stopped && !ctx_.ui.QuitRequested()) {
    Probe(Stage::Go);
    acquisition_.RunAcquisition();
  }
}

WhiteLightCalibration::Measurement WhiteLightCalibration::MeasureRawAverages() {
  ui::Ui& u = ctx_.ui;
  const int panel = ctx_.p.CALIBP1;
  // Ends a running GO loop before the measurement starts reading frames.
  ctx_.AcquisitionRunning = 0;
  if (!u.ConfirmPopup(QStringLiteral("CONFIRM CALCULATION!"),
                      QStringLiteral(" Are you sure, that you have selected \n the right calibration parameters? "))) {
    u.MessagePopup(QStringLiteral("INFO!"),
                   QStringLiteral("Please insert the right values and press \n CALCULATE CALIBRATION FACTORS again."));
    return Measurement::Failed;
  }
  int toggles = 0;
  u.SetCtrlVal(panel, kProgress, 0);
  // F12 and the closing main window end the measurement as STOP does, even in the middle of a
  // wait.
  const WhiteLightMeasurement m = MeasureWhiteLight(
      ctx_.session, [this] { return ctx_.ui.QuitRequested(); },
      [&](int i) {
        // The colour changes on every fifth pass: red at pass 0, grey at pass 5. Passes 0 to 99
        // make 20 changes, the last one to grey at 95, so a complete measurement leaves the button
        // grey without a reset.
        if (i % 5 == 0) {
          ++toggles;
          u.SetCtrlAttribute(panel, "ButtonCalcCF", ui::Attr::CmdButtonColor, toggles % 2 ? kButtonRed : kButtonGrey);
        }
      },
      [&](int i, bool arrived) {
        // Without a new frame the bars keep their last values, but the pass still counts in the
        // progress display.
        if (arrived) UpdateCalibrationDisplays();
        u.SetCtrlVal(panel, kProgress, i + 1);
        if (onPass) onPass(i);
      });
  if (!m.result.ok()) {
    // A measurement cut short may end on red, for example at pass 2, so the colour is put back by
    // hand.
    u.SetCtrlAttribute(panel, "ButtonCalcCF", ui::Attr::CmdButtonColor, kButtonGrey);
    // The main window closed part-way: the program ends, nobody is left to tell.
    if (u.QuitRequested()) return Measurement::Stopped;
    u.MessagePopup(QStringLiteral("ATTENTION!"),
                   m.result.kind == OperationResult::Kind::LinkLost
                       ? QStringLiteral(" The connection to the sensor was lost. \n The calibration was stopped; "
                                        "nothing was sent to the sensor. ")
                       : QStringLiteral(" The calibration was stopped. \n Nothing was sent to the sensor. "));
    return Measurement::Stopped;
  }
  // Replaced only after a complete measurement; a stopped one leaves the previous averages in
  // place.
  Averages = m.averages;
  return CheckCalibrationFactors() ? Measurement::Passed : Measurement::Failed;
}

bool WhiteLightCalibration::CheckCalibrationFactors() {
  ui::Ui& u = ctx_.ui;
  const uint16_t setValue = Word(u.GetCtrlNum(ctx_.p.CALIBP1, "EditSetValue"));
  const uint16_t maxDelta = Word(u.GetCtrlNum(ctx_.p.CALIBP1, "EditMaxDelta"));
  const FactorResult r = CheckFactors(setValue, maxDelta, Averages);
  // Returns with CalibrationFactors and the boxes untouched, so the caller then sends what was in
  // the boxes before.
  if (r.check != FactorCheck::Passed) {
    u.MessagePopup(QStringLiteral("ATTENTION!"), FactorCheckMessage(r.check));
    return false;
  }
  CalibrationFactors = r.factors;
  // Has to happen before returning, because CalculateCalibration takes the factors to send from
  // the boxes and not from this result.
  ShowFactors();
  u.MessagePopup(QStringLiteral("CALIBRATION PASSED!"),
                 QStringLiteral(" Calibration successful! \n Calibration factors were sent to the EEPROM of the "
                                "sensor. \n GO mode will be activated. "));
  return true;
}

// The counterpart of ShowFactors. Values pass through Word, so a typed fraction is dropped.
ChannelTriple WhiteLightCalibration::BoxedFactors() const {
  ChannelTriple f{};
  for (size_t c = 0; c < 3; ++c) f[c] = Word(ctx_.ui.GetCtrlNum(ctx_.p.CALIBP1, kFactorBoxes[c]));
  return f;
}

OperationResult WhiteLightCalibration::SendCalibrationFactors() {
  CalibrationFactors = BoxedFactors();
  return WriteFactors(ctx_.session, CalibrationFactors);
}

void WhiteLightCalibration::ReadCalibrationValues() {
  StoredCalibration stored;
  // On failure the boxes, the factors and the offset display all keep what they had.
  if (!ReadCalibration(ctx_.session, &stored).ok()) return;
  CalibrationFactors = stored.factors;
  ShowFactors();
  offsets_->ShowStoredOffsets(stored.offsets);
}

void WhiteLightCalibration::RunSelfCalibration() {
  SelfCalibration result;
  // The qualified name reaches the session's function; unqualified it would name this method. A
  // failure leaves the panels unchanged.
  if (!tavolux::RunSelfCalibration(ctx_.session, &result).ok()) return;
  CalibrationFactors = result.factors;
  ShowFactors();
  // The sensor may have retuned these to reach a good signal level; the panel is their master.
  const int parap1 = ctx_.p.PARAP1;
  ctx_.ui.SetCtrlVal(parap1, kIntegralControl, result.integral);
  ctx_.ui.SetCtrlVal(parap1, kPowerControl, result.power);
  ctx_.ui.SetCtrlVal(parap1, kGainControl, result.gain);
  ShowRaw(result.raw[0], result.raw[1], result.raw[2]);
}

}  // namespace tavolux
