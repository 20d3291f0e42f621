// The two teach assistants against tavolux-sim over loopback TCP.
//
//   bench_teach_assist [go-seconds] [--grab DIR]   (default 5; tavolux-sim from beside it)
//
// --grab DIR saves the main window with the mean-value panel after its captures, with the
// recorded-value panel after the full trace, and with the table-attributes panel, as PNG.
//
// 1. GO with the live-data panel shown, then GO started by TEACH MEAN VALUES with the mean-value
//    panel shown while 100 frames are captured: frames per second of each against the ceiling
//    that the 10 ms pause and the measured exchange allow (budget: the panel's rate at least
//    95 % of the ceiling).
// 2. The recorded-value teach: the rate of its loop over the first 1000 points and over the
//    last 1000 of 60000 (budget: last at least 90 % of first). Points 1000 to 59000 are recorded
//    by the same per-frame step from the simulator's answers without the 10 ms pause, so the
//    run takes a minute instead of ten.
// 3. One cursor release at 60000 points: the search and the redraw of the three graphs (budget
//    under 50 ms), and the program's resident memory after the full trace against before START
//    (budget under 30 MB more).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <qcustomplot.h>
#include <unistd.h>
#include <vector>

#include "gui/application.h"
#include "bench_app.h"
#include "bench_support.h"
#include "gui/shell.h"
#include "core/protocol/frame_codec.h"
#include "core/link/sensor_link.h"
#include "gui/acquisition.h"
#include "gui/parameter_panels.h"
#include "gui/parameter_transfer.h"
#include "gui/table_attributes.h"
#include "gui/teach_assistants.h"
#include "ui/control.h"
#include "ui/plot_widget.h"

using namespace tavolux;
using namespace tavolux::bench;

