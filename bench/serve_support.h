#pragma once
// What the whole-process runs of the service share: simulators, a broker of their own, the live
// messages counted at the broker, and the processor time and memory of a child read from /proc.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mosquitto.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/bench_support.h"
#include "core/session/session.h"

namespace tavolux::bench {

inline quint16 FreePort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

// Median of one live-data exchange against a simulator, in milliseconds.
inline double MedianExchangeMs(int port) {
  Session s;
  s.link.Interface = 1;
  s.link.ServerName = QStringLiteral("127.0.0.1");
  s.link.PortNumber = port;
  if (!s.OpenInterface().ok()) return -1;
  std::vector<double> ms;
  QElapsedTimer t;
  for (int i = 0; i < 300; ++i) {
    s.link.BuildFrame(kCmdLiveData, 0, 0, 0);
    t.start();
    s.link.ExchangeFrame();
    if (s.link.BytesMissing == 0) ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
  }
  s.link.DisconnectTcpServer();
  return Percentile(ms, 0.5);
}

// Every simulator, the service and the broker hold a few descriptors per sensor: hundreds of
// sensors need more than the usual soft limit of 1024. The children inherit the raised limit.
inline void RaiseDescriptorLimit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur >= r.rlim_max) return;
  r.rlim_cur = r.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &r);
}

// N simulators on free loopback ports; empty when one did not start.
inline std::vector<std::unique_ptr<Sim>> StartSims(int n) {
  std::vector<std::unique_ptr<Sim>> sims;
  for (int i = 0; i < n; ++i) {
    sims.push_back(std::make_unique<Sim>());
    if (!sims.back()->Start({"--tcp", "127.0.0.1:0"})) {
      std::fprintf(stderr, "simulator %d did not start\n", i);
      return {};
    }
  }
  return sims;
}

// The sensors' ceiling: the 10 ms pause plus one exchange, measured against the first simulator.
struct Ceiling {
  double exchangeMs = -1, framesPerS = 0;
};
inline Ceiling MeasureCeiling(const std::vector<std::unique_ptr<Sim>>& sims) {
  Ceiling c;
  c.exchangeMs = sims.empty() ? -1 : MedianExchangeMs(sims[0]->port);
  if (c.exchangeMs < 0) std::fprintf(stderr, "no exchange with the simulator\n");
  else c.framesPerS = 1000.0 / (Session::kPassPauseMs + c.exchangeMs);
  return c;
}

// A mosquitto of its own on a free loopback port, without persistence or log.
struct Broker {
  QProcess proc;
  quint16 port = 0;

  bool Start(const QString& dir) {
    port = FreePort();
    QFile conf(dir + "/mosquitto.conf");
    if (!conf.open(QIODevice::WriteOnly)) return false;
    conf.write("persistence false\nlog_dest none\nmax_queued_messages 100000\nlistener " + QByteArray::number(port) +
               " 127.0.0.1\nallow_anonymous true\n");
    conf.close();
    proc.start("/usr/sbin/mosquitto", {"-c", conf.fileName()});
    if (!proc.waitForStarted(5000)) return false;
    QThread::msleep(300);
    return true;
  }
  ~Broker() {
    proc.terminate();
    proc.waitForFinished(3000);
  }
};

// The service's file: one sensor a simulator, live on, a record line a second each.
inline QString WriteServeConfig(const QString& dir, quint16 brokerPort, const QByteArray& topic,
                                const std::vector<std::unique_ptr<Sim>>& sims) {
  QByteArray cfg = "broker = 127.0.0.1:" + QByteArray::number(brokerPort) + "\ntopic = " + topic + "\nstate = " +
                   dir.toUtf8() + "/state\n";
  for (size_t i = 0; i < sims.size(); ++i)
    cfg += "\n[s" + QByteArray::number(static_cast<qulonglong>(i)) + "]\ntcp = 127.0.0.1:" +
           QByteArray::number(sims[i]->port) + "\nrecord = s" + QByteArray::number(static_cast<qulonglong>(i)) +
           "-%Y-%m-%d.dat\ninterval = 1\n";
  const QString path = dir + "/serve.cfg";
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write(cfg);
  f.close();
  ::chmod(QFile::encodeName(path).constData(), 0600);
  return path;
}

// Live messages per topic under one prefix ("bench/"), counted while `counting`; before that a
// topic seen only marks its sensor online.
struct LiveCounter {
  std::mutex m;
  std::string prefix;
  std::map<std::string, uint64_t> live;
  std::string sample;  // the first live message under the prefix
  std::atomic<bool> counting{false};

  static void OnMessage(mosquitto*, void* self, const mosquitto_message* msg) {
    auto* c = static_cast<LiveCounter*>(self);
    const std::string topic = msg->topic;
    if (topic.size() < 5 || topic.compare(topic.size() - 5, 5, "/live") != 0) return;
    std::lock_guard<std::mutex> lock(c->m);
    if (topic.compare(0, c->prefix.size(), c->prefix) != 0) return;
    if (c->sample.empty()) c->sample.assign(static_cast<const char*>(msg->payload), static_cast<size_t>(msg->payloadlen));
    if (c->counting) ++c->live[topic];
    else c->live.emplace(topic, 0);
  }

