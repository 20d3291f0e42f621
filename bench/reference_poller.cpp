// bench_reference_poller BROKER_HOST:PORT TOPIC SENSOR... | @FILE
//
// The yardstick for the service's processor time: the least a program can do to keep sensors
// streaming. One thread, one epoll, one timerfd for every sensor's next request; per sensor one
// TCP link and one broker connection. Each sensor reads its parameter image once (the same 33
// answers the service reads at connect), then loops: the live request built from that image,
// the 36-byte answer, the live message at QoS 0 to TOPIC/NAME/live, 10 ms rest counted from the
// answer. No record lines, no status, no files. No Qt: plain C++17, libmosquitto driven by this
// loop (mosquitto_loop_read/write/misc), never the library's own select() loop.
//
// A SENSOR is HOST:PORT (named s0, s1, ... in order) or NAME=HOST:PORT; @FILE names one a
// line (blank lines and # comments skipped). Runs until SIGTERM or SIGINT; then prints the
// frames published, the answers missed and the live messages skipped to standard error.
#include <arpa/inet.h>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mosquitto.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <queue>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

#include "core/model/command_frames.h"
#include "core/model/parameter_block.h"
#include "core/model/teach_table.h"

using namespace tavolux;

namespace {

constexpr int64_t kRestNs = 10'000'000;        // from the answer to the next request
constexpr int64_t kAnswerTimeoutNs = 3'000'000'000;  // the link's default
constexpr int64_t kReconnectNs = 1'000'000'000;
constexpr int64_t kMiscNs = 1'000'000'000;     // keep-alive and time-out checks
constexpr int kImageAnswers = 2 + kTeachRowCount;

volatile std::sig_atomic_t gStop = 0;
void OnSignal(int) { gStop = 1; }

int64_t MonoNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t WallMs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// The live message as the service publishes it: the same fields in the same order and format.
class Json {
 public:
  Json(char* out, size_t cap) : p_(out), end_(out + cap) {}
  void Text(const char* s) {
    while (*s && p_ < end_) *p_++ = *s++;
  }
  void Number(long v) { p_ = std::to_chars(p_, end_, v).ptr; }
  void Digits(unsigned v, int width) {
    if (end_ - p_ < width) {
      p_ = end_;
      return;
    }
    for (int i = width - 1; i >= 0; --i, v /= 10) p_[i] = static_cast<char>('0' + v % 10);
    p_ += width;
  }
  void IsoUtc(int64_t ms) {
    const time_t s = static_cast<time_t>(ms / 1000);
    tm t{};
    gmtime_r(&s, &t);
    Text("\"");
    Digits(static_cast<unsigned>(t.tm_year + 1900), 4);
    Text("-");
    Digits(static_cast<unsigned>(t.tm_mon + 1), 2);
    Text("-");
    Digits(static_cast<unsigned>(t.tm_mday), 2);
    Text("T");
    Digits(static_cast<unsigned>(t.tm_hour), 2);
    Text(":");
    Digits(static_cast<unsigned>(t.tm_min), 2);
    Text(":");
    Digits(static_cast<unsigned>(t.tm_sec), 2);
    Text(".");
    Digits(static_cast<unsigned>(ms % 1000), 3);
    Text("Z\"");
  }
  bool Fits() const { return p_ < end_; }
  char* End() const { return p_; }

