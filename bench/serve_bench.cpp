// bench_serve N SECONDS: N simulators, a mosquitto of its own and one `tavolux-scope --serve`
// watching them all (live on, a record line a second each). Counted at the broker for SECONDS
// once every sensor is online: the slowest sensor's live frames per second as a share of its
// ceiling (the 10 ms pause plus one exchange, measured here beforehand against a simulator),
// and the service's processor time and resident memory.
// Budget (N = 16): every sensor at least 95 % of its ceiling, under 25 % of one core, under 80 MB.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mosquitto.h>
#include <mutex>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/bench_support.h"
#include "core/session/session.h"

using namespace tavolux;

namespace {

quint16 FreePort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

// Median of one live-data exchange against a simulator, in milliseconds.
double MedianExchangeMs(int port) {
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
  return bench::Percentile(ms, 0.5);
}

struct Counter {
  std::mutex m;
  std::map<std::string, uint64_t> live;
  std::atomic<bool> counting{false};
};

void OnMessage(mosquitto*, void* self, const mosquitto_message* msg) {
  auto* c = static_cast<Counter*>(self);
  const std::string topic = msg->topic;
  if (topic.size() < 5 || topic.compare(topic.size() - 5, 5, "/live") != 0) return;
  std::lock_guard<std::mutex> lock(c->m);
  if (c->counting) ++c->live[topic];
  else c->live.emplace(topic, 0);  // seen: the sensor is online
}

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

// Every simulator, the service and the broker hold a few descriptors per sensor: hundreds of
// sensors need more than the usual soft limit of 1024. The children inherit the raised limit.
void RaiseDescriptorLimit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur >= r.rlim_max) return;
  r.rlim_cur = r.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &r);
}