  // Counts from now on, for the topics under `p` only.
  void Restart(const std::string& p) {
    std::lock_guard<std::mutex> lock(m);
    counting = false;
    prefix = p;
    live.clear();
    sample.clear();
  }

  // Waits until n topics have been seen; false after `ms`.
  bool WaitOnline(int n, int ms) {
    QElapsedTimer wait;
    wait.start();
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(m);
        if (static_cast<int>(live.size()) >= n) return true;
      }
      if (wait.elapsed() > ms) return false;
      QThread::msleep(50);
    }
  }
};

// The counter's network loop on poll(). libmosquitto's own loop waits in select(), which refuses
// a socket above descriptor 1023: behind a few hundred simulators the counter's lands there.
class CounterLoop {
 public:
  explicit CounterLoop(mosquitto* m) : m_(m), thread_([this] { Run(); }) {}
  ~CounterLoop() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    while (!stop_) {
      const int fd = mosquitto_socket(m_);
      if (fd < 0) break;
      pollfd p{fd, static_cast<short>(POLLIN | (mosquitto_want_write(m_) ? POLLOUT : 0)), 0};
      if (::poll(&p, 1, 100) < 0 && errno != EINTR) break;
      if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && mosquitto_loop_read(m_, 1) != MOSQ_ERR_SUCCESS) break;
      if ((p.revents & POLLOUT) && mosquitto_loop_write(m_, 1) != MOSQ_ERR_SUCCESS) break;
      mosquitto_loop_misc(m_);
    }
  }
  mosquitto* m_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The counter's connection to the broker, subscribed to `filter`.
class CounterClient {
 public:
  CounterClient(LiveCounter& counter, const char* clientId) {
    mosquitto_lib_init();
    m_ = mosquitto_new(clientId, true, &counter);
    mosquitto_message_callback_set(m_, LiveCounter::OnMessage);
  }
  ~CounterClient() {
    loop_.reset();
    mosquitto_destroy(m_);
  }
  bool Connect(quint16 port, const char* filter) {
    if (mosquitto_connect(m_, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) {
      std::fprintf(stderr, "no broker\n");
      return false;
    }
    mosquitto_subscribe(m_, nullptr, filter, 0);
    loop_ = std::make_unique<CounterLoop>(m_);
    return true;
  }

 private:
  mosquitto* m_ = nullptr;
  std::unique_ptr<CounterLoop> loop_;
};

// utime + stime of a process (all its threads), in seconds.
inline double ProcessCpuSeconds(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray s = f.readAll();
  const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  return static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

inline double StatusKb(qint64 pid, const char* key) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(static_cast<int>(strlen(key))).trimmed().split(' ').first().toDouble();
  return 0;
}

// Voluntary and involuntary context switches of every thread of a process.
inline double ContextSwitches(qint64 pid) {
  double sum = 0;
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    const qint64 t = tid.toLongLong();
    sum += StatusKb(t, "voluntary_ctxt_switches:") + StatusKb(t, "nonvoluntary_ctxt_switches:");
  }
  return sum;
}

// One counted window of a process that publishes live messages.
struct Window {
  double seconds = 0;
  std::vector<double> rates;  // live messages per second of each topic, lowest first
  uint64_t frames = 0;
  double cpuSeconds = 0, switches = 0, rssMb = 0, hwmMb = 0;

  double Lowest() const { return rates.empty() ? 0 : rates.front(); }
  double Median() const { return rates.empty() ? 0 : rates[rates.size() / 2]; }
  double CpuShare() const { return seconds > 0 ? cpuSeconds / seconds * 100.0 : 0; }
  double UsPerFrame() const { return frames > 0 ? cpuSeconds * 1e6 / static_cast<double>(frames) : 0; }
  double SwitchesPerFrame() const { return frames > 0 ? switches / static_cast<double>(frames) : 0; }
};

// Counts the counter's topics for `seconds` and reads what process `pid` spent meanwhile.
inline Window MeasureWindow(LiveCounter& counter, qint64 pid, int seconds) {
  Window w;
  const double cpu0 = ProcessCpuSeconds(pid), switches0 = ContextSwitches(pid);
  QElapsedTimer t;
  {
    std::lock_guard<std::mutex> lock(counter.m);
    for (auto& [topic, c] : counter.live) c = 0;
    counter.counting = true;
    t.start();
  }
  QThread::msleep(static_cast<unsigned long>(seconds) * 1000);
  {
    std::lock_guard<std::mutex> lock(counter.m);
    counter.counting = false;
    w.seconds = static_cast<double>(t.nsecsElapsed()) / 1e9;
    for (auto& [topic, c] : counter.live) {
      w.rates.push_back(static_cast<double>(c) / w.seconds);
      w.frames += c;
    }
  }
  w.cpuSeconds = ProcessCpuSeconds(pid) - cpu0;
  w.switches = ContextSwitches(pid) - switches0;
  w.rssMb = StatusKb(pid, "VmRSS:") / 1024.0;
  w.hwmMb = StatusKb(pid, "VmHWM:") / 1024.0;
  std::sort(w.rates.begin(), w.rates.end());
  return w;
}

}  // namespace tavolux::bench
