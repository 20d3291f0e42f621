// tavolux-sim: a headless sensor on the wire, for the demo and the end-to-end tests.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <memory>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/pty_front.h"
#include "sim/tcp_front.h"

using namespace tavolux::sim;

namespace {

// Carries a signal into the event loop: OnSignal writes to end 1, and a notifier watches end 0.
// Both stay -1 until QuitOnSignals fills them.
int gSignalPipe[2] = {-1, -1};

// A signal handler may call only async-signal-safe functions. write() is one,
// QCoreApplication::quit() is not, so quitting is left to the notifier. The value of the byte does
// not matter, only that end 0 becomes readable.
void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

// SIGINT/SIGTERM/SIGHUP end the event loop normally, so the fronts clean up (the pty symlink).
void QuitOnSignals(QCoreApplication& app) {
  // The pair has to exist before the handlers are installed, because OnSignal writes to it without
  // checking.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, gSignalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
  // The flags stay zero, so SA_RESTART is off and a signal can end a system call with EINTR. The
  // read and write loops in PtyFront retry on that.
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  // Writing to a connection the peer has closed now fails with EPIPE instead of killing the
  // process, which would skip the destructors and leave the pty symlink behind.
  std::signal(SIGPIPE, SIG_IGN);
}

// Returns the code rather than calling exit(), so that main unwinds and the fronts already built
// are destroyed. Code 2 stands for a mistake in the arguments, 1 for a file, port or
// pseudo-terminal that failed.
int Fail(const QString& text, int code) {
  std::fprintf(stderr, "tavolux-sim: %s\n", qPrintable(text));
  return code;
}

// Both bounds are inclusive, and *value is left alone on failure, so a default set beforehand
// survives.
bool ParseInt(const QString& text, int min, int max, int* value) {
  bool ok = false;
  // Parsed wider than int so that a large number fails the range check instead of wrapping:
  // 4294967297 is refused, not taken as 1.
  const long long v = text.toLongLong(&ok);
  if (!ok || v < min || v > max) return false;
  *value = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tavolux-sim"));
  QCoreApplication::setApplicationVersion(QStringLiteral(TAVOLUX_VERSION));

  // This text is also the manual page (help2man), so it says everything an option does.
  QCommandLineParser cl;
  cl.setApplicationDescription(QStringLiteral(
      "A simulated Tavolux colour sensor: it answers every command of the sensor protocol over TCP and/or\n"
      "a pseudo-terminal, so that tavolux-scope can be tried and tested without hardware. At least one of\n"
      "--tcp and --pty is needed. On standard output it prints \"tcp-port N\" (with --tcp) and\n"
      "\"pty DEVICE\" (with --pty), each on a line of its own; everything else goes to standard error.\n"
      "SIGINT, SIGTERM and SIGHUP end it cleanly (the --pty link is removed)."));
  cl.addHelpOption();
  cl.addVersionOption();
  const QCommandLineOption tcp(QStringLiteral("tcp"), QStringLiteral("Serve TCP on HOST:PORT: HOST an IP address, localhost, or * for all interfaces; IPv6 as [::1]:PORT. Port 0 picks a free one."), QStringLiteral("HOST:PORT"));
  const QCommandLineOption pty(QStringLiteral("pty"), QStringLiteral("Open a pseudo-terminal and make LINK a symbolic link to its device; map a COM number of tavolux-scope to LINK in its SerialPorts.cfg."), QStringLiteral("LINK"));
  const QCommandLineOption eeprom(QStringLiteral("eeprom"), QStringLiteral("Keep the EEPROM in FILE: loaded at start when it exists, rewritten whenever the EEPROM changes."), QStringLiteral("FILE"));
  const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("Log every received frame in hexadecimal to FILE, one line each."), QStringLiteral("FILE"));
  const QCommandLineOption ident(QStringLiteral("ident"), QStringLiteral("Identification text (36 bytes, blank-padded; \\0 = zero byte)."), QStringLiteral("TEXT"));
  const QCommandLineOption fault(QStringLiteral("fault"), QStringLiteral("Inject faults: KIND[:N | :N-M | :N-][,KIND...] with KIND %1 or unsolicited[:MS]. N counts received frames from 1 (for straybyte and lostbyte the triggered frames); disconnect needs N. Repeatable.").arg(FaultPlan::KindNames().join(QStringLiteral(", "))), QStringLiteral("PLAN"));
  const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed for noise and random bytes (default: random)."), QStringLiteral("N"));
  const QCommandLineOption target(QStringLiteral("target"), QStringLiteral("Keep one target under the sensor: white, red, green, blue, yellow, black."), QStringLiteral("NAME"));
  const QCommandLineOption cycle(QStringLiteral("cycle-ms"), QStringLiteral("One slot of the production line, a part and then the belt (default 3000)."), QStringLiteral("MS"));
  const QCommandLineOption noise(QStringLiteral("noise"), QStringLiteral("Receiver noise in counts, 0 for none (default 6)."), QStringLiteral("COUNTS"));
  const QCommandLineOption triggerMs(QStringLiteral("trigger-ms"), QStringLiteral("Period of triggered sending (default 100)."), QStringLiteral("MS"));
  const QCommandLineOption triggerBurst(QStringLiteral("trigger-burst"), QStringLiteral("Frames per trigger, back to back (default 1)."), QStringLiteral("N"));
  const QCommandLineOption triggerUnmarked(QStringLiteral("trigger-unmarked"), QStringLiteral("Every Nth triggered frame lacks the answer mark (default 5; 0 = never)."), QStringLiteral("N"));
  cl.addOptions({tcp, pty, eeprom, log, ident, fault, seed, target, cycle, noise, triggerMs, triggerBurst, triggerUnmarked});
  // Ends the process itself for --help, --version and unknown options, before any file or port is
  // opened.
  cl.process(app);