// utime + stime of a process, in seconds.
double ProcessCpuSeconds(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray s = f.readAll();
  const QList<QByteArray> fields = s.mid(s.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 13) return 0;
  return static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong()) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double StatusKb(qint64 pid, const char* key) {
  QFile f(QStringLiteral("/proc/%1/status").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith(key)) return line.mid(static_cast<int>(strlen(key))).trimmed().split(' ').first().toDouble();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  RaiseDescriptorLimit();
  const int n = argc > 1 ? std::max(1, atoi(argv[1])) : 16;
  const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
  QTemporaryDir tmp;
  const QString bin = QCoreApplication::applicationDirPath();

  std::vector<std::unique_ptr<bench::Sim>> sims;
  for (int i = 0; i < n; ++i) {
    sims.push_back(std::make_unique<bench::Sim>());
    if (!sims.back()->Start({"--tcp", "127.0.0.1:0"})) {
      std::fprintf(stderr, "simulator %d did not start\n", i);
      return 1;
    }
  }
  const double exchangeMs = MedianExchangeMs(sims[0]->port);
  if (exchangeMs < 0) {
    std::fprintf(stderr, "no exchange with the simulator\n");
    return 1;
  }
  const double ceiling = 1000.0 / (Session::kPassPauseMs + exchangeMs);

  const quint16 brokerPort = FreePort();
  QFile conf(tmp.path() + "/mosquitto.conf");
  conf.open(QIODevice::WriteOnly);
  conf.write("persistence false\nlog_dest none\nmax_queued_messages 100000\nlistener " + QByteArray::number(brokerPort) +
             " 127.0.0.1\nallow_anonymous true\n");
  conf.close();
  QProcess broker;
  broker.start("/usr/sbin/mosquitto", {"-c", conf.fileName()});
  if (!broker.waitForStarted(5000)) return 1;
  QThread::msleep(300);

  Counter counter;
  mosquitto_lib_init();
  mosquitto* sub = mosquitto_new("bench-serve-counter", true, &counter);
  mosquitto_message_callback_set(sub, OnMessage);
  if (mosquitto_connect(sub, "127.0.0.1", brokerPort, 30) != MOSQ_ERR_SUCCESS) {
    std::fprintf(stderr, "no broker\n");
    return 1;
  }
  mosquitto_subscribe(sub, nullptr, "bench/+/live", 0);
  auto loop = std::make_unique<CounterLoop>(sub);

  QByteArray cfg = "broker = 127.0.0.1:" + QByteArray::number(brokerPort) + "\ntopic = bench\nstate = " +
                   tmp.path().toUtf8() + "/state\n";
  for (int i = 0; i < n; ++i)
    cfg += "\n[s" + QByteArray::number(i) + "]\ntcp = 127.0.0.1:" + QByteArray::number(sims[i]->port) +
           "\nrecord = s" + QByteArray::number(i) + "-%Y-%m-%d.dat\ninterval = 1\n";
  const QString cfgPath = tmp.path() + "/serve.cfg";
  QFile cf(cfgPath);
  cf.open(QIODevice::WriteOnly);
  cf.write(cfg);
  cf.close();
  ::chmod(QFile::encodeName(cfgPath).constData(), 0600);

  QProcess service;
  service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  service.start(bin + "/tavolux-scope", {"--serve", cfgPath});
  if (!service.waitForStarted(5000)) return 1;
  QElapsedTimer wait;
  wait.start();
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(counter.m);
      if (static_cast<int>(counter.live.size()) >= n) break;
    }
    if (wait.elapsed() > 30000) {
      std::fprintf(stderr, "not every sensor came online\n");
      return 1;
    }
    QThread::msleep(50);
  }
  QThread::msleep(1000);  // the first second: connections, images, first files
  const qint64 pid = service.processId();
  const double cpu0 = ProcessCpuSeconds(pid);
  QElapsedTimer window;
  {
    std::lock_guard<std::mutex> lock(counter.m);
    for (auto& [t, c] : counter.live) c = 0;
    counter.counting = true;
    window.start();
  }
  QThread::msleep(static_cast<unsigned long>(seconds) * 1000);
  double elapsedS = 0;
  std::vector<double> rates;
  {
    std::lock_guard<std::mutex> lock(counter.m);
    counter.counting = false;
    elapsedS = static_cast<double>(window.nsecsElapsed()) / 1e9;
    for (auto& [t, c] : counter.live) rates.push_back(static_cast<double>(c) / elapsedS);
  }
  const double cpu = (ProcessCpuSeconds(pid) - cpu0) / elapsedS * 100.0;
  const double rssMb = StatusKb(pid, "VmRSS:") / 1024.0;
  const double hwmMb = StatusKb(pid, "VmHWM:") / 1024.0;
  service.terminate();
  service.waitForFinished(5000);
  loop.reset();
  mosquitto_destroy(sub);
  broker.terminate();
  broker.waitForFinished(3000);

  std::sort(rates.begin(), rates.end());
  const double lowest = rates.empty() ? 0 : rates.front();
  const double share = lowest / ceiling * 100.0;
  std::printf("| sensors | exchange ms | ceiling /s | lowest /s | median /s | lowest share | service CPU | RSS MB | peak RSS MB |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  std::printf("| %d | %.3f | %.1f | %.1f | %.1f | %.1f %% | %.1f %% | %.1f | %.1f |\n", n, exchangeMs, ceiling, lowest,
              rates.empty() ? 0 : rates[rates.size() / 2], share, cpu, rssMb, hwmMb);
  std::printf("lowest sensor: %.1f %% of its ceiling\nservice processor time: %.1f %% of one core\n"
              "service resident memory: %.1f MB\n",
              share, cpu, rssMb);
  // The processor and memory budget is set for 16 sensors; more sensors cost more.
  const bool ok = share >= 95.0 && (n > 16 || (cpu < 25.0 && rssMb < 80.0));
  std::printf("budget (every sensor >= 95 %% of its ceiling; at up to 16 sensors < 25 %% of one core, < 80 MB): %s\n",
              ok ? "holds" : "NOT held");
  return ok ? 0 : 2;
}
