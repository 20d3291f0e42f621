// bench_serve_vs_reference N SECONDS [--strace SECONDS]
//
// The service beside the least a program can spend on the same work. N simulators and one
// mosquitto are started once; against them run in turn `tavolux-scope --serve` (live on, a
// record line a second each, as bench_serve) and bench_reference_poller (live only), each
// counted at the broker for SECONDS once every sensor is online. Each process's own processor
// time (utime + stime from /proc), context switches and resident memory are read over its
// window; processor time per frame divides by the frames the broker received. With --strace,
// the service runs once more under strace, which counts its flushes (fdatasync, fsync, syncfs,
// sync_file_range) over that many seconds of recording.
// Budgets: every sensor at least 98 % of its ceiling; from 64 sensors on the service's processor
// time per frame at most 1.5 times the reference's; up to 256 sensors at most 40 MB resident;
// at most one flush a second.
#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/serve_support.h"

using namespace tavolux;
using namespace tavolux::bench;

namespace {

struct Phase {
  const char* name;
  Window w;
  std::string sample;
};

// Starts a program whose live messages go under `prefix`, waits for every sensor, counts.
bool RunPhase(LiveCounter& counter, const std::string& prefix, int n, int seconds, QProcess& proc,
              const QString& program, const QStringList& args, const QString& log, Phase* out) {
  counter.Restart(prefix);
  proc.setStandardOutputFile(log);
  proc.setStandardErrorFile(log, QIODevice::Append);
  proc.start(program, args);
  if (!proc.waitForStarted(5000)) {
    std::fprintf(stderr, "%s did not start\n", out->name);
    return false;
  }
  if (!counter.WaitOnline(n, 60000)) {
    std::fprintf(stderr, "%s: not every sensor came online (log: %s)\n", out->name, qPrintable(log));
    return false;
  }
  QThread::msleep(2000);  // connections, images, first files
  out->w = MeasureWindow(counter, proc.processId(), seconds);
  std::lock_guard<std::mutex> lock(counter.m);
  out->sample = counter.sample;
  return true;
}

// The service once more, under strace (a seccomp filter stops only the calls it traces, so the
// service runs at its pace): its flushes of the `seconds` after every sensor is online. -1 when
// strace or the service did not run.
long CountFlushes(LiveCounter& counter, int n, int seconds, const QString& cfg, const QString& dir) {
  const QString trace = dir + "/flushes.txt";
  counter.Restart("serve/");
  QProcess strace;
  strace.setStandardOutputFile(dir + "/service-strace.log");
  strace.setStandardErrorFile(dir + "/service-strace.log", QIODevice::Append);
  strace.start("strace", {"-f", "--seccomp-bpf", "-qq", "-ttt", "-e", "trace=fdatasync,fsync,syncfs,sync_file_range",
                          "-e", "signal=none", "-o", trace, QCoreApplication::applicationDirPath() + "/tavolux-scope",
                          "--serve", cfg});
  if (!strace.waitForStarted(5000) || !counter.WaitOnline(n, 60000)) return -1;
  QThread::msleep(2000);
  const double from = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
  QThread::msleep(static_cast<unsigned long>(seconds) * 1000);
  const double to = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
  // strace's child is the service: SIGTERM ends it as systemd would, and strace with it.
  QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(strace.processId()));
  if (children.open(QIODevice::ReadOnly))
    for (const QByteArray& pid : children.readAll().simplified().split(' '))
      if (pid.toInt() > 0) ::kill(pid.toInt(), SIGTERM);
  if (!strace.waitForFinished(15000)) strace.kill();
  QFile f(trace);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  // "PID SECONDS.MICROS fdatasync(7) = 0"; a call that other threads interrupted is written as
  // "... <unfinished ...>" and later "<... fdatasync resumed>": counted once.
  long calls = 0;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> cols = line.simplified().split(' ');
    if (cols.size() < 3) continue;
    const QByteArray call = cols[2].left(cols[2].indexOf('('));
    if (call != "fdatasync" && call != "fsync" && call != "syncfs" && call != "sync_file_range") continue;
    const double at = cols[1].toDouble();
    if (at >= from && at <= to) ++calls;
  }
  return calls;
}