  if (!cl.isSet(tcp) && !cl.isSet(pty)) return Fail(QStringLiteral("give --tcp HOST:PORT and/or --pty LINK"), 2);

  // Options that are not given leave the defaults of SensorConfig in place.
  SensorConfig config;
  if (cl.isSet(ident)) config.ident = IdentFromText(cl.value(ident));
  if (cl.isSet(seed)) {
    bool ok = false;
    config.seed = cl.value(seed).toUInt(&ok);
    if (!ok) return Fail(QStringLiteral("--seed wants a number 0 to 4294967295"), 2);
  } else {
    config.seed = std::random_device{}();
  }
  if (cl.isSet(target)) {
    config.fixedTarget = TargetIndex(cl.value(target));
    // -1 in fixedTarget means the production line, so without this check a misspelt name would
    // quietly run the line instead of one target.
    if (config.fixedTarget < 0) return Fail(QStringLiteral("unknown target \"%1\"").arg(cl.value(target)), 2);
  }
  if (cl.isSet(cycle) && !ParseInt(cl.value(cycle), 1, 86400000, &config.cycleMs))
    return Fail(QStringLiteral("--cycle-ms wants 1 to 86400000"), 2);
  if (cl.isSet(noise)) {
    bool ok = false;
    config.noise = cl.value(noise).toDouble(&ok);
    if (!ok || config.noise < 0.0 || config.noise > 4095.0) return Fail(QStringLiteral("--noise wants 0 to 4095"), 2);
  }
  // Not part of SensorConfig: the period goes to the fronts, which pass it on to their sessions.
  int triggerPeriod = 100;
  if (cl.isSet(triggerMs) && !ParseInt(cl.value(triggerMs), 1, 600000, &triggerPeriod))
    return Fail(QStringLiteral("--trigger-ms wants 1 to 600000"), 2);
  if (cl.isSet(triggerBurst) && !ParseInt(cl.value(triggerBurst), 1, 100, &config.triggerBurst))
    return Fail(QStringLiteral("--trigger-burst wants 1 to 100"), 2);
  // Replaces the 0 (never) of SensorConfig, so unmarked frames occur unless --trigger-unmarked 0
  // is given.
  config.triggerUnmarkedEvery = 5;
  if (cl.isSet(triggerUnmarked) && !ParseInt(cl.value(triggerUnmarked), 0, 1000000, &config.triggerUnmarkedEvery))
    return Fail(QStringLiteral("--trigger-unmarked wants 0 to 1000000"), 2);

  FaultPlan faults;
  // One --seed fixes both random sources, yet the two seeds always differ: seed 1 gives the fault
  // plan 0x5A5A5A5B.
  faults.setSeed(config.seed ^ 0x5A5A5A5Au);
  for (const QString& plan : cl.values(fault)) {
    QString error;
    if (!faults.add(plan, &error)) return Fail(error, 2);
  }

  // Factory values are the starting point; they stand unless a file is loaded over them.
  EepromImage image = FactoryEeprom();
  if (cl.isSet(eeprom)) {
    // The sensor gets the path too, since it rewrites the file when the EEPROM changes.
    config.eepromPath = cl.value(eeprom);
    QString error;
    // A damaged image is not overwritten with factory values: the operator decides.
    if (LoadEepromFile(config.eepromPath, image, &error) == EepromLoad::Invalid)
      return Fail(QStringLiteral("EEPROM file %1: %2").arg(config.eepromPath, error), 1);
  }

  // Stays null without --log. The fronts hold only a raw pointer to it, so it must be declared
  // before them and thus outlive them.
  std::unique_ptr<FrameLog> frameLog;
  if (cl.isSet(log)) {
    frameLog = std::make_unique<FrameLog>();
    QString error;
    if (!frameLog->open(cl.value(log), &error)) return Fail(QStringLiteral("log %1: %2").arg(cl.value(log), error), 1);
  }

  // Both fronts refer to this one sensor and one fault plan, so parameters written over TCP are
  // seen over the pseudo-terminal as well.
  SimSensor sensor(config, image);
  // Installed before the fronts open anything. A signal that comes before exec() is not lost: its
  // byte waits in the socket and ends the loop once it runs.
  QuitOnSignals(app);

  std::unique_ptr<TcpFront> tcpFront;
  if (cl.isSet(tcp)) {
    QHostAddress address;
    quint16 port = 0;
    QString error;
    if (!ParseHostPort(cl.value(tcp), &address, &port, &error)) return Fail(error, 2);
    tcpFront = std::make_unique<TcpFront>(sensor, faults, frameLog.get(), triggerPeriod);
    if (!tcpFront->listen(address, port, &error)) return Fail(QStringLiteral("listen: %1").arg(error), 1);
    // Asks the server for its port instead of printing the argument, because port 0 lets the
    // system choose.
    std::printf("tcp-port %u\n", static_cast<unsigned>(tcpFront->port()));
    // Standard output is fully buffered when it is a pipe, so without the flush a script waiting
    // for this line would hang while the event loop runs.
    std::fflush(stdout);
  }
  std::unique_ptr<PtyFront> ptyFront;
  if (cl.isSet(pty)) {
    ptyFront = std::make_unique<PtyFront>(sensor, faults, frameLog.get(), triggerPeriod);
    QString error;
    if (!ptyFront->open(cl.value(pty), &error)) return Fail(error, 1);
    std::printf("pty %s\n", qPrintable(ptyFront->slavePath()));
    std::fflush(stdout);
  }
  // After quit() the locals go in reverse order: the pty front removes its link first, then the
  // TCP front closes, and only then do the sensor, log and faults they use disappear.
  return app.exec();
}