 private:
  char* p_;
  char* end_;
};

int LivePayload(char* out, size_t cap, const uint8_t* answer, uint16_t calcmode, int64_t ms) {
  // Live words 2..15: red, green, blue, X, Y, INT, colour, raw r/g/b, temperature, group,
  // trigger, delta C (signed on the wire).
  auto word = [answer](int i) { return static_cast<long>(WordAt(answer, i)); };
  Json j(out, cap);
  j.Text("{\"time\":");
  j.IsoUtc(ms);
  static const struct {
    const char* key;
    int word;
  } kFields[] = {{",\"red\":", 2},    {",\"green\":", 3},  {",\"blue\":", 4},  {",\"x\":", 5},
                 {",\"y\":", 6},      {",\"int\":", 7},    {",\"colour\":", 8}, {",\"group\":", 13}};
  for (const auto& f : kFields) {
    j.Text(f.key);
    j.Number(word(f.word));
  }
  j.Text(",\"delta_c\":");
  j.Number(static_cast<int16_t>(WordAt(answer, 15)));
  j.Text(",\"temp\":");
  j.Number(word(12));
  j.Text(",\"calcmode\":\"");
  if (const char* name = CalcModeName(calcmode))
    j.Text(name);
  else
    j.Number(calcmode);
  j.Text("\"}");
  return j.Fits() ? static_cast<int>(j.End() - out) : 0;
}

enum Kind : uint64_t { kSensorFd = 0, kBrokerFd = 1, kTimerFd = 2 };
uint64_t Tag(size_t index, Kind kind) { return static_cast<uint64_t>(index) << 2 | kind; }

struct Sensor {
  std::string name, topic;
  sockaddr_in addr{};
  int fd = -1;
  enum class State { Down, Connecting, Waiting, Resting } state = State::Down;
  int imageStep = 0;  // answers of the image read so far; kImageAnswers once live
  WorkingCopy image;
  TxBuffer tx{};
  RxBuffer rx{};
  int got = 0;
  int64_t askedNs = 0;
  int64_t dueNs = 0;  // the one deadline that counts; older entries in the heap are stale
  mosquitto* mqtt = nullptr;
  int mqttFd = -1;
  bool mqttUp = false, mqttOut = false;
  uint64_t published = 0, missed = 0, skipped = 0;
};

class Poller {
 public:
  Poller(std::string brokerHost, int brokerPort, std::vector<Sensor> sensors)
      : host_(std::move(brokerHost)), port_(brokerPort), sensors_(std::move(sensors)) {}

  int Run() {
    ep_ = epoll_create1(EPOLL_CLOEXEC);
    timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (ep_ < 0 || timer_ < 0) return Fail("epoll/timerfd");
    Watch(timer_, EPOLLIN, Tag(0, kTimerFd), EPOLL_CTL_ADD);
    for (size_t i = 0; i < sensors_.size(); ++i) {
      StartBroker(i);
      Connect(i);
    }
    int64_t nextMisc = MonoNs() + kMiscNs;
    std::vector<epoll_event> events(std::max<size_t>(64, 2 * sensors_.size() + 1));
    while (!gStop) {
      const int64_t untilMisc = nextMisc - MonoNs();
      const int n = epoll_wait(ep_, events.data(), static_cast<int>(events.size()),
                               untilMisc <= 0 ? 0 : static_cast<int>(untilMisc / 1'000'000 + 1));
      if (n < 0 && errno != EINTR) return Fail("epoll_wait");
      // Every answer of this batch was there when the wait returned: its rest counts from then.
      // The requests that are due go out first, before the batch's answers are published.
      wokeNs_ = MonoNs();
      for (int k = 0; k < n; ++k)
        if ((events[static_cast<size_t>(k)].data.u64 & 3) == kTimerFd) Expired();
      for (int k = 0; k < n; ++k) {
        const uint64_t tag = events[static_cast<size_t>(k)].data.u64;
        const size_t i = tag >> 2;
        const uint32_t ev = events[static_cast<size_t>(k)].events;
        switch (static_cast<Kind>(tag & 3)) {
          case kTimerFd: break;
          case kSensorFd: SensorReady(i, ev); break;
          case kBrokerFd: BrokerReady(i, ev); break;
        }
      }
      if (MonoNs() >= nextMisc) {
        Misc();
        nextMisc += kMiscNs;
      }
    }
    uint64_t published = 0, missed = 0, skipped = 0;
    for (Sensor& s : sensors_) {
      published += s.published;
      missed += s.missed;
      skipped += s.skipped;
      if (s.mqtt) {
        mosquitto_disconnect(s.mqtt);
        mosquitto_destroy(s.mqtt);
      }
      if (s.fd >= 0) close(s.fd);
    }
    std::fprintf(stderr, "reference poller: %llu live messages, %llu answers missed, %llu skipped (broker behind)\n",
                 static_cast<unsigned long long>(published), static_cast<unsigned long long>(missed),
                 static_cast<unsigned long long>(skipped));
    return 0;
  }

