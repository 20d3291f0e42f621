// CALCULATE CALIBRATION FACTORS against tavolux-sim over loopback TCP, from the first request
// of the measurement to the start of the final GO loop.
//
//   bench_calibration [runs] [--grab DIR]   (default 3; tavolux-sim from beside it)
//
// For each run: the whole calculation, its parts (the 100-frame measurement, the factors and the
// table), and the wall and processor time of the whole program during each of the two 0.5 s
// settling waits, which must not spin (budget: under 1 % of one core). The whole is set against
// what the pacing allows: 100 passes of the 10 ms pause plus the measured exchange, the two waits,
// the 0.2 s table pause and 21 more exchanges (budget 90 %).
// --grab DIR saves CALIBP1 halfway through the measurement and CALIBP2 after a GET as PNG.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>
#include <cstdio>
#include <vector>

#include "gui/application.h"
#include "bench_app.h"
#include "bench_support.h"
#include "gui/white_light.h"
#include "gui/shell.h"
#include "core/link/sensor_link.h"
#include "gui/acquisition.h"
#include "gui/parameter_panels.h"

using namespace tavolux;
using namespace tavolux::bench;
using Stage = WhiteLightCalibration::Stage;

namespace {

struct Run {
  double totalS = 0, measureS = 0, tableS = 0;
  double waitWallS[2] = {0, 0}, waitCpuS[2] = {0, 0};
};

double Now(const QElapsedTimer& clock) { return static_cast<double>(clock.nsecsElapsed()) / 1e9; }

// The median of single live-data exchanges, for the ceiling.
double MedianExchangeS(SensorLink& link) {
  std::vector<double> t;
  QElapsedTimer clock;
  for (int i = 0; i < 200; ++i) {
    link.BuildFrame(5, 0, 0, 0);
    clock.start();
    link.ExchangeFrame();
    t.push_back(Now(clock));
  }
  return Percentile(t, 0.5);
}

}  // namespace

