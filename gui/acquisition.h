#pragma once
// GO and STOP: the loop that asks the sensor for one live frame after another, the steps every
// complete frame goes through, and the live displays they fill.
#include <QElapsedTimer>
#include <functional>

#include "core/session/session.h"
#include "ui/ui.h"

namespace tavolux {

struct AppContext;
class Shell;
class ParameterPanels;
class TeachGraphs;
class SignalHistory;

class Acquisition {
 public:
  Acquisition(AppContext& ctx, Shell& shell, ParameterPanels& params, TeachGraphs& graphs,
              SignalHistory& history)
      : ctx_(ctx), shell_(shell), params_(params), graphs_(graphs), history_(history) {}
  void RegisterCallbacks(ui::CallbackRegistry& reg);

  // GO: busy on, the working copy from the panels, the taught colours drawn, the loop, busy off.
  void Go();
  // Live frames until AcquisitionRunning leaves 1; the pass in progress always finishes.
  void RunAcquisition();
  // The exchange of every frame loop: request, answer (or HandleTimeout), frameStep for each
  // answer that arrived whole, pending events, the pause; until AcquisitionRunning leaves 1.
  void RunFrameLoop(const std::function<void()>& frameStep);
  // The answer just received into the parameter block and the MeasurementFrame.
  void TakeLiveFrame();
  void CopyLiveValues();

  // The steps of one complete live frame, in order: decode the answer, copy its values, the
  // correction panel's raw values, the live displays (which end with the signal history), the
  // signal graphs. The GO loop runs this once per answer that arrived whole.
  void RunFrameSteps();
  // The live displays and the signal graphs, without the correction panel's raw values: the
  // recording loops take the frame, add it to their record graph, and then show it.
  void ShowLiveFrame();

  void UpdateLiveDisplays();

  // The pause between an answer and the next request: the sensor gets a breather and the
  // processor is free. The frame's steps run inside it.
  static constexpr int kPassPauseMs = Session::kPassPauseMs;

  // Frames shown per second by the GO loop over the last read-out period; 0 while GO is not running.
  double FrameRate() const { return frameRate_; }

  // Timing probes for the benchmark, around each request of the GO loop: just before it leaves
  // and as soon as its answer is in (complete or not). Empty in the program.
  std::function<void()> onRequest, onAnswer;

 private:
  void StartFrameRate();
  void CountFrame();
  void ShowFrameRate(double perSecond);

  AppContext& ctx_;
  Shell& shell_;
  ParameterPanels& params_;
  TeachGraphs& graphs_;
  SignalHistory& history_;
  QElapsedTimer rateClock_;
  int rateFrames_ = 0;
  double frameRate_ = 0;
};

}  // namespace tavolux