 private:
  struct Due {
    int64_t ns;
    size_t sensor;
    bool operator>(const Due& o) const { return ns > o.ns; }
  };

  static int Fail(const char* what) {
    std::perror(what);
    return 1;
  }

  void Watch(int fd, uint32_t events, uint64_t tag, int op) {
    epoll_event e{};
    e.events = events;
    e.data.u64 = tag;
    epoll_ctl(ep_, op, fd, &e);
  }

  // Every sensor has at most one entry: its rest's end or its next connection attempt.
  void At(size_t i, int64_t ns) {
    sensors_[i].dueNs = ns;
    due_.push({ns, i});
    if (armedNs_ == 0 || ns < armedNs_) Arm(ns);
  }

  void Arm(int64_t ns) {
    itimerspec t{};
    t.it_value.tv_sec = ns / 1'000'000'000;
    t.it_value.tv_nsec = ns % 1'000'000'000;
    timerfd_settime(timer_, TFD_TIMER_ABSTIME, &t, nullptr);
    armedNs_ = ns;
  }

  void Expired() {
    uint64_t ticks = 0;
    if (read(timer_, &ticks, sizeof ticks) < 0 && errno != EAGAIN) return;
    armedNs_ = 0;
    const int64_t now = MonoNs();
    while (!due_.empty() && due_.top().ns <= now) {
      const Due d = due_.top();
      due_.pop();
      Sensor& s = sensors_[d.sensor];
      if (d.ns != s.dueNs) continue;
      s.dueNs = 0;
      const size_t i = d.sensor;
      if (s.state == Sensor::State::Resting) Ask(i);
      else if (s.state == Sensor::State::Down) Connect(i);
    }
    if (!due_.empty()) Arm(due_.top().ns);
  }

  void Connect(size_t i) {
    Sensor& s = sensors_[i];
    s.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(s.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(s.fd, reinterpret_cast<const sockaddr*>(&s.addr), sizeof s.addr) != 0 && errno != EINPROGRESS) {
      Lost(i);
      return;
    }
    s.state = Sensor::State::Connecting;
    s.imageStep = 0;
    Watch(s.fd, EPOLLOUT, Tag(i, kSensorFd), EPOLL_CTL_ADD);
  }

  void Lost(size_t i) {
    Sensor& s = sensors_[i];
    if (s.fd >= 0) close(s.fd);  // leaves the epoll set with it
    s.fd = -1;
    s.state = Sensor::State::Down;
    At(i, MonoNs() + kReconnectNs);
  }

  // The image read first (parameter halves 1 and 2, then every teach row), then live frames:
  // each request carries the image's first sixteen words, as the service's do.
  void Ask(size_t i) {
    Sensor& s = sensors_[i];
    if (s.imageStep < 2)
      BuildFrame(s.tx, s.image.block, kCmdReadParams, static_cast<uint16_t>(s.imageStep + 1), 0, 0);
    else if (s.imageStep < kImageAnswers)
      BuildFrame(s.tx, s.image.block, kCmdReadRow, static_cast<uint16_t>(s.imageStep - 2), 0, 0);
    else
      BuildFrame(s.tx, s.image.block, kCmdLiveData, 0, 0, 0);
    s.got = 0;
    s.askedNs = MonoNs();
    s.state = Sensor::State::Waiting;
    if (write(s.fd, s.tx.data(), kFrameBytes) != kFrameBytes) Lost(i);
  }

