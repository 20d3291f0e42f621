// Publishing to an MQTT broker, against tavolux-sim and a mosquitto of its own over loopback.
//
//   bench_publish [go-seconds] [outage-seconds]   (defaults 5 and 60)
//
// 1. GO with publishing on against off, in alternating runs of go-seconds (four of each): the
//    frame rate with publishing as a share of the rate without (budget: at least 99 %), and the
//    processor time the program spends on top (budget: under 2 % of one core).
// 2. The broker killed, interval recording at 0 s (one line after the other) for outage-seconds,
//    the broker started again: the rate at which the record queue drains, from the moment the
//    connection stands until the queue is empty (budget: at least 5000 messages a second).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "gui/application.h"
#include "bench_app.h"
#include "bench_support.h"
#include "gui/acquisition.h"
#include "core/publish/publisher.h"
#include "gui/recording_control.h"

using namespace tavolux;
using namespace tavolux::bench;

namespace {

// A mosquitto process on a loopback port of its own. The port is chosen once and kept, so the
// address written to Publish.cfg still holds after Kill() and a second Start().
struct Broker {
  QProcess proc;
  quint16 port = 0;
  QString conf;

  // Returns true only once the broker accepts connections. On the first call, listening on port 0
  // makes the system pick a free port; the temporary server closes at the end of that block,
  // before mosquitto has to bind the same port.
  bool Start(const QString& dir) {
    if (port == 0) {
      QTcpServer s;
      if (!s.listen(QHostAddress::LocalHost, 0)) return false;
      port = s.serverPort();
    }
    conf = dir + "/mosquitto.conf";
    QFile f(conf);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write("persistence false\nlog_dest none\nallow_anonymous true\nlistener " + QByteArray::number(port) +
            " 127.0.0.1\n");
    f.close();
    proc.start("/usr/sbin/mosquitto", {"-c", conf});
    if (!proc.waitForStarted(5000)) return false;
    // A started process is not yet a listening one, so connections are tried until one succeeds.
    // The pauses alone add up to 250 x 20 ms = 5 s before giving up.
    for (int i = 0; i < 250; ++i) {
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, port);
      if (probe.waitForConnected(200)) return true;
      QThread::msleep(20);
    }
    return false;
  }
  // Ends the broker without an orderly shutdown, as an outage would. The wait matters because proc
  // and the port are both used again by the next Start().
  void Kill() {
    proc.kill();
    proc.waitForFinished(5000);
  }
  ~Broker() {
    proc.terminate();
    proc.waitForFinished(3000);
  }
};

// rate is in frames per second of wall time; cpu is a share of one core, so 0.02 means 2 %.
struct GoFigures {
  double rate = 0, cpu = 0;
};

GoFigures RunGo(Application& app, double seconds) {
  AppContext& ctx = app.context();
  Acquisition& acq = app.acquisition();
  int frames = 0;
  acq.onAnswer = [&] { ++frames; };
  QTimer::singleShot(static_cast<int>(seconds * 1000), [&ctx] { ctx.AcquisitionRunning = 0; });
  QElapsedTimer clock;
  clock.start();
  const double cpu0 = ProcessCpuSeconds();
  acq.Go();
  const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  GoFigures f;
  f.rate = frames / wall;
  f.cpu = (ProcessCpuSeconds() - cpu0) / wall;
  acq.onAnswer = nullptr;
  return f;
}

