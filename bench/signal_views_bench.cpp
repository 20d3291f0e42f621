// The display work of the signal views in a GO-like loop without a sensor: per pass the two
// per-frame steps of the views (history update and plotting), one round of event processing and
// the 10 ms pause as a timer wait, in which the paced redraws of the graphs happen. For each
// SOURCE view (and the three-sides window open in CALCMODE 2) it prints the per-frame cost of
// the two steps, what a pass took beyond its pause, the frame rate as a share of what the pause
// allows, and the processor time as a share of one core.
//   bench_signal_views [passes]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <random>
#include <sys/resource.h>
#include <time.h>
#include <vector>

#include "gui/application.h"
#include "bench_support.h"
#include "gui/shell.h"
#include "gui/signal_history.h"
#include "tools/demo_line.h"
#include "ui/control.h"
#include "ui/graph_state.h"
#include "ui/plot_widget.h"
#include "ui/ui.h"

using namespace tavolux::bench;

namespace {

constexpr int kPauseMs = 10;

double CpuSeconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Processor time of this thread: what a pass costs, whatever else the machine is doing.
qint64 ThreadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

void Pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

struct View {
  const char* name;
  uint16_t calcmode;
  int source;  // -1: no frame at all, the pause alone; -2: the displays of the frame, no views
  bool threeSides;
  double minShare;  // of the pause-only rate
};

}  // namespace

int main(int argc, char** argv) {
  OffscreenUnlessSet();
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  const int passes = argc > 1 ? std::max(50, atoi(argv[1])) : 500;

  QTemporaryDir settings;
  QFile map(settings.filePath("SerialPorts.cfg"));
  if (map.open(QIODevice::WriteOnly)) map.write("/dev/tavolux-no-such-port\n");
  map.close();
  tavolux::Application program;
  program.SetProjectDir(settings.path());
  if (!program.LoadPanels(QCoreApplication::applicationDirPath() + QDir::separator() +
                          tavolux::Application::PanelFileName()))
    return 1;
  program.InitApplication();
  auto& ctx = program.context();
  ui::Ui& u = program.ui();
  program.shell().ShowViewPanel(1);
  QApplication::processEvents();

  const View views[] = {
      {"pause only", 0, -1, false, 0},
      {"displays, no views", 0, -2, false, 0},
      {"R/G/B strip", 0, 0, false, 0.95}, {"X/Y cursor", 0, 1, false, 0.95},
      {"INT strip", 0, 2, false, 0.95},   {"X/Y INT teach", 0, 3, false, 0.95},
      {"X/Y/INT teach + 3 sides", 2, 3, true, 0.90},
  };
  std::mt19937 rng(11);
  bool ok = true;
  int frame = 0;
  std::printf("%-26s %10s %10s %10s %10s %8s %8s %8s\n", "view", "work med", "work p99", "pass cpu",
              "cpu p99", "rate", "of base", "cpu");
  double baseShare = 1;
  for (const View& v : views) {
    tavolux::demo::TeachDemoTable(program, v.calcmode);
    u.SetCtrlVal(ctx.p.DATAP, "SelectSource", std::max(v.source, 0));
    program.history().ApplySignalSource();
    if (v.threeSides)
      u.DisplayPanel(ctx.p.P3SIDESVIEW);
    else
      u.HidePanel(ctx.p.P3SIDESVIEW);
    std::vector<double> work, passCpu;
    work.reserve(passes);
    passCpu.reserve(passes);
    QElapsedTimer wall, clock;
    double cpu0 = 0;
    for (int i = -50; i < passes; ++i) {  // 50 passes to settle
      if (i == 0) {
        wall.start();
        cpu0 = CpuSeconds();
      }
      const qint64 c0 = ThreadCpuNs();
      clock.start();
      if (v.source != -1) tavolux::demo::DemoFrame(ctx, frame++, rng);
      const qint64 t0 = clock.nsecsElapsed();
      if (v.source >= 0) {
        program.history().UpdateSignalHistory();
        program.history().PlotSignalGraphs();
      }
      const qint64 t1 = clock.nsecsElapsed();
      ui::Ui::ProcessSystemEvents();
      Pause(kPauseMs);
      if (i >= 0) {
        work.push_back((t1 - t0) / 1e3);
        passCpu.push_back((ThreadCpuNs() - c0) / 1e3);
      }
    }
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double cpu = (CpuSeconds() - cpu0) / seconds;
    const double share = passes * kPauseMs / 1000.0 / seconds;
    if (v.source == -1) baseShare = share;
    const double p99 = Percentile(work, 0.99);
    std::printf("%-26s %8.1fus %8.1fus %8.1fus %8.1fus %7.1f%% %7.1f%% %7.1f%%\n", v.name,
                Percentile(work, 0.5), p99, Percentile(passCpu, 0.5), Percentile(passCpu, 0.99),
                100 * share, 100 * share / baseShare, 100 * cpu);
    ok = ok && share / baseShare >= v.minShare && p99 < 2000.0;
  }
  std::printf("work: the two per-frame steps of the views (wall time); pass cpu: processor time of "
              "a whole pass (demo frame, steps, event processing, paced redraws); rate: passes per "
              "second as a share of 1000 / %d, and of the pause-only rate; cpu: processor time of "
              "the process as a share of one core\n",
              kPauseMs);

  // What one redraw of each graph costs: the plot into its buffers, the cursor layer alone, and
  // the paint of the buffers into the window.
  std::printf("\n%-18s %10s %10s %10s\n", "graph", "replot", "cursors", "paint");
  u.SetCtrlVal(ctx.p.DATAP, "SelectSource", 0);
  program.history().ApplySignalSource();
  struct Graph {
    int panel;
    const char* name;
  } const graphs[] = {{ctx.p.DATAP, "GraphRgbStrip"}, {ctx.p.DATAP, "GraphXYCursor"},
                      {ctx.p.DATAP, "GraphXYTeach"}, {ctx.p.P3SIDESVIEW, "Graph3SidesXY"},
                      {ctx.p.P3SIDESVIEW, "Graph3SidesStrip"}};
  for (const Graph& g : graphs) {
    auto* plot = dynamic_cast<ui::PlotWidget*>(u.Ctrl(g.panel, g.name).graph()->plot);
    if (!plot) continue;
    u.SetCtrlAttribute(g.panel, g.name, ui::Attr::Visible, true);
    std::vector<double> full, cursors, paint;
    QElapsedTimer t;
    for (int i = 0; i < 60; ++i) {
      t.start();
      plot->replot(QCustomPlot::rpQueuedRefresh);
      full.push_back(t.nsecsElapsed() / 1e3);
      t.start();
      plot->cursorLayer()->replot();
      cursors.push_back(t.nsecsElapsed() / 1e3);
      t.start();
      plot->repaint();
      paint.push_back(t.nsecsElapsed() / 1e3);
    }
    // A plot that never had a cursor keeps its overlay in the data buffer: "cursors" would be
    // a whole redraw again.
    const bool ownCursorLayer = plot->cursorLayer()->mode() == QCPLayer::lmBuffered;
    const QString cursorCost = ownCursorLayer ? QString::asprintf("%.0fus", Percentile(cursors, 0.5)) : "-";
    std::printf("%-18s %8.0fus %10s %8.0fus\n", g.name, Percentile(full, 0.5), qPrintable(cursorCost),
                Percentile(paint, 0.5));
  }
  return ok ? 0 : 2;
}
