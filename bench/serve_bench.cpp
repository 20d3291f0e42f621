// bench_serve N SECONDS: N simulators, a mosquitto of its own and one `tavolux-scope --serve`
// watching them all (live on, a record line a second each). Counted at the broker for SECONDS
// once every sensor is online: the slowest sensor's live frames per second as a share of its
// ceiling (the 10 ms pause plus one exchange, measured here beforehand against a simulator),
// and the service's processor time and resident memory.
// Budget (N = 16): every sensor at least 95 % of its ceiling, under 25 % of one core, under 80 MB.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/serve_support.h"

using namespace tavolux;
using namespace tavolux::bench;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  RaiseDescriptorLimit();
  const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 16;
  const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
  QTemporaryDir tmp;
  const QString bin = QCoreApplication::applicationDirPath();

  const std::vector<std::unique_ptr<Sim>> sims = StartSims(n);
  const Ceiling c = MeasureCeiling(sims);
  if (c.exchangeMs < 0) return 1;
  const double exchangeMs = c.exchangeMs, ceiling = c.framesPerS;

  Broker broker;
  if (!broker.Start(tmp.path())) return 1;
  const quint16 brokerPort = broker.port;

  LiveCounter counter;
  counter.Restart("bench/");
  CounterClient client(counter, "bench-serve-counter");
  if (!client.Connect(brokerPort, "bench/+/live")) return 1;

  const QString cfgPath = WriteServeConfig(tmp.path(), brokerPort, "bench", sims);
  if (cfgPath.isEmpty()) return 1;

  QProcess service;
  service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  service.start(bin + "/tavolux-scope", {"--serve", cfgPath});
  if (!service.waitForStarted(5000)) return 1;
  if (!counter.WaitOnline(n, 30000)) {
    std::fprintf(stderr, "not every sensor came online\n");
    return 1;
  }
  QThread::msleep(1000);  // the first second: connections, images, first files
  const Window w = MeasureWindow(counter, service.processId(), seconds);
  service.terminate();
  service.waitForFinished(5000);

  const double lowest = w.Lowest(), cpu = w.CpuShare(), rssMb = w.rssMb;
  const double share = lowest / ceiling * 100.0;
  std::printf("| sensors | exchange ms | ceiling /s | lowest /s | median /s | lowest share | service CPU | RSS MB | peak RSS MB |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  std::printf("| %d | %.3f | %.1f | %.1f | %.1f | %.1f %% | %.1f %% | %.1f | %.1f |\n", n, exchangeMs, ceiling, lowest,
              w.Median(), share, cpu, rssMb, w.hwmMb);
  std::printf("lowest sensor: %.1f %% of its ceiling\nservice processor time: %.1f %% of one core\n"
              "service resident memory: %.1f MB\n",
              share, cpu, rssMb);
  // The processor and memory budget is set for 16 sensors; more sensors cost more.
  const bool ok = share >= 95.0 && (n > 16 || (cpu < 25.0 && rssMb < 80.0));
  std::printf("budget (every sensor >= 95 %% of its ceiling; at up to 16 sensors < 25 %% of one core, < 80 MB): %s\n",
              ok ? "holds" : "NOT held");
  return ok ? 0 : 2;
}
