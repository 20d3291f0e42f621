// The data recorder against tavolux-sim over loopback TCP.
//
//   bench_recorder [interval-seconds] [trigger-seconds]   (defaults 60 and 3)
//
// 1. Interval recording at 1 s (until STOP) for interval-seconds: the longest gap between two
//    recorded lines against the 1 s target (budget: under 1.05 s), and the processor time of
//    the whole program while it waits for the next tick, from one line to the next request
//    (budget: under 1 % of one core).
// 2. The GO loop's frame rate over the same link, for comparison.
// 3. Triggered recording at trigger rates that are growing shares of that GO rate, triggers
//    evenly spaced and in bursts of two frames back to back: the highest rate that recording
//    keeps up with without losing a frame. A step passes when the simulator's frame numbers
//    arrive without a gap and the delay between a frame's trigger and its line does not grow
//    (by more than 100 ms over the step). Budget: at least the GO loop's rate.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "gui/application.h"
#include "bench_app.h"
#include "bench_support.h"
#include "core/link/sensor_link.h"
#include "gui/acquisition.h"
#include "gui/record_graph.h"
#include "core/model/parameter_block.h"
#include "gui/parameter_panels.h"
#include "gui/recording_control.h"

using namespace tavolux;
using namespace tavolux::bench;

namespace {

constexpr int kModeUntilStop = 1;
constexpr int kModeTriggered = 3;
constexpr int kFrameNumberWord = kLiveWords + 17;  // the simulator numbers its frames here

double Now(const QElapsedTimer& clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e9; }

// The program, connected to its own simulator (started with `simArgs`).
struct Rig {
  Sim sim;
  ui::ScriptedPopups popups;  // every question answered yes, nothing waits for a click
  Application app;