  void SensorReady(size_t i, uint32_t ev) {
    Sensor& s = sensors_[i];
    if (s.state == Sensor::State::Connecting) {
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0 || (ev & (EPOLLERR | EPOLLHUP))) {
        Lost(i);
        return;
      }
      Watch(s.fd, EPOLLIN, Tag(i, kSensorFd), EPOLL_CTL_MOD);
      Ask(i);
      return;
    }
    const ssize_t r = read(s.fd, s.rx.data() + s.got, s.rx.size() - static_cast<size_t>(s.got));
    if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) {
      Lost(i);
      return;
    }
    if (r < 0 || s.state != Sensor::State::Waiting) return;
    s.got += static_cast<int>(r);
    if (s.got < kFrameBytes) return;
    const int64_t answeredNs = wokeNs_;
    if (s.imageStep < kImageAnswers) {
      DecodeAnswerFrame(s.rx, s.image.block);
      ApplyParameterAnswer(s.image);
      ++s.imageStep;
      Ask(i);
      return;
    }
    if (IsMeasurement(s.rx.data())) Publish(s);
    s.state = Sensor::State::Resting;
    At(i, answeredNs + kRestNs);
  }

  void Publish(Sensor& s) {
    if (!s.mqttUp) return;
    // Bytes still waiting for the socket: the broker is behind, and a frame is only a view.
    if (mosquitto_want_write(s.mqtt)) {
      ++s.skipped;
      return;
    }
    char payload[256];
    const int n = LivePayload(payload, sizeof payload, s.rx.data(), s.image.params[kCalcmode], WallMs());
    if (n > 0 && mosquitto_publish(s.mqtt, nullptr, s.topic.c_str(), n, payload, 0, false) == MOSQ_ERR_SUCCESS)
      ++s.published;
    WantWrite(static_cast<size_t>(&s - sensors_.data()));
  }

  static void OnConnect(mosquitto*, void* self, int rc) { static_cast<Sensor*>(self)->mqttUp = rc == 0; }

  void StartBroker(size_t i) {
    Sensor& s = sensors_[i];
    if (!s.mqtt) {
      s.mqtt = mosquitto_new(("reference-" + s.name).c_str(), true, &s);
      mosquitto_int_option(s.mqtt, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
      mosquitto_int_option(s.mqtt, MOSQ_OPT_TCP_NODELAY, 1);
      mosquitto_connect_callback_set(s.mqtt, OnConnect);
    }
    s.mqttUp = false;
    if (mosquitto_connect_async(s.mqtt, host_.c_str(), port_, 30) != MOSQ_ERR_SUCCESS) return;
    s.mqttFd = mosquitto_socket(s.mqtt);
    if (s.mqttFd < 0) return;
    s.mqttOut = mosquitto_want_write(s.mqtt);
    Watch(s.mqttFd, EPOLLIN | (s.mqttOut ? EPOLLOUT : 0u), Tag(i, kBrokerFd), EPOLL_CTL_ADD);
  }

  void BrokerReady(size_t i, uint32_t ev) {
    Sensor& s = sensors_[i];
    int rc = MOSQ_ERR_SUCCESS;
    if (ev & (EPOLLIN | EPOLLHUP | EPOLLERR)) rc = mosquitto_loop_read(s.mqtt, 1);
    if (rc == MOSQ_ERR_SUCCESS && (ev & EPOLLOUT)) rc = mosquitto_loop_write(s.mqtt, 1);
    if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(s.mqtt) < 0) {
      BrokerLost(i);
      return;
    }
    WantWrite(i);
  }

  void WantWrite(size_t i) {
    Sensor& s = sensors_[i];
    const bool want = mosquitto_want_write(s.mqtt);
    if (want == s.mqttOut || s.mqttFd < 0) return;
    s.mqttOut = want;
    Watch(s.mqttFd, EPOLLIN | (want ? EPOLLOUT : 0u), Tag(i, kBrokerFd), EPOLL_CTL_MOD);
  }

  void BrokerLost(size_t i) {
    Sensor& s = sensors_[i];
    if (s.mqttFd >= 0) epoll_ctl(ep_, EPOLL_CTL_DEL, s.mqttFd, nullptr);
    s.mqttFd = -1;
    s.mqttUp = false;
  }

  // Once a second: keep-alives, a new try for lost broker connections, answers overdue.
  void Misc() {
    const int64_t now = MonoNs();
    for (size_t i = 0; i < sensors_.size(); ++i) {
      Sensor& s = sensors_[i];
      if (s.mqttFd < 0) {
        StartBroker(i);
      } else {
        mosquitto_loop_misc(s.mqtt);
        if (mosquitto_socket(s.mqtt) < 0) BrokerLost(i);
        else WantWrite(i);
      }
      if (s.state == Sensor::State::Waiting && now - s.askedNs > kAnswerTimeoutNs) {
        ++s.missed;
        Lost(i);
      }
    }
  }

  std::string host_;
  int port_;
  std::vector<Sensor> sensors_;
  int ep_ = -1, timer_ = -1;
  int64_t armedNs_ = 0;
  int64_t wokeNs_ = 0;  // when the last wait returned
  std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due_;
};