namespace {

double ResidentMb() {
  QFile f(QStringLiteral("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = f.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

struct Rate {
  int frames = 0;
  double perSecond = 0, ceiling = 0;
};

// Requests per second of a loop started by `start`, with the ceiling from its median exchange.
Rate MeasureLoop(Acquisition& acq, const std::function<void()>& start) {
  QElapsedTimer clock;
  clock.start();
  std::vector<double> requestAt, exchange;
  double sent = 0;
  acq.onRequest = [&] {
    sent = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    requestAt.push_back(sent);
  };
  acq.onAnswer = [&] { exchange.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e9 - sent); };
  start();
  acq.onRequest = nullptr;
  acq.onAnswer = nullptr;
  Rate r;
  const size_t n = requestAt.size();
  if (n < 3) return r;
  r.frames = static_cast<int>(n);
  r.perSecond = static_cast<double>(n - 1) / (requestAt[n - 1] - requestAt[0]);
  r.ceiling = 1.0 / (Acquisition::kPassPauseMs / 1e3 + Percentile(exchange, 0.5));
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  OffscreenUnlessSet();
  QApplication qapp(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const double seconds = args.size() > 1 && !args[1].startsWith("--") ? std::max(1.0, args[1].toDouble()) : 5.0;
  const QString grabDir = GrabDir(args);

  // A short production-line slot: the parts change every few hundred frames, so the dots
  // spread over the graphs as they would on a real line.
  Sim sim;
  Application app;
  ui::ScriptedPopups popups;
  if (!StartSimAndConnect(sim, {"--cycle-ms", "400"}, app, popups)) return 1;
  AppContext& ctx = app.context();
  ui::Ui& u = app.ui();
  auto grab = [&](const char* name) {
    if (grabDir.isEmpty()) return;
    ui::FlushPendingReplots();
    QCoreApplication::processEvents();
    u.PanelWidget(ctx.p.MAINP)->grab().save(grabDir + "/" + name + ".png");
  };
  app.tableAttributes().ApplyRowColors();  // as the start-up does, for the grab of TAP
  SensorLink& link = ctx.session.link;
  app.transfer().GetParameters();
  Acquisition& acq = app.acquisition();
  TeachAssistants& ta = app.assistants();
  bool ok = true;

  // --- 1. GO with the mean-value panel shown ----------------------------------------------------
  app.shell().ShowViewPanel(1);
  QTimer::singleShot(static_cast<int>(seconds * 1000), [&ctx] { ctx.AcquisitionRunning = 0; });
  const Rate live = MeasureLoop(acq, [&] { acq.Go(); });

  QTimer captures;
  int captured = 0;
  QObject::connect(&captures, &QTimer::timeout, [&] {
    u.Fire(ctx.p.TEACHP1, "ButtonTP1Capture", ui::Event::Commit);
    if (++captured == 100) captures.stop();
  });
  captures.start(static_cast<int>(seconds * 1000 / 110));
  QTimer::singleShot(static_cast<int>(seconds * 1000), [&ctx] { ctx.AcquisitionRunning = 0; });
  const Rate teach = MeasureLoop(acq, [&] { u.Fire(ctx.p.DATAP, "ButtonTeachMeanVal", ui::Event::Commit); });
  grab("teachp1");
  const double share = teach.ceiling > 0 ? teach.perSecond / live.ceiling : 0;
  const bool goOk = share >= 0.95 && captured == 100;
  ok = ok && goOk;
  std::printf("GO against tavolux-sim over loopback TCP, %.1f s each\n", seconds);
  std::printf("%-34s %7s %7s %8s\n", "", "frames", "fr/s", "ceiling");
  std::printf("%-34s %7d %7.1f %8.1f\n", "live-data panel", live.frames, live.perSecond, live.ceiling);
  std::printf("%-34s %7d %7.1f %8.1f  %5.1f %% of the live ceiling, %d captures %s\n",
              "mean-value panel, 100 captures", teach.frames, teach.perSecond, teach.ceiling, 100 * share,
              captured, goOk ? "" : "OVER BUDGET");

  // --- 2. recorded-value teach: first and last 1000 of 60000 -----------------------------------
  u.Fire(ctx.p.DATAP, "ButtonTeachRecVal", ui::Event::Commit);
  QCoreApplication::processEvents();
  const double rssBefore = ResidentMb();
  auto counter = [&] { return u.GetCtrlInt(ctx.p.TEACHP2, "DispTP2Counter"); };
  auto recordUntil = [&](int target) {
    QElapsedTimer clock;
    int startCount = -1;
    acq.onRequest = [&] {
      if (startCount < 0) {
        startCount = counter();
        clock.start();
      }
      if (counter() >= target) ctx.AcquisitionRunning = 0;
    };
    u.Fire(ctx.p.TEACHP2, "ButtonTP2Start", ui::Event::Commit);
    acq.onRequest = nullptr;
    return (counter() - startCount) / (static_cast<double>(clock.nsecsElapsed()) / 1e9);
  };
  const double firstRate = recordUntil(1000);
  const int firstCount = counter();

  // The middle of the trace: the same exchange and per-frame step, without the pause.
  QElapsedTimer fill;
  fill.start();
  while (counter() < 59000) {
    link.BuildFrame(kCmdLiveData, 0, 0, 0);
    link.ExchangeFrame();
    if (link.BytesMissing != 0) {
      std::fprintf(stderr, "the simulator stopped answering at point %d\n", counter());
      return 1;
    }
    acq.TakeLiveFrame();
    ta.RecordTracePoint();
    QCoreApplication::processEvents();
  }
  const double fillSeconds = static_cast<double>(fill.nsecsElapsed()) / 1e9;
  const double lastRate = recordUntil(60000 + 1);  // the loop ends itself at 60000
  const int finalCount = counter();
  QCoreApplication::processEvents();
  const double rssAfter = ResidentMb();
  const double rateShare = firstRate > 0 ? lastRate / firstRate : 0;
  const bool recordOk = rateShare >= 0.9 && finalCount == 60000;
  ok = ok && recordOk;
  std::printf("\nRecorded-value teach: points 0-%d at %.1f points/s, 59000-%d at %.1f points/s: %.1f %% %s\n",
              firstCount, firstRate, finalCount, lastRate, 100 * rateShare, recordOk ? "" : "OVER BUDGET");
  std::printf("(points %d-59000 recorded without the pause in %.1f s)\n", firstCount, fillSeconds);

  // --- 3. a cursor release at 60000 points, and memory ------------------------------------------
  QWidget* graph = u.Ctrl(ctx.p.TEACHP2, "GraphXYTP2").body();
  auto* plot = static_cast<QCustomPlot*>(graph);
  plot->replot();
  std::vector<double> releases;
  for (int i = 0; i < 10; ++i) {
    double cx = 0, cy = 0;
    u.GetGraphCursor(ctx.p.TEACHP2, "GraphXYTP2", 1, &cx, &cy);
    const QPoint from(static_cast<int>(plot->xAxis->coordToPixel(cx)), static_cast<int>(plot->yAxis->coordToPixel(cy)));
    const QPoint to = plot->axisRect()->rect().topLeft() + QPoint(20 + 35 * i, 15 + 25 * i);
    QTest::mousePress(graph, Qt::LeftButton, {}, from);
    QTest::mouseMove(graph, to);
    QElapsedTimer t;
    t.start();
    QTest::mouseRelease(graph, Qt::LeftButton, {}, to);
    ui::FlushPendingReplots();
    releases.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
  }
  grab("teachp2");
  app.shell().ShowSettingsPanel(7);
  grab("tap");
  const double worstRelease = *std::max_element(releases.begin(), releases.end());
  const bool cursorOk = worstRelease < 50;
  const bool memoryOk = rssAfter - rssBefore < 30;
  ok = ok && cursorOk && memoryOk;
  std::printf("\nCursor release at %d points (search and redraw of the three graphs), 10 times: median %.2f ms, "
              "slowest %.2f ms %s\n",
              counter(), Percentile(releases, 0.5), worstRelease, cursorOk ? "" : "OVER BUDGET");
  std::printf("Resident memory: %.1f MB before START, %.1f MB after 60000 points: %+.1f MB %s\n", rssBefore,
              rssAfter, rssAfter - rssBefore, memoryOk ? "" : "OVER BUDGET");
  link.DisconnectTcpServer();
  return ok ? 0 : 2;
}