  bool Start(const QStringList& simArgs, const QString& recordFile) {
    if (!StartSimAndConnect(sim, simArgs, app, popups)) return false;
    app.context().paths.RecordFile = recordFile;
    return true;
  }
  void SetMode(int mode) {
    AppContext& ctx = app.context();
    app.ui().SetCtrlVal(ctx.p.RECP, "EditSelectDataRec", mode);
    app.ui().Fire(ctx.p.RECP, "EditSelectDataRec", ui::Event::Commit);
  }
  ~Rig() { app.session().link.DisconnectTcpServer(); }
};

struct IntervalFigures {
  int lines = 0;
  double longestGap = 0, shortestGap = 0, waitCpu = 0;
};

IntervalFigures MeasureInterval(Rig& rig, double seconds) {
  AppContext& ctx = rig.app.context();
  RecordingControl& rec = rig.app.recorder();
  rig.SetMode(kModeUntilStop);
  rig.app.ui().SetCtrlVal(ctx.p.RECP, "EditInterval", 1);
  QElapsedTimer clock;
  clock.start();
  std::vector<double> lineAt;
  double waitWall = 0, waitCpu = 0, lineWall = -1, lineCpu = 0;
  rec.onLine = [&] {
    lineAt.push_back(Now(clock));
    lineWall = lineAt.back();
    lineCpu = ProcessCpuSeconds();
  };
  rec.onRequest = [&] {
    if (lineWall < 0) return;
    waitWall += Now(clock) - lineWall;
    waitCpu += ProcessCpuSeconds() - lineCpu;
  };
  // Stop just after a line, so the last wait is not cut short.
  QTimer::singleShot(static_cast<int>(seconds * 1000) + 300, [&ctx] { ctx.AcquisitionRunning = 0; });
  rec.RunIntervalRecording();
  rec.onLine = nullptr;
  rec.onRequest = nullptr;

  IntervalFigures f;
  f.lines = static_cast<int>(lineAt.size());
  f.shortestGap = 1e9;
  for (size_t i = 1; i < lineAt.size(); ++i) {
    f.longestGap = std::max(f.longestGap, lineAt[i] - lineAt[i - 1]);
    f.shortestGap = std::min(f.shortestGap, lineAt[i] - lineAt[i - 1]);
  }
  f.waitCpu = waitWall > 0 ? waitCpu / waitWall : 0;
  return f;
}

double MeasureGoRate(Rig& rig, double seconds) {
  AppContext& ctx = rig.app.context();
  Acquisition& acq = rig.app.acquisition();
  QElapsedTimer clock;
  clock.start();
  std::vector<double> requestAt;
  requestAt.reserve(100000);
  acq.onRequest = [&] { requestAt.push_back(Now(clock)); };
  QTimer::singleShot(static_cast<int>(seconds * 1000), [&ctx] { ctx.AcquisitionRunning = 0; });
  acq.Go();
  acq.onRequest = nullptr;
  const size_t n = requestAt.size();
  return n < 3 ? 0 : static_cast<double>(n - 1) / (requestAt[n - 1] - requestAt[0]);
}

struct TriggerStep {
  int periodMs = 0, burst = 1;
  double nominalRate = 0;  // frames per second the simulator is asked for
  int recorded = 0, gaps = 0;
  double lagGrowthMs = 0;
  bool keptUp = false;
};

// One triggered recording of `seconds` against a simulator that sends `burst` frames every
// `periodMs`.
bool RunTriggerStep(TriggerStep& s, double seconds, const QString& recordFile) {
  Rig rig;
  if (!rig.Start({"--trigger-ms", QString::number(s.periodMs), "--trigger-burst", QString::number(s.burst),
                  "--trigger-unmarked", "0"},
                 recordFile))
    return false;
  AppContext& ctx = rig.app.context();
  RecordingControl& rec = rig.app.recorder();
  rig.SetMode(kModeTriggered);
  QElapsedTimer clock;
  clock.start();
  std::vector<double> lineAt;
  std::vector<int> numbers;
  lineAt.reserve(200000);
  numbers.reserve(200000);
  rec.onLine = [&] {
    lineAt.push_back(Now(clock));
    numbers.push_back(ctx.wc.block[kFrameNumberWord]);
  };
  QTimer::singleShot(static_cast<int>(seconds * 1000), [&ctx] { ctx.AcquisitionRunning = 0; });
  rec.RunTriggeredRecording();
  rec.onLine = nullptr;

  s.recorded = static_cast<int>(lineAt.size());
  if (s.recorded < 4) return true;
  for (size_t i = 1; i < numbers.size(); ++i)
    if (static_cast<uint16_t>(numbers[i] - numbers[i - 1]) != 1) ++s.gaps;
  // When a frame was triggered, going by its number; how long after that its line came. A
  // recorder that falls behind shows as a delay that grows for as long as the step runs.
  // The first second is left out: the simulator's first trigger does not wait for START.
  const double perFrame = 1.0 / s.nominalRate;
  double firstLag = 0, lastLag = 0;
  bool haveFirst = false;
  for (size_t i = 0; i < lineAt.size(); ++i) {
    const double lag = lineAt[i] - lineAt[0] - static_cast<double>(static_cast<uint16_t>(numbers[i] - numbers[0])) * perFrame;
    if (lineAt[i] - lineAt[0] < 1.0) continue;
    if (!haveFirst) firstLag = lag, haveFirst = true;
    lastLag = lag;
  }
  s.lagGrowthMs = (lastLag - firstLag) * 1e3;
  s.keptUp = s.gaps == 0 && s.lagGrowthMs < 100.0;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  OffscreenUnlessSet();
  QApplication qapp(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const double intervalSeconds = args.size() > 1 ? std::max(3.0, args[1].toDouble()) : 60.0;
  const double triggerSeconds = args.size() > 2 ? std::max(2.0, args[2].toDouble()) : 3.0;
  QTemporaryDir dir;
  const QString recordFile = dir.filePath(QStringLiteral("RecordFile.dat"));
  bool ok = true;

  double goRate = 0;
  {
    Rig rig;
    if (!rig.Start({}, recordFile)) return 1;
    std::printf("interval recording at 1 s for %.0f s against tavolux-sim over loopback TCP\n", intervalSeconds);
    const IntervalFigures f = MeasureInterval(rig, intervalSeconds);
    if (f.lines < 2) {
      std::fprintf(stderr, "the interval recording did not run (%s)\n",
                   qPrintable(rig.app.ui().GetCtrlString(rig.app.context().p.DATAP, "DispStatus")));
      return 1;
    }
    const bool gapOk = f.longestGap < 1.05 && f.shortestGap >= 0.999;
    const bool cpuOk = f.waitCpu < 0.01;
    ok = ok && gapOk && cpuOk;
    std::printf("  %d lines; gap between lines: longest %.4f s, shortest %.4f s (target 1 s, budget under 1.05 s) %s\n",
                f.lines, f.longestGap, f.shortestGap, gapOk ? "" : "OVER BUDGET");
    std::printf("  processor time while waiting for the next tick: %.3f %% of one core (budget 1 %%) %s\n",
                100 * f.waitCpu, cpuOk ? "" : "OVER BUDGET");
    goRate = MeasureGoRate(rig, 3.0);
    if (goRate <= 0) {
      std::fprintf(stderr, "the GO loop did not run\n");
      return 1;
    }
    std::printf("GO loop over the same link: %.1f frames/s\n", goRate);
  }

  std::printf("\ntriggered recording, %.0f s per step (kept up = no frame number missing and the delay "
              "from trigger to line grows by less than 100 ms)\n", triggerSeconds);
  std::printf("%-8s %6s %9s %8s %9s %6s %10s %s\n", "burst", "period", "frames/s", "% of GO", "recorded", "gaps",
              "delay +ms", "");
  const double shares[] = {0.5, 1.0, 1.5, 2.0, 3.0, 4.0, 6.0, 8.0};
  for (int burst : {1, 2}) {
    double best = 0;
    for (double share : shares) {
      TriggerStep s;
      s.burst = burst;
      s.periodMs = std::max(1, static_cast<int>(std::lround(burst * 1000.0 / (share * goRate))));
      s.nominalRate = burst * 1000.0 / s.periodMs;
      if (!RunTriggerStep(s, triggerSeconds, recordFile)) return 1;
      std::printf("%-8d %4dms %9.1f %7.0f%% %9d %6d %10.1f %s\n", burst, s.periodMs, s.nominalRate,
                  100 * s.nominalRate / goRate, s.recorded, s.gaps, s.lagGrowthMs, s.keptUp ? "kept up" : "fell behind");
      if (!s.keptUp) break;
      best = s.nominalRate;
      if (s.periodMs == 1) break;  // the simulator's fastest trigger
    }
    const bool pass = best >= goRate;
    ok = ok && pass;
    std::printf("  bursts of %d: recording keeps up with %.1f frames/s, %.0f %% of the GO loop's rate "
                "(budget 100 %%) %s\n",
                burst, best, 100 * best / goRate, pass ? "" : "OVER BUDGET");
  }
  return ok ? 0 : 2;
}