bool SplitHostPort(const std::string& text, std::string* host, int* port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  *host = text.substr(0, colon);
  const char* first = text.c_str() + colon + 1;
  const char* last = text.c_str() + text.size();
  const auto r = std::from_chars(first, last, *port);
  return r.ec == std::errc() && r.ptr == last && *port > 0 && *port < 65536;
}

// NAME=HOST:PORT or HOST:PORT; the host is an IPv4 address or a name looked up now, before
// the loop starts.
bool ParseSensor(const std::string& entry, size_t index, const std::string& topic, Sensor* s) {
  const size_t eq = entry.find('=');
  s->name = eq == std::string::npos ? "s" + std::to_string(index) : entry.substr(0, eq);
  std::string host;
  int port = 0;
  if (s->name.empty() || !SplitHostPort(eq == std::string::npos ? entry : entry.substr(eq + 1), &host, &port))
    return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  s->addr = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  s->addr.sin_port = htons(static_cast<uint16_t>(port));
  freeaddrinfo(found);
  s->topic = topic + "/" + s->name + "/live";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s BROKER_HOST:PORT TOPIC SENSOR... | @FILE\n"
                         "  SENSOR is HOST:PORT or NAME=HOST:PORT; @FILE names one a line\n",
                 argv[0]);
    return 1;
  }
  std::string brokerHost;
  int brokerPort = 0;
  if (!SplitHostPort(argv[1], &brokerHost, &brokerPort)) {
    std::fprintf(stderr, "not a broker HOST:PORT: %s\n", argv[1]);
    return 1;
  }
  const std::string topic = argv[2];
  std::vector<std::string> specs;
  for (int a = 3; a < argc; ++a) {
    if (argv[a][0] != '@') {
      specs.emplace_back(argv[a]);
      continue;
    }
    std::ifstream in(argv[a] + 1);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[a] + 1);
      return 1;
    }
    for (std::string line; std::getline(in, line);) {
      const size_t b = line.find_first_not_of(" \t\r"), e = line.find_last_not_of(" \t\r");
      if (b != std::string::npos && line[b] != '#') specs.push_back(line.substr(b, e - b + 1));
    }
  }
  std::vector<Sensor> sensors(specs.size());
  for (size_t i = 0; i < specs.size(); ++i) {
    if (!ParseSensor(specs[i], i, topic, &sensors[i])) {
      std::fprintf(stderr, "not a sensor NAME=HOST:PORT or HOST:PORT: %s\n", specs[i].c_str());
      return 1;
    }
  }
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);
  mosquitto_lib_init();
  const int rc = Poller(brokerHost, brokerPort, std::move(sensors)).Run();
  mosquitto_lib_cleanup();
  return rc;
}
