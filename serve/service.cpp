/*
 * Runs the service from the main thread: the command line, signals, systemd notices and the table
 * of sensor workers. Signals, timers and the workers' queued Tried and Finished all arrive in its
 * event loop, so running_ and startAfterStop_ belong to one thread and need no lock. Stopping a
 * sensor takes two steps: StopSensor marks the entry and returns at once, and OnFinished later
 * joins the thread, erases the entry and starts a successor if one waits. Reload and Terminate
 * both build on that pair.
 */
#include "serve/service.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef TAVOLUX_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

#include "core/files/whole_file.h"
#include "serve/position_keeper.h"
#include "serve/sensor_worker.h"
#include "serve/service_log.h"

namespace tavolux {

namespace {

constexpr int kExitUsage = 1;
constexpr int kExitFile = 3;

void Notify(const char* state) {
#ifdef TAVOLUX_HAVE_SYSTEMD
  // The 0 leaves the notify socket's variable in the environment, so that later calls reach
  // systemd too.
  sd_notify(0, state);
#else
  (void)state;
#endif
}

// SIGTERM, SIGINT and SIGHUP: the handler writes the signal's number into a pipe, and the event
// loop reads it there.
int gSignalPipe[2] = {-1, -1};

// Runs between any two instructions of the process, so it makes only the async-signal-safe write.
// errno is put back because the interrupted code may be about to read its own.
extern "C" void OnSignal(int sig) {
  const int saved = errno;
  const char byte = static_cast<char>(sig);
  [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

bool InstallSignals() {
  if (::pipe(gSignalPipe) != 0) return false;
  // Non-blocking at both ends: a full pipe must not hang the handler, and the reader in RunService
  // drains until read finds nothing more.
  for (int fd : gSignalPipe) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}

}  // namespace

Service::Service(const QString& file) : file_(file) {
  watchdog_.setTimerType(Qt::CoarseTimer);
  connect(&watchdog_, &QTimer::timeout, this, [this] { FeedWatchdog(); });
  stopLimit_.setSingleShot(true);
  connect(&stopLimit_, &QTimer::timeout, this, [this] {
    for (const auto& [name, e] : running_) ServeLog(name + QStringLiteral(": did not stop in time"));
    // _exit runs no destructors and flushes no stdio buffers, so what must survive is written out
    // first.
    std::fflush(stderr);
    // The sensors that did stop keep their positions.
    if (positions_) positions_->Flush();
    // Threads that are still running cannot be destroyed cleanly; the broker's will says
    // "offline" for them.
    ::_exit(1);
  });
}

Service::~Service() = default;

bool Service::Read(ServeSettings* out) {
  ServeFileProblem problem;
  if (ReadServeFile(file_, out, &problem)) return true;
  if (problem.line > 0)
    ServeLog(QStringLiteral("%1:%2: %3").arg(file_).arg(problem.line).arg(problem.reason));
  else
    ServeLog(QStringLiteral("%1: %2").arg(file_, problem.reason));
  return false;
}

bool Service::Start() {
  if (!Read(&settings_)) return false;
  // Made before the first StartSensor, which hands this pointer to each worker.
  positions_ = std::make_shared<PositionKeeper>(settings_.state);
#ifdef TAVOLUX_HAVE_SYSTEMD
  uint64_t usec = 0;
  // A period of 30 s arrives as 30000000 microseconds: watchdogMs_ becomes 30000 and the timer
  // fires every 15000 ms. The lower bound of 1 keeps a tiny period from giving a zero interval,
  // which would fire without pause.
  if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
    watchdogMs_ = static_cast<int64_t>(usec / 1000);
    // Twice per period: a ping that comes late still comes in time.
    watchdog_.start(static_cast<int>(std::max<int64_t>(1, watchdogMs_ / 2)));
  }
#endif
  ServeLog(QStringLiteral("serving %1 sensors from %2, publishing under %3/NAME on %4:%5")
               .arg(settings_.sensors.size())
               .arg(file_, settings_.publish.topic, settings_.publish.host)
               .arg(settings_.publish.port));
  for (const ServeSensor& s : settings_.sensors) StartSensor(s);
  return true;
}

// The name must not be in running_ any more, or the old entry's thread and worker pointers would
// be overwritten; OnFinished erases before it calls this, and Reload looks first. The signals are
// connected before Run is posted, so no Finished can be missed. Run is queued and therefore
// executes on the new thread.
void Service::StartSensor(const ServeSensor& s) {
  Entry e;
  e.sensor = s;
  e.thread = new QThread;
  e.thread->setObjectName(s.name);
  e.worker = new SensorWorker(settings_, s, positions_);
  e.worker->moveToThread(e.thread);
  connect(e.worker, &SensorWorker::Tried, this, &Service::OnTried, Qt::QueuedConnection);
  connect(e.worker, &SensorWorker::Finished, this, &Service::OnFinished, Qt::QueuedConnection);
  e.thread->start();
  QMetaObject::invokeMethod(e.worker, &SensorWorker::Run, Qt::QueuedConnection);
  // Soon enough although the thread already runs: its signals are queued and wait until this
  // function has gone back to the event loop.
  running_[s.name] = e;
}

void Service::StopSensor(const QString& name) {
  auto it = running_.find(name);
  if (it == running_.end() || it->second.stopping) return;
  it->second.stopping = true;
  it->second.worker->RequestStop();
}

void Service::OnTried(const QString& name) {
  auto it = running_.find(name);
  if (it != running_.end()) it->second.tried = true;
  CheckReady();
}

// A sensor that is stopping counts as settled, since it may end without ever having been tried.
// Readiness is told once; ready_ stays set through later reloads.
void Service::CheckReady() {
  if (ready_) return;
  for (const auto& [name, e] : running_)
    if (!e.tried && !e.stopping) return;
  ready_ = true;
  ServeLog(QStringLiteral("ready: every sensor has been tried"));
  const QByteArray status = "READY=1\nSTATUS=watching " + QByteArray::number(static_cast<qulonglong>(running_.size())) +
                            " sensors";
  Notify(status.constData());
}

void Service::OnFinished(const QString& name) {
  auto it = running_.find(name);
  if (it == running_.end()) return;
  // Finished is emitted at the end of Run, so quit ends the thread's event loop soon after. Only
  // after wait has returned is nothing left running on the worker, and it can be deleted from
  // here.
  it->second.thread->quit();
  it->second.thread->wait();
  delete it->second.worker;
  delete it->second.thread;
  running_.erase(it);
  const auto again = startAfterStop_.find(name);
  if (again != startAfterStop_.end() && !terminating_) {
    // A copy, because erasing the entry ends the life of what `again` points to.
    const ServeSensor s = again->second;
    startAfterStop_.erase(again);
    StartSensor(s);
  }
  if (terminating_ && running_.empty()) QCoreApplication::exit(0);
  CheckReady();
}

void Service::FeedWatchdog() {
  // Fed only while every sensor's loop turns too: a thread that hangs gets the service restarted.
  const int64_t now = SensorWorker::MonotonicMs();
  // At least three beats, 750 ms, so that one late beat is not taken for a hang. A 30 s period
  // allows 15000 ms; a 1 s period would give 500 and is raised to 750. A new worker counts as
  // alive from its construction, which sets the first beat.
  const int64_t stale = std::max<int64_t>(watchdogMs_ / 2, 3 * SensorWorker::kBeatMs);
  for (const auto& [name, e] : running_)
    if (now - e.worker->LastBeatMs() > stale) return;
  Notify("WATCHDOG=1");
}

void Service::Terminate() {
  if (terminating_) return;
  terminating_ = true;
  Notify("STOPPING=1");
  ServeLog(QStringLiteral("stopping"));
  startAfterStop_.clear();
  if (running_.empty()) {
    QCoreApplication::exit(0);
    return;
  }
  stopLimit_.start(kStopLimitMs);
  // StopSensor erases nothing from running_, so the loop may call it while iterating.
  for (const auto& [name, e] : running_) StopSensor(name);
}

void Service::Reload() {
  if (terminating_) return;
  ServeSettings next;
  if (!Read(&next)) {
    ServeLog(QStringLiteral("%1 not taken: the sensors go on as they are").arg(file_));
    return;
  }
  Notify("RELOADING=1");
  // Each worker holds its own constant copy of the head, so a changed head starts every running
  // sensor over.
  const bool headChanged = !settings_.SameHead(next);
  settings_ = next;
  // Sensors still stopping keep theirs in the old folder's keeper, which ends with the last of them.
  if (positions_->stateDir() != settings_.state) positions_ = std::make_shared<PositionKeeper>(settings_.state);
  std::set<QString> wanted;
  int added = 0, removed = 0, changed = 0;
  for (const ServeSensor& s : next.sensors) {
    wanted.insert(s.name);
    auto it = running_.find(s.name);
    if (it == running_.end()) {
      StartSensor(s);
      ++added;
    } else if (headChanged || it->second.sensor != s || it->second.stopping) {
      // The successor waits for OnFinished, so two workers of one name never share a topic, client
      // id or record file. If the sensor is already stopping, StopSensor does nothing and the
      // newest settings simply replace those waiting.
      startAfterStop_[s.name] = s;
      StopSensor(s.name);
      ++changed;
    } else {
      // Its files must not meet those of the sensors added now either, on any day to come.
      it->second.worker->SetHall(next.sensors);
    }
  }
  std::vector<QString> gone;
  for (const auto& [name, e] : running_)
    if (!wanted.count(name)) gone.push_back(name);
  for (const QString& name : gone) {
    // Otherwise a sensor waiting to start over would come back although the file no longer names
    // it.
    startAfterStop_.erase(name);
    StopSensor(name);
    ++removed;
  }
  ServeLog(QStringLiteral("%1 read again: %2 added, %3 removed, %4 started over, %5 untouched")
               .arg(file_)
               .arg(added)
               .arg(removed)
               .arg(changed)
               .arg(static_cast<int>(next.sensors.size()) - added - changed));
  Notify("READY=1");
}

int RunService(int argc, char** argv) {
  QString file;
  int given = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--serve") == 0 && i + 1 < argc && argv[i + 1][0] != '\0') {
      const QByteArray raw(argv[++i]);
      file = QFile::decodeName(raw);
      // Qt holds file names as Unicode: a name whose bytes are no UTF-8 would be read under
      // other bytes, another file or none.
      if (QFile::encodeName(file) != raw) {
        std::fprintf(stderr, "tavolux-scope: the argument \"%s\" is not valid UTF-8; give file names in UTF-8\n",
                     EscapedFileName(file).toUtf8().constData());
        return kExitUsage;
      }
      ++given;
    } else if (std::strcmp(argv[i], "--serve") == 0) {
      std::fprintf(stderr, "tavolux-scope: --serve FILE: FILE is missing\n");
      return kExitUsage;
    } else {
      std::fprintf(stderr, "tavolux-scope: --serve FILE takes no other argument (not %s)\n", argv[i]);
      return kExitUsage;
    }
  }
  if (given != 1) {
    std::fprintf(stderr, "tavolux-scope: --serve needs one FILE\n");
    return kExitUsage;
  }
#ifdef Q_OS_UNIX
  // Record files, positions and the state folder are the service's user's and group's alone, as
  // under the unit's UMask=0027, also when it is started by hand with a looser umask.
  ::umask(::umask(0) | 027);
#endif
  // Qt sees only the program's name, as the arguments are dealt with above. QCoreApplication keeps
  // a reference to qtArgc, so it must outlive app.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QCoreApplication app(qtArgc, qtArgv);
  QCoreApplication::setApplicationName(QStringLiteral("tavolux-scope"));
  if (!InstallSignals()) {
    std::fprintf(stderr, "tavolux-scope: no signal pipe: %s\n", std::strerror(errno));
    return kExitUsage;
  }
  // Made absolute because Reload opens the same path again later.
  Service service(QFileInfo(file).absoluteFilePath());
  QSocketNotifier signalNotifier(gSignalPipe[0], QSocketNotifier::Read);
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, &service, [&service] {
    char sig[16];
    ssize_t n;
    // One wake-up may stand for several signals: each byte is one signal, handled in the order of
    // arrival. Signals that came during Start wait in the pipe until the event loop runs.
    while ((n = ::read(gSignalPipe[0], sig, sizeof sig)) > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        if (sig[i] == SIGHUP)
          service.Reload();
        else
          service.Terminate();
      }
    }
  });
  if (!service.Start()) return kExitFile;
  // Returns 0 once the last sensor has finished; a stop that overruns its limit leaves through
  // _exit(1) and never gets here.
  const int code = QCoreApplication::exec();
  ServeLog(QStringLiteral("stopped"));
  return code;
}

}  // namespace tavolux