// Keeps the program's events running for a while. processEvents returns at once when nothing is
// pending, so this loop uses processor time and belongs outside the measured stretches.
void RunEvents(double seconds) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < seconds * 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int main(int argc, char** argv) {
  OffscreenUnlessSet();
  QApplication qapp(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const double goSeconds = args.size() > 1 ? std::max(1.0, args[1].toDouble()) : 5.0;
  const double outageSeconds = args.size() > 2 ? std::max(1.0, args[2].toDouble()) : 60.0;
  QTemporaryDir dir;
  Broker broker;
  if (!broker.Start(dir.path())) {
    std::fprintf(stderr, "mosquitto did not start (scripts/deps.sh installs it)\n");
    return 1;
  }
  Sim sim;
  Application app;
  ui::ScriptedPopups popups;
  if (!StartSimAndConnect(sim, {}, app, popups)) return 1;
  AppContext& ctx = app.context();
  ctx.paths.SettingsDir = dir.path();
  QFile cfg(dir.filePath("Publish.cfg"));
  if (!cfg.open(QIODevice::WriteOnly)) return 1;
  cfg.write("broker = 127.0.0.1:" + QByteArray::number(broker.port) + "\ntopic = bench/sensor\n");
  cfg.close();
  // The status and its will name the sensor: the publisher connects once it has been identified.
  if (!app.session().ReadIdentification().ok()) {
    std::fprintf(stderr, "tavolux-sim did not answer the identification\n");
    return 1;
  }
  Publisher& pub = app.publisher();
  pub.minRetryMs = 100;
  pub.maxRetryMs = 500;
  QString problem;
  pub.Start(ctx.paths.SettingsDir, &problem);
  for (int i = 0; i < 500 && pub.state() != Publisher::State::Connected; ++i) RunEvents(0.01);
  if (pub.state() != Publisher::State::Connected) {
    std::fprintf(stderr, "no connection to the broker: %s\n", qPrintable(pub.StateText()));
    return 1;
  }

  // 1. GO, publishing off (the hook not called) and on, alternately.
  std::printf("GO against tavolux-sim over loopback TCP, publishing every frame to mosquitto on 127.0.0.1:%u\n",
              broker.port);
  RunGo(app, 1.0);  // warm-up
  double offRate = 0, onRate = 0, offCpu = 0, onCpu = 0;
  const int rounds = 4;
  const uint64_t sentBefore = pub.sent();
  for (int r = 0; r < rounds; ++r) {
    // Off: the publisher no longer hears of frames; on: subscribed again, as it subscribes itself.
    QObject::disconnect(&app.session(), &Session::FrameTaken, &pub, nullptr);
    const GoFigures off = RunGo(app, goSeconds);
    QObject::connect(&app.session(), &Session::FrameTaken, &pub, &Publisher::PublishFrame);
    const GoFigures on = RunGo(app, goSeconds);
    std::printf("  run %d: off %.2f frames/s, %.2f %% of a core; on %.2f frames/s, %.2f %% of a core\n", r + 1,
                off.rate, 100 * off.cpu, on.rate, 100 * on.cpu);
    offRate += off.rate / rounds, onRate += on.rate / rounds, offCpu += off.cpu / rounds, onCpu += on.cpu / rounds;
  }
  const double share = onRate / offRate, added = onCpu - offCpu;
  const bool rateOk = share >= 0.99, cpuOk = added < 0.02;
  std::printf("  frame rate with publishing: %.2f of %.2f frames/s = %.2f %% (budget at least 99 %%) %s\n", onRate,
              offRate, 100 * share, rateOk ? "" : "OVER BUDGET");
  std::printf("  processor time added: %+.3f %% of one core (budget under 2 %%) %s\n", 100 * added,
              cpuOk ? "" : "OVER BUDGET");
  std::printf("  live messages sent: %llu, skipped for a backlog: %llu\n",
              static_cast<unsigned long long>(pub.sent() - sentBefore),
              static_cast<unsigned long long>(pub.liveSkipped()));

  // 2. A broker outage during interval recording at 0 s, then the drain.
  std::printf("\nbroker killed; interval recording at 0 s for %.0f s\n", outageSeconds);
  broker.Kill();
  for (int i = 0; i < 500 && pub.state() == Publisher::State::Connected; ++i) RunEvents(0.01);
  ctx.paths.RecordFile = dir.filePath("RecordFile.dat");
  app.recorder().WriteRecordHeader();
  ui::Ui& u = app.ui();
  u.SetCtrlAttribute(ctx.p.RECP, "EditInterval", ui::Attr::Min, 0);
  u.SetCtrlVal(ctx.p.RECP, "EditSelectDataRec", 1);
  u.Fire(ctx.p.RECP, "EditSelectDataRec", ui::Event::Commit);
  u.SetCtrlVal(ctx.p.RECP, "EditInterval", 0);
  int lines = 0;
  app.recorder().onLine = [&] { ++lines; };
  QTimer::singleShot(static_cast<int>(outageSeconds * 1000), [&ctx] { ctx.AcquisitionRunning = 0; });
  u.Fire(ctx.p.RECP, "ButtonStartRecord", ui::Event::Commit);
  app.recorder().onLine = nullptr;
  const size_t queued = pub.queue().size();
  const uint64_t dropped = pub.queue().droppedTotal();
  std::printf("  %d lines recorded (%.0f a second); %zu record messages queued (%.1f MiB of %.0f MiB), %llu dropped\n",
              lines, lines / outageSeconds, queued, pub.queue().bytes() / 1048576.0,
              pub.queue().maxBytes() / 1048576.0, static_cast<unsigned long long>(dropped));

  if (!broker.Start(dir.path())) {
    std::fprintf(stderr, "mosquitto did not start again\n");
    return 1;
  }
  while (pub.state() != Publisher::State::Connected) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  QElapsedTimer drain;
  drain.start();
  const uint64_t delivered0 = pub.queue().delivered();
  while (!pub.queue().empty() && drain.elapsed() < 120000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  const double drainS = static_cast<double>(drain.nsecsElapsed()) / 1e9;
  const double drainRate = static_cast<double>(pub.queue().delivered() - delivered0) / drainS;
  const bool drainOk = pub.queue().empty() && drainRate >= 5000;
  std::printf("  queue drained: %llu messages in %.3f s = %.0f messages/s (budget at least 5000) %s\n",
              static_cast<unsigned long long>(pub.queue().delivered() - delivered0), drainS, drainRate,
              drainOk ? "" : "OVER BUDGET");
  pub.Shutdown();
  return rateOk && cpuOk && drainOk ? 0 : 2;
}