int main(int argc, char** argv) {
  OffscreenUnlessSet();
  QApplication qapp(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const int runs = args.size() > 1 && !args[1].startsWith("--") ? std::max(1, args[1].toInt()) : 3;
  const QString grabDir = GrabDir(args);

  Sim sim;
  Application app;
  ui::ScriptedPopups popups;
  if (!StartSimAndConnect(sim, {"--target", "white"}, app, popups)) return 1;
  AppContext& ctx = app.context();
  ui::Ui& u = app.ui();
  SensorLink& link = ctx.session.link;
  app.shell().ShowSettingsPanel(6);
  u.SetCtrlVal(ctx.p.CALIBP1, "EditMaxDelta", 1000);  // the simulator's white is not yet balanced
  const double exchangeS = MedianExchangeS(link);
  const double ceilingS = 100 * (Acquisition::kPassPauseMs / 1e3 + exchangeS) +
                          2 * WhiteLightCalibration::kSettleMs / 1e3 +
                          WhiteLightCalibration::kTablePauseMs / 1e3 + 21 * exchangeS;

  WhiteLightCalibration& cal = app.calibration();
  std::printf("CALCULATE against tavolux-sim over loopback TCP, %d runs (median exchange %.3f ms)\n", runs,
              exchangeS * 1e3);
  std::printf("%4s %9s %9s %9s %9s %9s %7s %11s %11s\n", "run", "total", "ideal", "share", "measure", "pass",
              "table", "wait 1 CPU", "wait 2 CPU");
  bool ok = true;
  for (int r = 0; r < runs; ++r) {
    Run run;
    QElapsedTimer clock;
    clock.start();
    double at[6] = {}, cpu[6] = {};
    cal.onStage = [&](Stage s) {
      at[static_cast<int>(s)] = Now(clock);
      cpu[static_cast<int>(s)] = ProcessCpuSeconds();
    };
    std::vector<double> passAt;
    cal.onPass = [&](int i) {
      passAt.push_back(Now(clock));
      if (i != 49 || grabDir.isEmpty() || r != 0) return;
      u.PanelWidget(ctx.p.CALIBP1)->grab().save(grabDir + "/CALIBP1_measuring.png");
      u.PanelWidget(ctx.p.MAINP)->grab().save(grabDir + "/MAINP_calibrating.png");
    };
    // The final GO loop: one pass, then STOP.
    app.acquisition().onRequest = [&ctx] { ctx.AcquisitionRunning = 0; };
    popups.confirmAnswers = {true, true};
    popups.shown.clear();
    u.Fire(ctx.p.CALIBP1, "ButtonCalcCF", ui::Event::Commit);
    app.acquisition().onRequest = nullptr;
    cal.onStage = nullptr;
    cal.onPass = nullptr;
    if (popups.LastTitle() != "CALIBRATION PASSED!" || ctx.session.link.LinkOk != 1) {
      std::fprintf(stderr, "run %d: the calibration did not pass (%s)\n", r, qPrintable(popups.LastText()));
      return 1;
    }
    auto s = [](Stage st) { return static_cast<int>(st); };
    run.totalS = at[s(Stage::Go)] - at[s(Stage::Measuring)];
    run.measureS = at[s(Stage::FirstSettle)] - at[s(Stage::Measuring)];
    run.tableS = at[s(Stage::SecondSettle)] - at[s(Stage::FirstSettleDone)];
    const Stage starts[2] = {Stage::FirstSettle, Stage::SecondSettle};
    const Stage ends[2] = {Stage::FirstSettleDone, Stage::SecondSettleDone};
    for (int w = 0; w < 2; ++w) {
      run.waitWallS[w] = at[s(ends[w])] - at[s(starts[w])];
      run.waitCpuS[w] = cpu[s(ends[w])] - cpu[s(starts[w])];
    }
    std::vector<double> passes;
    for (size_t i = 1; i < passAt.size(); ++i) passes.push_back((passAt[i] - passAt[i - 1]) * 1e3);
    const double share = ceilingS / run.totalS;
    const double cpuShare[2] = {run.waitCpuS[0] / run.waitWallS[0], run.waitCpuS[1] / run.waitWallS[1]};
    const bool pass = share >= 0.90 && cpuShare[0] < 0.01 && cpuShare[1] < 0.01;
    ok = ok && pass;
    std::printf("%4d %7.3f s %7.3f s %8.1f%% %7.3f s %6.2f ms %5.3f s %5.2f ms %4.2f%% %5.2f ms %4.2f%% %s\n",
                r + 1, run.totalS, ceilingS, 100 * share, run.measureS, Percentile(passes, 0.5), run.tableS, run.waitCpuS[0] * 1e3,
                100 * cpuShare[0], run.waitCpuS[1] * 1e3, 100 * cpuShare[1], pass ? "" : "OVER BUDGET");
  }
  std::printf("(total = first request to the final GO loop; ideal = 100 x (10 ms + exchange) + 2 x 0.5 s + "
              "0.2 s + 21 exchanges, share budget 90 %%; pass = median of one measurement pass; table = the factors' acknowledgement excluded, from "
              "the end of the first wait to the start of the second; wait CPU = processor time of the whole "
              "program during each 0.5 s wait and its share of the wait, budget 1 %%)\n");

  if (!grabDir.isEmpty()) {
    app.shell().ShowSettingsPanel(8);
    popups.confirmAnswers = {true};
    u.Fire(ctx.p.CALIBP2, "ButtonCalcOffset", ui::Event::Commit);
    u.Fire(ctx.p.CALIBP2, "ButtonGetOffset", ui::Event::Commit);
    QCoreApplication::processEvents();
    u.PanelWidget(ctx.p.CALIBP2)->grab().save(grabDir + "/CALIBP2.png");
  }
  link.DisconnectTcpServer();
  return ok ? 0 : 2;
}
