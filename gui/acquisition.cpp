#include "gui/acquisition.h"

#include "gui/white_light.h"
#include "gui/context.h"
#include "gui/shell.h"
#include "core/model/command_frames.h"
#include "core/protocol/frame_codec.h"
#include "core/link/sensor_link.h"
#include "core/model/live_colour.h"
#include "core/model/live_values.h"
#include "gui/signal_history.h"
#include "gui/parameter_panels.h"
#include "gui/teach_graphs.h"

namespace tavolux {

namespace {

// The read-out changes twice a second: fast enough to follow, slow enough to read.
constexpr qint64 kRatePeriodMs = 500;

// Names as static strings (here and in UpdateLiveDisplays): a frame builds no text to find its
// controls.
const QString kOutputLeds[kOutputLedCount] = {QStringLiteral("LedOut0"), QStringLiteral("LedOut1"),
                                              QStringLiteral("LedOut2"), QStringLiteral("LedOut3"),
                                              QStringLiteral("LedOut4")};

}  // namespace

void Acquisition::RegisterCallbacks(ui::CallbackRegistry& reg) {
  reg.Add("CBF_ButtonGo", [this](int, const QString&, ui::Event e) {
    if (e == ui::Event::Commit) Go();
  });
  reg.Add("CBF_DispCOL", [this](int, const QString&, ui::Event e) {
    if (e == ui::Event::DoubleClick) ctx_.ui.DisplayPanel(ctx_.p.COLBIGP);
  });
  reg.Add("CBF_DispGroup", [this](int, const QString&, ui::Event e) {
    if (e == ui::Event::DoubleClick) ctx_.ui.DisplayPanel(ctx_.p.GRPBIGP);
  });
  // The big windows only hide: they keep being filled, so they show the current value when
  // they come back.
  auto hideOnRightClickOrClose = [this](int panel, const QString&, ui::Event e) {
    if (e == ui::Event::RightClick || e == ui::Event::Close) ctx_.ui.HidePanel(panel);
  };
  reg.Add("CBF_COLBIGP", hideOnRightClickOrClose);
  reg.Add("CBF_GRPBIGP", hideOnRightClickOrClose);
  // The live read-outs only show their help on right-click, which the layer does.
  for (const char* name : {"CBF_DispStatus", "CBF_DispRED", "CBF_DispGREEN", "CBF_DispBLUE", "CBF_DispX",
                           "CBF_DispY", "CBF_DispINT", "CBF_DispRGB", "CBF_DispDeltaC", "CBF_DispTemp"})
    reg.AddHelpOnly(name);
}

void Acquisition::Go() {
  // Counted from the click: the dimming and the panels process events before the loop runs.
  const uint64_t stops = ctx_.session.StopCount();
  SensorOperation op(shell_);
  if (!op) return;
  params_.ReadParameterPanels();
  graphs_.DrawTeachGraphs();
  ctx_.session.StopsAtRequest = stops;
  RunAcquisition();
  ctx_.session.StopsAtRequest.reset();
}

void Acquisition::RunAcquisition() {
  // Every wait processes events, so another loop's GO (the mean-value teach panel has one) can
  // arrive while this one runs: one loop at a time.
  if (ctx_.AcquisitionRunning == 1) return;
  StartFrameRate();
  // Only GO counts: the recording loops run the same steps, but nothing would put their rate
  // back to 0 when they end, and a stale figure reads as if frames were still arriving.
  RunFrameLoop([this] {
    RunFrameSteps();
    CountFrame();
  });
  ShowFrameRate(0);
}

void Acquisition::RunFrameLoop(const std::function<void()>& frameStep) {
  Session& session = ctx_.session;
  session.onRequest = onRequest;
  session.onAnswer = onAnswer;
  session.RunFrameLoop(frameStep);
  session.onRequest = nullptr;
  session.onAnswer = nullptr;
}

void Acquisition::CopyLiveValues() { ctx_.session.CopyLiveValues(); }

void Acquisition::TakeLiveFrame() { ctx_.session.TakeLiveFrame(); }

void Acquisition::RunFrameSteps() {
  TakeLiveFrame();
  // The correction panel's raw values follow GO (and its own measurement), not the recordings.
  ShowCalibrationRaw(ctx_);
  ShowLiveFrame();
}

void Acquisition::ShowLiveFrame() {
  UpdateLiveDisplays();
  history_.PlotSignalGraphs();
}

void Acquisition::UpdateLiveDisplays() {
  ui::Ui& u = ctx_.ui;
  const MeasurementFrame& f = ctx_.frame;
  const int d = ctx_.p.DATAP;

  u.SetCtrlVal(d, QStringLiteral("BarRed"), f.Red);
  u.SetCtrlVal(d, QStringLiteral("BarGreen"), f.Green);
  u.SetCtrlVal(d, QStringLiteral("BarBlue"), f.Blue);

  u.SetCtrlVal(d, QStringLiteral("DispRED"), f.Red);
  u.SetCtrlVal(d, QStringLiteral("DispGREEN"), f.Green);
  u.SetCtrlVal(d, QStringLiteral("DispBLUE"), f.Blue);

  u.SetCtrlVal(d, QStringLiteral("DispX"), f.X);
  u.SetCtrlVal(d, QStringLiteral("DispY"), f.Y);
  u.SetCtrlVal(d, QStringLiteral("DispINT"), f.Int);

  u.SetCtrlVal(d, QStringLiteral("DispDeltaC"), f.DeltaC);

  u.SetCtrlVal(d, QStringLiteral("DispCOL"), f.ColourNo);
  u.SetCtrlVal(d, QStringLiteral("DispTemp"), f.Temperature);
  u.SetCtrlVal(d, QStringLiteral("DispGroup"), f.Group);
  u.SetCtrlVal(d, QStringLiteral("DispWord14"), f.TriggerState != 0 ? 1 : 0);

  u.SetCtrlVal(ctx_.p.COLBIGP, QStringLiteral("DispBigColour"), f.ColourNo);
  u.SetCtrlVal(ctx_.p.GRPBIGP, QStringLiteral("DispBigGroup"), f.Group);

  u.SetCtrlVal(ctx_.p.TEACHP1, QStringLiteral("DispTP1Red"), f.Red);
  u.SetCtrlVal(ctx_.p.TEACHP1, QStringLiteral("DispTP1Green"), f.Green);
  u.SetCtrlVal(ctx_.p.TEACHP1, QStringLiteral("DispTP1Blue"), f.Blue);

  ctx_.LiveColour = LiveColour(f);
  u.SetCtrlAttribute(d, QStringLiteral("DispLiveColour"), ui::Attr::FrameColor, ctx_.LiveColour);

  // The evaluation mode as the parameter panel shows it now, not as it was when GO started.
  if (u.GetCtrlInt(ctx_.p.PARAP1, QStringLiteral("Evalmode")) == kEvalmodeCol5) {
    const auto leds = OutputLedsOf(f.ColourNo);
    for (int i = 0; i < kOutputLedCount; ++i) u.SetCtrlVal(d, kOutputLeds[i], leds[static_cast<size_t>(i)] ? 1 : 0);
  }

  history_.UpdateSignalHistory();
}

void Acquisition::StartFrameRate() {
  rateClock_.start();
  rateFrames_ = 0;
}

void Acquisition::CountFrame() {
  ++rateFrames_;
  const qint64 ns = rateClock_.nsecsElapsed();
  if (ns < kRatePeriodMs * 1000000) return;
  ShowFrameRate(rateFrames_ * 1e9 / static_cast<double>(ns));
  rateClock_.start();
  rateFrames_ = 0;
}

void Acquisition::ShowFrameRate(double perSecond) {
  frameRate_ = perSecond;
  ctx_.ui.SetCtrlVal(ctx_.p.DATAP, "DispFrameRate", perSecond);
}

}  // namespace tavolux