// The message with every number made 0: the fields and their order, without the values.
std::string Shape(const std::string& json) {
  return QString::fromStdString(json).replace(QRegularExpression("-?[0-9]+"), "0").toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  RaiseDescriptorLimit();
  const QStringList args = app.arguments();
  const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 16;
  const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 20;
  const int at = static_cast<int>(args.indexOf("--strace"));
  const int straceS = at > 0 && at + 1 < args.size() ? std::max(1, args[at + 1].toInt()) : 0;
  QTemporaryDir tmp;
  const QString bin = QCoreApplication::applicationDirPath();

  const std::vector<std::unique_ptr<Sim>> sims = StartSims(n);
  const Ceiling c = MeasureCeiling(sims);
  if (c.exchangeMs < 0) return 1;
  const double exchangeMs = c.exchangeMs, ceiling = c.framesPerS;

  Broker broker;
  if (!broker.Start(tmp.path())) return 1;
  LiveCounter counter;
  CounterClient client(counter, "bench-vs-counter");
  if (!client.Connect(broker.port, "+/+/live")) return 1;

  Phase service{"service", {}, {}};
  long flushes = -1;
  {
    const QString cfg = WriteServeConfig(tmp.path(), broker.port, "serve", sims);
    QProcess proc;
    const bool ok = !cfg.isEmpty() && RunPhase(counter, "serve/", n, seconds, proc, bin + "/tavolux-scope",
                                               {"--serve", cfg}, tmp.path() + "/service.log", &service);
    proc.terminate();
    proc.waitForFinished(10000);
    if (!ok) return 1;
    if (straceS > 0) {
      flushes = CountFlushes(counter, n, straceS, cfg, tmp.path());
      if (flushes < 0) std::fprintf(stderr, "the service under strace did not run\n");
    }
  }

  Phase reference{"reference", {}, {}};
  {
    QFile list(tmp.path() + "/sensors.txt");
    if (!list.open(QIODevice::WriteOnly)) return 1;
    for (size_t i = 0; i < sims.size(); ++i)
      list.write("s" + QByteArray::number(static_cast<qulonglong>(i)) + "=127.0.0.1:" +
                 QByteArray::number(sims[i]->port) + "\n");
    list.close();
    QProcess proc;
    const bool ok = RunPhase(counter, "ref/", n, seconds, proc, bin + "/bench_reference_poller",
                             {"127.0.0.1:" + QString::number(broker.port), "ref", "@" + list.fileName()},
                             tmp.path() + "/reference.log", &reference);
    proc.terminate();
    proc.waitForFinished(10000);
    if (!ok) return 1;
  }

  std::printf("%d sensors, exchange %.3f ms, ceiling %.1f frames/s, %d s each\n\n", n, exchangeMs, ceiling, seconds);
  std::printf("| program | sensors | ceiling /s | lowest /s | lowest share | median /s | CPU of one core | us per frame | "
              "switches per frame | RSS MB | peak RSS MB |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Phase* p : {&service, &reference})
    std::printf("| %s | %d | %.1f | %.1f | %.1f %% | %.1f | %.1f %% | %.1f | %.2f | %.1f | %.1f |\n", p->name, n, ceiling,
                p->w.Lowest(), p->w.Lowest() / ceiling * 100.0, p->w.Median(), p->w.CpuShare(), p->w.UsPerFrame(),
                p->w.SwitchesPerFrame(), p->w.rssMb, p->w.hwmMb);
  const double ratio = reference.w.UsPerFrame() > 0 ? service.w.UsPerFrame() / reference.w.UsPerFrame() : 0;
  const double serviceShare = service.w.Lowest() / ceiling * 100.0;
  std::printf("\nlowest sensor, service: %.1f %% of its ceiling\n", serviceShare);
  std::printf("lowest sensor, reference: %.1f %% of its ceiling\n", reference.w.Lowest() / ceiling * 100.0);
  std::printf("processor time per frame, service against reference: %.2f times\n", ratio);
  std::printf("service resident memory: %.1f MB\n", service.w.rssMb);
  if (flushes < 0 && straceS > 0) std::printf("service flushes: not measured\n");
  if (flushes >= 0)
    std::printf("service flushes: %.1f a second (%ld in %d s)\n", static_cast<double>(flushes) / straceS, flushes,
                straceS);
  // Both publish the same message: only the values may differ.
  const bool sameShape = Shape(service.sample) == Shape(reference.sample);
  std::printf("live message, service:   %s\nlive message, reference: %s\nsame fields: %s\n", service.sample.c_str(),
              reference.sample.c_str(), sameShape ? "yes" : "NO");

  const bool rateOk = serviceShare >= 98.0;
  const bool ratioOk = n < 64 || ratio <= 1.5;
  const bool memoryOk = n > 256 || service.w.rssMb <= 40.0;
  const bool flushOk = flushes < 0 || static_cast<double>(flushes) / straceS <= 1.0;
  std::printf("budget (every sensor >= 98 %% of its ceiling; from 64 sensors <= 1.5 times the reference's processor "
              "time per frame; up to 256 sensors <= 40 MB; <= 1 flush a second): %s\n",
              rateOk && ratioOk && memoryOk && flushOk ? "holds" : "NOT held");
  if (!sameShape) return 1;
  return rateOk && ratioOk && memoryOk && flushOk ? 0 : 2;
}
