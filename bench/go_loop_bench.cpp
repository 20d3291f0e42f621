// The GO loop against tavolux-sim over loopback TCP, in every view of the live-data panel.
//
//   bench_go_loop [seconds-per-view] [--grab DIR]   (default 5; tavolux-sim from beside it)
//
// --grab DIR saves the main window (and the three-sides view where it is open) of every view
// as PNG near the end of its run, while GO is running.
// For each view: frames per second against the ceiling that the 10 ms pause and the measured
// exchange allow (budget 95 %, 90 % with the three-sides view open), the processor time of the
// whole program during GO (budget 15 % of one core with the strip chart), and the display work
// of one frame: the processor time of the user-interface thread from the answer's arrival to
// the next request, replots during the pause included (budget: 99th percentile under 2 ms).
// Then STOP by F12 at random moments of a pass: no request may leave after the key, and the
// loop must end within one pass.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

#include "gui/application.h"
#include "bench_app.h"
#include "bench_support.h"
#include "core/link/sensor_link.h"
#include "gui/acquisition.h"
#include "gui/parameter_panels.h"
#include "gui/parameter_transfer.h"
#include "ui/control.h"

using namespace tavolux;
using namespace tavolux::bench;

namespace {

struct View {
  const char* name;
  int source;      // SelectSource
  int calcmode;    // Calcmode on PARAP1
  bool threeSides; // P3SIDESVIEW open
  double budget;   // share of the ceiling
};

const View kViews[] = {
    {"SOURCE R/G/B (strip chart)", 0, 0, false, 0.95},
    {"SOURCE X/Y (cursor)", 1, 0, false, 0.95},
    {"SOURCE INT (strip chart)", 2, 0, false, 0.95},
    {"SOURCE X/Y INT (teach graphs)", 3, 0, false, 0.95},
    {"CALCMODE 2, three-sides view", 0, 2, true, 0.90},
};

struct Figures {
  int frames = 0;
  double rate = 0, exchangeMs = 0, ceiling = 0, share = 0, shareOfBare = 0, cpu = 0;
  double workMedianMs = 0, workP99Ms = 0, beyondPauseMs = 0;
};

double Now(const QElapsedTimer& clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e9; }

// One GO run of `seconds`, with the probes of the loop recording every pass; `grab` runs once,
// inside the loop, shortly before the end.
Figures RunGo(Application& app, double seconds, double barePauseMs,
              const std::function<void()>& grab) {
  AppContext& ctx = app.context();
  Acquisition& acq = app.acquisition();
  QElapsedTimer clock;
  clock.start();
  std::vector<double> requestAt, answerAt, cpuAtRequest, cpuAtAnswer;
  requestAt.reserve(100000), answerAt.reserve(100000), cpuAtRequest.reserve(100000), cpuAtAnswer.reserve(100000);
  acq.onRequest = [&] {
    requestAt.push_back(Now(clock));
    cpuAtRequest.push_back(ThreadCpuSeconds());
  };
  acq.onAnswer = [&] {
    answerAt.push_back(Now(clock));
    cpuAtAnswer.push_back(ThreadCpuSeconds());
  };
  QTimer::singleShot(static_cast<int>(seconds * 1000), [&ctx] { ctx.AcquisitionRunning = 0; });
  if (grab) QTimer::singleShot(static_cast<int>(seconds * 900), grab);
  const double cpu0 = ProcessCpuSeconds();
  const double wall0 = Now(clock);
  acq.Go();
  const double wall = Now(clock) - wall0;
  const double cpu = ProcessCpuSeconds() - cpu0;
  acq.onRequest = nullptr;
  acq.onAnswer = nullptr;

  Figures f;
  const size_t n = requestAt.size();
  if (n < 3 || answerAt.size() != n) return f;
  std::vector<double> exchange, work, beyond;
  for (size_t i = 0; i < n; ++i) exchange.push_back(answerAt[i] - requestAt[i]);
  for (size_t i = 0; i + 1 < n; ++i) {
    work.push_back((cpuAtRequest[i + 1] - cpuAtAnswer[i]) * 1e3);
    beyond.push_back((requestAt[i + 1] - answerAt[i]) * 1e3 - Acquisition::kPassPauseMs);
  }
  f.frames = static_cast<int>(n);
  f.rate = static_cast<double>(n - 1) / (requestAt[n - 1] - requestAt[0]);
  f.exchangeMs = Percentile(exchange, 0.5) * 1e3;
  f.ceiling = 1.0 / (Acquisition::kPassPauseMs / 1e3 + f.exchangeMs / 1e3);
  f.share = f.rate / f.ceiling;
  f.shareOfBare = f.rate * (barePauseMs + f.exchangeMs) / 1e3;
  f.cpu = cpu / wall;
  f.workMedianMs = Percentile(work, 0.5);
  f.workP99Ms = Percentile(work, 0.99);
  f.beyondPauseMs = Percentile(beyond, 0.5);
  return f;
}

void SelectView(Application& app, const View& v) {
  ui::Ui& u = app.ui();
  AppContext& ctx = app.context();
  if (u.GetCtrlInt(ctx.p.PARAP1, "Calcmode") != v.calcmode) {
    u.SetCtrlVal(ctx.p.PARAP1, "Calcmode", v.calcmode);
    u.Fire(ctx.p.PARAP1, "Calcmode", ui::Event::Commit);
  }
  u.SetCtrlVal(ctx.p.DATAP, "SelectSource", v.source);
  u.Fire(ctx.p.DATAP, "SelectSource", ui::Event::Commit);
  if (v.threeSides)
    u.DisplayPanel(ctx.p.P3SIDESVIEW);
  else
    u.HidePanel(ctx.p.P3SIDESVIEW);
  // Let the views settle: their first paint is not part of any frame.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct StopFigures {
  int trials = 0, lateRequests = 0;
  double worstEndMs = 0, medianPassMs = 0;
};

// F12 at a random moment of a pass, several times.
StopFigures MeasureStop(Application& app, int trials) {
  AppContext& ctx = app.context();
  Acquisition& acq = app.acquisition();
  QWidget* mainWindow = app.ui().PanelWidget(ctx.p.MAINP);
  mainWindow->activateWindow();
  if (!QTest::qWaitForWindowActive(mainWindow)) std::fprintf(stderr, "main window not active: F12 may not arrive\n");
  QWidget* focus = app.ui().Ctrl(ctx.p.PARAP1, "EditGain").body();
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> offsetMs(0, 11);
  StopFigures s;
  std::vector<double> passes;
  for (int t = 0; t < trials; ++t) {
    QElapsedTimer clock;
    clock.start();
    int requests = 0, requestsAtKey = -1;
    double lastRequest = 0, keyAt = 0;
    acq.onRequest = [&] {
      const double now = Now(clock);
      if (requests > 0) passes.push_back((now - lastRequest) * 1e3);
      lastRequest = now;
      if (++requests != 10) return;
      // Somewhere in this pass: during the exchange, the frame's steps or the pause.
      QTimer::singleShot(offsetMs(rng), Qt::PreciseTimer, [&] {
        keyAt = Now(clock);
        requestsAtKey = requests;
        QTest::keyClick(focus, Qt::Key_F12);
      });
    };
    acq.Go();
    const double endAt = Now(clock);
    acq.onRequest = nullptr;
    if (requestsAtKey < 0) continue;
    ++s.trials;
    s.lateRequests += requests - requestsAtKey;
    s.worstEndMs = std::max(s.worstEndMs, (endAt - keyAt) * 1e3);
  }
  s.medianPassMs = Percentile(passes, 0.5);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  OffscreenUnlessSet();
  QApplication qapp(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const double seconds = args.size() > 1 && !args[1].startsWith("--") ? std::max(0.5, args[1].toDouble()) : 5.0;
  const QString grabDir = GrabDir(args);

  Sim sim;
  Application app;
  ui::ScriptedPopups popups;
  if (!StartSimAndConnect(sim, {}, app, popups)) return 1;
  AppContext& ctx = app.context();
  SensorLink& link = ctx.session.link;
  app.transfer().GetParameters();  // the simulator's teach table, so the graphs have rows
  if (ctx.session.link.LinkOk != 1) {
    std::fprintf(stderr, "reading the parameters failed\n");
    return 1;
  }

  // What a bare 10 ms pause takes on this machine now: a loaded machine wakes late, and no
  // loop can beat that.
  std::vector<double> pauses;
  for (int i = 0; i < 100; ++i) {
    QElapsedTimer t;
    t.start();
    link.Pause(Acquisition::kPassPauseMs);
    pauses.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
  }
  const double pauseMs = Percentile(pauses, 0.5);
  std::printf("a bare 10 ms pause takes %.3f ms (median of 100) on this machine now\n", pauseMs);
  std::printf("GO against tavolux-sim over loopback TCP, %.1f s per view\n", seconds);
  std::printf("%-31s %7s %7s %8s %7s %7s %6s %8s %8s %8s\n", "", "frames", "fr/s", "ceiling", "share",
              "/bare", "CPU", "work med", "work p99", "+pause");
  bool ok = true;
  for (const View& v : kViews) {
    SelectView(app, v);
    std::function<void()> grab;
    if (!grabDir.isEmpty()) {
      const QString stem = QStringLiteral("%1/go_view%2").arg(grabDir).arg(&v - kViews);
      grab = [&app, &ctx, &v, stem] {
        QCoreApplication::processEvents();
        app.ui().PanelWidget(ctx.p.MAINP)->grab().save(stem + ".png");
        if (v.threeSides) app.ui().PanelWidget(ctx.p.P3SIDESVIEW)->grab().save(stem + "_3sides.png");
      };
    }
    const Figures f = RunGo(app, seconds, pauseMs, grab);
    if (f.frames == 0) {
      std::fprintf(stderr, "%s: the loop did not run (%s)\n", v.name,
                   qPrintable(app.ui().GetCtrlString(ctx.p.DATAP, "DispStatus")));
      return 1;
    }
    const bool cpuBudget = v.source == 0 && v.calcmode == 0;
    const bool pass = f.share >= v.budget && f.workP99Ms < 2.0 && (!cpuBudget || f.cpu < 0.15);
    ok = ok && pass;
    std::printf("%-31s %7d %7.1f %8.1f %6.1f%% %6.1f%% %5.1f%% %6.3fms %6.3fms %6.3fms %s\n", v.name,
                f.frames, f.rate, f.ceiling, 100 * f.share, 100 * f.shareOfBare, 100 * f.cpu, f.workMedianMs, f.workP99Ms,
                f.beyondPauseMs, pass ? "" : "OVER BUDGET");
  }
  std::printf("(ceiling = 1 / (10 ms + median exchange); share budget 95 %%, 90 %% with the three-sides "
              "view; /bare = share of 1 / (bare pause + median exchange); CPU of the whole program, budget 15 %% with the R/G/B strip chart; work = UI-thread "
              "processor time from answer to next request, p99 budget 2 ms; +pause = median wall time "
              "from answer to next request beyond the 10 ms pause)\n");

  SelectView(app, kViews[0]);
  const StopFigures s = MeasureStop(app, 20);
  const bool stopOk = s.trials > 0 && s.lateRequests == 0 && s.worstEndMs <= s.medianPassMs + 1.0;
  ok = ok && stopOk;
  std::printf("\nF12 at random moments of a pass, %d times: %d requests after the key; key to loop end at "
              "most %.2f ms, one pass %.2f ms %s\n",
              s.trials, s.lateRequests, s.worstEndMs, s.medianPassMs, stopOk ? "" : "OVER BUDGET");
  link.DisconnectTcpServer();
  return ok ? 0 : 2;
}
