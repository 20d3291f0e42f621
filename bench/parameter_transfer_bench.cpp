// SEND and GET of all parameters to and from RAM against tavolux-sim over loopback TCP.
// Prints the median, fastest and slowest of N runs of each; the budget is 100 ms each.
//
//   bench_parameter_transfer [runs]      (default 30; tavolux-sim is taken from beside it)
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "gui/application.h"
#include "bench_app.h"
#include "bench_support.h"
#include "core/link/sensor_link.h"
#include "gui/parameter_panels.h"
#include "gui/parameter_transfer.h"

using namespace tavolux;
using namespace tavolux::bench;

namespace {

struct Figures {
  double median, fastest, slowest;
};

Figures Summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  const size_t n = ms.size();
  const double median = n % 2 ? ms[n / 2] : (ms[n / 2 - 1] + ms[n / 2]) / 2;
  return {median, ms.front(), ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
  OffscreenUnlessSet();
  QApplication qapp(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
  Sim sim;
  Application app;
  ui::ScriptedPopups popups;  // a failure must not wait for a click
  if (!StartSimAndConnect(sim, {"--noise", "0"}, app, popups)) return 1;
  AppContext& ctx = app.context();
  SensorLink& link = ctx.session.link;

  std::vector<double> send, get;
  QElapsedTimer t;
  for (int i = 0; i < runs; ++i) {
    t.start();
    app.transfer().SendParameters();
    send.push_back(t.nsecsElapsed() / 1e6);
    const bool sendOk = ctx.session.link.LinkOk == 1;
    t.start();
    app.transfer().GetParameters();
    get.push_back(t.nsecsElapsed() / 1e6);
    if (!sendOk || ctx.session.link.LinkOk != 1) {
      std::fprintf(stderr, "run %d failed (time-out)\n", i + 1);
      return 1;
    }
  }
  link.DisconnectTcpServer();

  const Figures s = Summarise(send), g = Summarise(get);
  std::printf("parameter transfer over loopback TCP, %d runs (budget 100 ms each)\n", runs);
  std::printf("%-22s %9s %9s %9s\n", "", "median", "fastest", "slowest");
  std::printf("%-22s %6.1f ms %6.1f ms %6.1f ms\n", "SEND to RAM (33 fr.)", s.median, s.fastest, s.slowest);
  std::printf("%-22s %6.1f ms %6.1f ms %6.1f ms\n", "GET from RAM (33 fr.)", g.median, g.fastest, g.slowest);
  return s.median <= 100.0 && g.median <= 100.0 ? 0 : 2;
}
