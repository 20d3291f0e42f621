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
#include <vector>

#include "app/application.h"
#include "app/shell.h"
#include "live/signal_history.h"
#include "tools/demo_line.h"
#include "ui/ui.h"

namespace {

constexpr int kPauseMs = 10;

double CpuSeconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double Percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * (v.size() - 1) + 0.5));
  return v[i];
}

void Pause(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

struct View {
  const char* name;
  uint16_t calcmode;
  int source;
  bool threeSides;
  double minShare;
};

}  // namespace

int main(int argc, char** argv) {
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
      {"R/G/B strip", 0, 0, false, 0.95}, {"X/Y cursor", 0, 1, false, 0.95},
      {"INT strip", 0, 2, false, 0.95},   {"X/Y INT teach", 0, 3, false, 0.95},
      {"X/Y/INT teach + 3 sides", 2, 3, true, 0.90},
  };
  std::mt19937 rng(11);
  bool ok = true;
  int frame = 0;
  std::printf("%-26s %10s %10s %10s %10s %8s %8s\n", "view", "work med", "work p99", "extra med",
              "extra p99", "rate", "cpu");
  for (const View& v : views) {
    tavolux::demo::TeachDemoTable(ctx, v.calcmode);
    u.SetCtrlVal(ctx.p.DATAP, "SelectSource", v.source);
    ctx.history->ApplySignalSource();
    if (v.threeSides)
      u.DisplayPanel(ctx.p.P3SIDESVIEW);
    else
      u.HidePanel(ctx.p.P3SIDESVIEW);
    std::vector<double> work, extra;
    work.reserve(passes);
    extra.reserve(passes);
    QElapsedTimer wall, clock;
    double cpu0 = 0;
    for (int i = -50; i < passes; ++i) {  // 50 passes to settle
      if (i == 0) {
        wall.start();
        cpu0 = CpuSeconds();
      }
      clock.start();
      tavolux::demo::DemoFrame(ctx, frame++, rng);
      const qint64 t0 = clock.nsecsElapsed();
      ctx.history->UpdateSignalHistory();
      ctx.history->PlotSignalGraphs();
      const qint64 t1 = clock.nsecsElapsed();
      ui::Ui::ProcessSystemEvents();
      Pause(kPauseMs);
      const qint64 t2 = clock.nsecsElapsed();
      if (i >= 0) {
        work.push_back((t1 - t0) / 1e3);
        extra.push_back((t2 - kPauseMs * 1000000LL) / 1e3);
      }
    }
    const double seconds = wall.nsecsElapsed() / 1e9;
    const double cpu = (CpuSeconds() - cpu0) / seconds;
    const double share = passes * kPauseMs / 1000.0 / seconds;
    const double p99 = Percentile(work, 0.99);
    std::printf("%-26s %8.1fus %8.1fus %8.1fus %8.1fus %7.1f%% %7.1f%%\n", v.name, Percentile(work, 0.5), p99,
                Percentile(extra, 0.5), Percentile(extra, 0.99), 100 * share, 100 * cpu);
    ok = ok && share >= v.minShare && p99 < 2000.0;
  }
  std::printf("work: the two per-frame steps of the views; extra: a pass beyond its %d ms pause "
              "(demo frame, event processing, redraws); rate: frames per second as a share of "
              "1000 / %d; cpu: processor time as a share of one core\n",
              kPauseMs, kPauseMs);
  return ok ? 0 : 2;
}
