#include "gui/white_light.h"

#include <algorithm>

#include "gui/offset_calibration.h"
#include "gui/context.h"
#include "gui/shell.h"
#include "core/model/command_frames.h"
#include "core/protocol/frame_codec.h"
#include "core/link/sensor_link.h"
#include "gui/acquisition.h"
#include "core/model/parameter_block.h"

namespace tavolux {

namespace {

const char* const kFactorBoxes[3] = {"EditCFR", "EditCFG", "EditCFB"};
const char* const kRawBars[3] = {"DispBarsRAWRed", "DispBarsRAWGreen", "DispBarsRAWBlue"};
const char* const kCalibratedBars[3] = {"DispBarsRed", "DispBarsGreen", "DispBarsBlue"};
constexpr const char* kProgress = "DispCalcProgress";

// The self-calibration answer carries these parameter words besides the factors.
constexpr int kSelfCalWord5 = 5, kSelfCalWord15 = 15;
const char* const kIntegralControl = "EditIntegral";  // word 5 on PARAP1
const char* const kGainControl = "EditGain";          // word 15 on PARAP1
const char* const kPowerControl = "SlidePower";       // word 0 on PARAP1

uint16_t Word(double v) { return static_cast<uint16_t>(static_cast<long long>(v) & 0xFFFF); }

}  // namespace

bool ExchangeCalibrationFrame(AppContext& ctx, uint16_t command) {
  SensorLink& link = ctx.session.link;
  link.BuildFrame(command, 0, 0, 0);
  link.ExchangeFrame();
  if (link.BytesMissing != 0) {
    link.HandleTimeout();
    return false;
  }
  DecodeAnswerFrame(link.RxFrame, ctx.wc.block);
  return true;
}

void SendCalibrationTriple(AppContext& ctx, uint16_t command, const ChannelTriple& values, int ackWords) {
  SensorLink& link = ctx.session.link;
  link.FlushSerial();
  link.BuildFrame(command, 0, 0, 0, values.data(), 3);
  link.WriteFrame();
  link.AwaitAck(ackWords);
}

WhiteLightCalibration::WhiteLightCalibration(AppContext& ctx, Shell& shell,
                                             Acquisition& acquisition)
    : ctx_(ctx),
      shell_(shell),
      acquisition_(acquisition),
      offsets_(std::make_unique<OffsetCalibration>(ctx, shell, *this)) {
  CalibrationFactors.fill(kFactorOne);
}

WhiteLightCalibration::~WhiteLightCalibration() = default;

void WhiteLightCalibration::RegisterCallbacks(ui::CallbackRegistry& reg) {
  auto onCommit = [](auto fn) {
    return [fn](int, const QString&, ui::Event e) {
      if (e == ui::Event::Commit) fn();
    };
  };
  auto busy = [this](auto fn) {
    return [this, fn] {
      SensorOperation op(shell_);
      if (op) fn();
    };
  };
  reg.Add("CBF_ButtonCalcCF", onCommit([this] { CalculateCalibration(); }));
  reg.Add("CBF_ButtonStartSelfCalibration", onCommit([this, busy] {
            if (shell_.SensorOperationRunning()) return;  // refused before the question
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
    ctx.ui.SetCtrlVal(ctx.p.CALIBP1, kCalibratedBars[c], raw[c]);
  }
}
}  // namespace

void ShowCalibrationRaw(AppContext& ctx) {
  const MeasurementFrame& f = ctx.frame;
  ShowRawBars(ctx, f.RawRed, f.RawGreen, f.RawBlue);
  ctx.ui.SetCtrlVal(ctx.p.CALIBP1, "DispRawDelta", RawDeltaOf(f.RawRed, f.RawGreen, f.RawBlue));
}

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
  if (!op) return;
  SensorLink& link = ctx_.session.link;
  const uint16_t& linkOk = ctx_.session.link.LinkOk;
  Probe(Stage::Measuring);
  const Measurement measured = MeasureRawAverages();
  if (measured == Measurement::Stopped) return;  // nothing is sent, and no GO follows

  // From here to the closing GO the run flag stands raised, so that STOP (or any other writer
  // of the flag) during the sends and the pauses is noticed: it cancels that GO, and what has
  // been sent stays sent. The link's own time-outs lower the flag as well but cancel nothing.
  bool goCancelled = false;
  auto watched = [&](const std::function<void()>& step) {
    const uint32_t timeouts = link.Timeouts;
    ctx_.AcquisitionRunning = 1;
    step();
    if (ctx_.AcquisitionRunning != 1 && link.Timeouts == timeouts) goCancelled = true;
    ctx_.AcquisitionRunning = 0;
  };
  // A declined measurement or a failed check sends the factors still in the boxes.
  watched([this] { SendCalibrationFactors(); });
  if (measured == Measurement::Passed && linkOk == 0) {
    // "CALIBRATION PASSED!" has already said the factors went to the EEPROM; take it back.
    ctx_.ui.MessagePopup(QStringLiteral("ATTENTION!"),
                         QStringLiteral(" The sensor did not acknowledge the calibration factors. \n They were NOT "
                                        "stored in the EEPROM of the sensor! \n Check the connection and press "
                                        "SEND CF. "));
  }
  // The sensor stores into its EEPROM meanwhile; the panels stay alive.
  Probe(Stage::FirstSettle);
  watched([&] { link.Pause(kSettleMs); });
  Probe(Stage::FirstSettleDone);
  if (linkOk == 1) watched([this] { SendCubeRootTable(); });
  Probe(Stage::SecondSettle);
  watched([&] { link.Pause(kSettleMs); });
  Probe(Stage::SecondSettleDone);
  if (!goCancelled && !ctx_.ui.QuitRequested()) {
    Probe(Stage::Go);
    acquisition_.RunAcquisition();
  }
}

WhiteLightCalibration::Measurement WhiteLightCalibration::MeasureRawAverages() {
  SensorLink& link = ctx_.session.link;
  ui::Ui& u = ctx_.ui;
  const int panel = ctx_.p.CALIBP1;
  ctx_.AcquisitionRunning = 0;
  link.FlushSerial();
  if (!u.ConfirmPopup(QStringLiteral("CONFIRM CALCULATION!"),
                      QStringLiteral(" Are you sure, that you have selected \n the right calibration parameters? "))) {
    u.MessagePopup(QStringLiteral("INFO!"),
                   QStringLiteral("Please insert the right values and press \n CALCULATE CALIBRATION FACTORS again."));
    return Measurement::Failed;
  }
  RawSums sums;
  int toggles = 0;
  u.SetCtrlVal(panel, kProgress, 0);
  // The run flag stands raised while the frames are measured, so STOP, F12 or any other writer
  // of the flag ends the measurement at once, even in the middle of a wait. A missing frame's
  // time-out lowers it too; that measurement goes on.
  ctx_.AcquisitionRunning = 1;
  auto stopped = [this] { return ctx_.AcquisitionRunning != 1 || ctx_.ui.QuitRequested(); };
  bool lost = false;
  for (int i = 0; i < kMeasureFrames && !stopped(); ++i) {
    if (i % 5 == 0) {
      ++toggles;
      u.SetCtrlAttribute(panel, "ButtonCalcCF", ui::Attr::CmdButtonColor, toggles % 2 ? kButtonRed : kButtonGrey);
    }
    link.BuildFrame(kCmdLiveData, 0, 0, 0);
    link.ExchangeFrame(stopped);
    if (stopped()) break;  // no "TIMEOUT" for an answer the operator did not wait for
    if (link.BytesMissing != 0) {
      link.HandleTimeout();
      // Gone for good: the remaining frames would each wait out their time-out for nothing.
      if (link.ConnectionLost()) {
        lost = true;
        break;
      }
      ctx_.AcquisitionRunning = 1;  // a missing frame adds nothing, and the measurement goes on
    } else {
      DecodeLiveFrame(link.RxFrame, ctx_.wc.block);
      acquisition_.CopyLiveValues();
      UpdateCalibrationDisplays();
      const MeasurementFrame& f = ctx_.frame;
      sums.Add(f.RawRed, f.RawGreen, f.RawBlue);
    }
    u.SetCtrlVal(panel, kProgress, i + 1);
    if (onPass) onPass(i);
    // The pause processes the pending events itself, so the panel's redraw runs inside the
    // 10 ms instead of in front of them.
    link.Pause(Acquisition::kPassPauseMs);
  }
  const bool complete = !lost && !stopped();
  ctx_.AcquisitionRunning = 0;
  if (!complete) {
    u.SetCtrlAttribute(panel, "ButtonCalcCF", ui::Attr::CmdButtonColor, kButtonGrey);
    // The main window closed part-way: the program ends, nobody is left to tell.
    if (u.QuitRequested()) return Measurement::Stopped;
    u.MessagePopup(QStringLiteral("ATTENTION!"),
                   lost ? QStringLiteral(" The connection to the sensor was lost. \n The calibration was stopped; "
                                         "nothing was sent to the sensor. ")
                        : QStringLiteral(" The calibration was stopped. \n Nothing was sent to the sensor. "));
    return Measurement::Stopped;
  }
  Averages = sums.Averages();
  return CheckCalibrationFactors() ? Measurement::Passed : Measurement::Failed;
}

bool WhiteLightCalibration::CheckCalibrationFactors() {
  ui::Ui& u = ctx_.ui;
  const uint16_t setValue = Word(u.GetCtrlNum(ctx_.p.CALIBP1, "EditSetValue"));
  const uint16_t maxDelta = Word(u.GetCtrlNum(ctx_.p.CALIBP1, "EditMaxDelta"));
  const FactorResult r = CheckFactors(setValue, maxDelta, Averages);
  if (r.check != FactorCheck::Passed) {
    u.MessagePopup(QStringLiteral("ATTENTION!"), FactorCheckMessage(r.check));
    return false;
  }
  CalibrationFactors = r.factors;
  ShowFactors();
  u.MessagePopup(QStringLiteral("CALIBRATION PASSED!"),
                 QStringLiteral(" Calibration successful! \n Calibration factors were sent to the EEPROM of the "
                                "sensor. \n GO mode will be activated. "));
  return true;
}

void WhiteLightCalibration::SendCalibrationFactors() {
  for (size_t c = 0; c < 3; ++c) CalibrationFactors[c] = Word(ctx_.ui.GetCtrlNum(ctx_.p.CALIBP1, kFactorBoxes[c]));
  SendCalibrationTriple(ctx_, kCmdWriteFactors, CalibrationFactors, 5);
}

void WhiteLightCalibration::ReadCalibrationValues() {
  ctx_.AcquisitionRunning = 0;
  if (!ExchangeCalibrationFrame(ctx_, kCmdReadCalib)) return;
  const ParameterBlock& b = ctx_.wc.block;
  CalibrationFactors = {b[2], b[3], b[4]};
  ShowFactors();
  offsets_->ShowStoredOffsets({b[5], b[6], b[7]});
}

void WhiteLightCalibration::RunSelfCalibration() {
  ctx_.AcquisitionRunning = 0;
  if (!ExchangeCalibrationFrame(ctx_, kCmdSelfCalib)) return;
  const ParameterBlock& b = ctx_.wc.block;
  CalibrationFactors = {b[2], b[3], b[4]};
  ShowFactors();
  // The sensor may have retuned these to reach a good signal level; the panel is their master.
  ParameterSet& params = ctx_.wc.params;
  params[kSelfCalWord5] = b[5];
  params[kPower] = b[6];
  params[kSelfCalWord15] = b[7];
  const int parap1 = ctx_.p.PARAP1;
  ctx_.ui.SetCtrlVal(parap1, kIntegralControl, b[5]);
  ctx_.ui.SetCtrlVal(parap1, kPowerControl, b[6]);
  ctx_.ui.SetCtrlVal(parap1, kGainControl, b[7]);
  ShowRaw(b[8], b[9], b[10]);
}

void WhiteLightCalibration::SendCubeRootTable() {
  SensorLink& link = ctx_.session.link;
  const uint16_t& linkOk = ctx_.session.link.LinkOk;
  CubeRoot = BuildCubeRootTable();
  link.FlushSerial();
  link.BuildFrame(kCmdAnnounceTable, 0, kTableAddress, 0);
  link.WriteFrame();
  link.AwaitAck(2);
  if (linkOk == 0) return;
  link.Pause(kTablePauseMs);
  for (int first = 0; first < kCubeRootEntries; first += kMaxTableBlock) {
    const int count = std::min(kMaxTableBlock, kCubeRootEntries - first);
    link.BuildFrame(kCmdWriteTableBlock, static_cast<uint16_t>(first), static_cast<uint16_t>(kTableAddress + first),
                    static_cast<uint16_t>(count), CubeRoot.data(), kCubeRootEntries);
    link.WriteFrame();
    link.AwaitAck(count + 4);
    if (linkOk == 0) return;
  }
}

}  // namespace tavolux
