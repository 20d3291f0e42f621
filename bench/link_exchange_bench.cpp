// One exchange (live-data request and its 36-byte answer) against tavolux-sim, over loopback TCP
// and over a pseudo-terminal, and the processor time that a full answer time-out costs.
//
//   bench_link_exchange [exchanges] [timeout-seconds]     (defaults 1000 and 3.0)
//
// Prints the median, 90th percentile and slowest exchange of each transport, and the processor
// time used during one answer time-out as a share of its wall time (budget: under 5 %).
// tavolux-sim is taken from beside the benchmark.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "gui/application.h"
#include "bench_support.h"
#include "core/model/command_frames.h"
#include "core/link/sensor_link.h"

using namespace tavolux;
using namespace tavolux::bench;

namespace {

// Exchanges `count` live-data frames; the times in milliseconds, empty when one failed.
std::vector<double> Exchanges(SensorLink& link, ParameterBlock& block, int count) {
  std::vector<double> ms;
  QElapsedTimer t;
  for (int i = 0; i < count; ++i) {
    t.start();
    link.BuildFrame(kCmdLiveData, 0, 0, 0);
    link.ExchangeFrame();
    ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    if (link.BytesMissing != 0) return {};
    DecodeLiveFrame(link.RxFrame, block);
  }
  return ms;
}

void Report(const char* what, const std::vector<double>& ms) {
  std::printf("%-28s %8.3f ms %8.3f ms %8.3f ms\n", what, Percentile(ms, 0.5), Percentile(ms, 0.9),
              *std::max_element(ms.begin(), ms.end()));
}

}  // namespace

int main(int argc, char** argv) {
  OffscreenUnlessSet();
  QApplication qapp(argc, argv);
  const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
  const double timeoutS = argc > 2 ? std::max(0.1, atof(argv[2])) : 3.0;
  QTemporaryDir dir;
  const QString link = dir.filePath("ttyBENCH");

  Sim sim;
  Sim silent;  // answers nothing: every wait runs into its time-out
  if (!sim.Start({"--tcp", "127.0.0.1:0", "--pty", link, "--noise", "0", "--seed", "1"}) ||
      !silent.Start({"--tcp", "127.0.0.1:0", "--fault", "noanswer"})) {
    std::fprintf(stderr, "tavolux-sim did not start\n");
    return 1;
  }

  Application app;
  ui::ScriptedPopups popups;
  app.ui().SetPopups(&popups);
  if (!app.LoadPanels(QCoreApplication::applicationDirPath() + QDir::separator() + Application::PanelFileName())) {
    std::fprintf(stderr, "%s\n", qPrintable(app.ui().LastError()));
    return 1;
  }
  QCoreApplication::processEvents();  // the first paint is not part of any exchange
  AppContext& ctx = app.context();
  ctx.paths.SerialPorts = dir.filePath("SerialPorts.cfg");
  ctx.session.link.SerialPortsFile = ctx.paths.SerialPorts;
  SetLinkWordDefaults(ctx.wc.block);
  SensorLink& l = ctx.session.link;
  QFile map(dir.filePath("SerialPorts.cfg"));
  if (!map.open(QIODevice::WriteOnly) || map.write(QFile::encodeName(link) + "\n") < 0) return 1;
  map.close();

  std::printf("one exchange against tavolux-sim, %d exchanges per transport\n", count);
  std::printf("%-28s %11s %11s %11s\n", "", "median", "90 %", "slowest");

  l.Interface = 1;
  l.ServerName = "127.0.0.1";
  l.PortNumber = sim.port;
  l.ConnectTcpServer();
  const std::vector<double> tcp = l.TcpConnected ? Exchanges(l, ctx.wc.block, count) : std::vector<double>{};
  if (tcp.empty()) {
    std::fprintf(stderr, "TCP exchanges failed\n");
    return 1;
  }
  Report("loopback TCP", tcp);
  l.DisconnectTcpServer();

  // A pseudo-terminal has no line speed: this is the cost of the serial path itself. A real line
  // adds 36 + 36 bytes at 10 bits each (6.25 ms at 115200 baud) and any USB latency timer.
  l.Interface = 0;
  l.ComPort = 1;
  l.BaudIndex = 4;
  l.OpenSerialPort();
  const std::vector<double> pty = l.OpenResult == 0 ? Exchanges(l, ctx.wc.block, count) : std::vector<double>{};
  if (pty.empty()) {
    std::fprintf(stderr, "pseudo-terminal exchanges failed: %s\n", qPrintable(l.LinkErrorText));
    return 1;
  }
  Report("pseudo-terminal", pty);
  l.CloseSerialPort();

  // A full answer time-out: the wait must sleep, not poll.
  l.Interface = 1;
  l.PortNumber = silent.port;
  l.ConnectTcpServer();
  l.AnswerTimeoutS = timeoutS;
  QCoreApplication::processEvents();
  QElapsedTimer wall;
  wall.start();
  const double t0 = ThreadCpuSeconds();
  const double p0 = ProcessCpuSeconds();
  l.BuildFrame(kCmdLiveData, 0, 0, 0);
  l.ExchangeFrame();
  const double elapsed = static_cast<double>(wall.nsecsElapsed()) / 1e9;
  const double thread = ThreadCpuSeconds() - t0;
  const double process = ProcessCpuSeconds() - p0;
  const double share = 100.0 * process / elapsed;
  std::printf("\nanswer time-out of %.1f s: waited %.3f s, BytesMissing %d\n", timeoutS, elapsed, l.BytesMissing);
  std::printf("processor time: UI thread %.4f s, whole process %.4f s = %.2f %% of the wait (budget 5 %%)\n",
              thread, process, share);
  l.DisconnectTcpServer();
  return share < 5.0 && l.BytesMissing == kFrameBytes ? 0 : 2;
}
