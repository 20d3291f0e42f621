// The unattended service as it runs: the real executable, real simulators, a real mosquitto.
#include <QJsonArray>
#include <cstring>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/files/record_position.h"
#include "serve/serve_fixture.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

// Runs the service as a child process against simulators and a broker, and judges it from outside:
// by the messages a subscriber collects, the log, the record files, the kept position and the exit
// code. The broker and the simulators that are to answer start before the service, because the
// config names their ports. A subscriber that must see a run from its beginning also starts before
// the service, while one started late shows what the broker retained. The helpers here read times,
// states and line numbers out of the JSON payloads. WaitUntil with a condition that stays false
// serves as a fixed pause.
qint64 TimeOf(const MqttSubscriber::Message& m) {
  return QDateTime::fromString(JsonOf(m.payload)["time"].toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

// Picks by the time inside the payload, not by arrival, so a message delivered late still counts
// for the moment it describes. Both ends are included and the order is kept.
std::vector<MqttSubscriber::Message> Between(const std::vector<MqttSubscriber::Message>& all, qint64 from, qint64 to) {
  std::vector<MqttSubscriber::Message> out;
  for (const auto& m : all)
    if (TimeOf(m) >= from && TimeOf(m) <= to) out.push_back(m);
  return out;
}

// `after` is an index into the topic's messages. Pass the count taken before an event and older
// messages are ignored: with 3 seen before, the search begins at the fourth. With nothing newer
// the answer is false.
bool HasState(MqttSubscriber& sub, const QString& topic, const QString& state, size_t after = 0) {
  const auto m = sub.On(topic);
  for (size_t i = after; i < m.size(); ++i)
    if (JsonOf(m[i].payload)["state"].toString() == state) return true;
  return false;
}

// A set, so a line delivered twice counts once and the lines come out sorted. JSON numbers are
// doubles, which hold whole numbers exactly up to 2^53. A payload without "line" would show up as
// 0.
std::set<qint64> LinesOf(const std::vector<MqttSubscriber::Message>& m) {
  std::set<qint64> lines;
  for (const auto& x : m) lines.insert(static_cast<qint64>(JsonOf(x.payload)["line"].toDouble()));
  return lines;
}

// Two sensors, each at the pace of its live loop, each on its own topics: live frames, the
// parameter image (retained), the status, and the interval's record lines with their numbers.
TEST_F(ServeTest, TwoSensorsAtFullRateEachOnItsTopics) {
  StartBroker();
  SimProcess a, b;
  ASSERT_TRUE(a.StartTcp()) << qPrintable(a.Error());
  ASSERT_TRUE(b.StartTcp({"--ident", "SECOND SENSOR"})) << qPrintable(b.Error());
  MqttSubscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/t/#")) << qPrintable(sub.Error());
  // Sensor a records five lines a second; b has no record key, which the check for an empty record
  // topic further down relies on.
  const QString cfg = WriteConfig(Head() + TcpSection("a", a.TcpPort(), "record = a-%Y-%m-%d.dat\ninterval = 0.2\n") +
                                  TcpSection("b", b.TcpPort()));
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(cfg));
  // At about 95 frames a second 150 frames take some 1.6 s, long enough for a to write the four or
  // more record lines asked for below.
  ASSERT_TRUE(WaitUntil([&] { return sub.On("plant/t/a/live").size() >= 150 && sub.On("plant/t/b/live").size() >= 150; },
                        15000))
      << qPrintable(svc.Log());
  // The loop rests 10 ms after each answer: about 95 frames a second over loopback.
  EXPECT_GE(Rate(sub.On("plant/t/a/live"), 20), 70.0);
  EXPECT_GE(Rate(sub.On("plant/t/b/live"), 20), 70.0);
  const QJsonObject frame = JsonOf(sub.On("plant/t/b/live").back().payload);
  EXPECT_TRUE(frame.contains("red") && frame.contains("calcmode")) << qPrintable(sub.On("plant/t/b/live").back().payload);

  EXPECT_TRUE(HasState(sub, "plant/t/a/status", "online"));
  const auto bStatus = sub.On("plant/t/b/status");
  ASSERT_FALSE(bStatus.empty());
  EXPECT_EQ(JsonOf(bStatus.back().payload)["state"].toString(), "online");
  EXPECT_EQ(JsonOf(bStatus.back().payload)["ident"].toString(), "SECOND SENSOR");
  // This subscriber comes after the parameter images were published, so what it gets at once is
  // what the broker kept. The retained flag is set on such deliveries; `sub`, subscribed
  // beforehand, could not show it.
  MqttSubscriber late;
  ASSERT_TRUE(late.Start(broker.Port(), "plant/t/+/parameters")) << qPrintable(late.Error());
  // One image for each sensor: the + in the topic stands for exactly one level, here a or b.
  ASSERT_TRUE(WaitUntil([&] { return late.Messages().size() >= 2; }, 5000));
  for (const auto& m : late.Messages()) {
    EXPECT_TRUE(m.retained);
    EXPECT_EQ(JsonOf(m.payload)["op"].toString(), "GET");
    EXPECT_EQ(JsonOf(m.payload)["words"].toArray().size(), 247);
  }

  const auto records = sub.On("plant/t/a/record");
  ASSERT_GE(records.size(), 4u);
  for (size_t i = 0; i < records.size(); ++i) {
    const QJsonObject r = JsonOf(records[i].payload);
    EXPECT_EQ(r["line"].toInt(), static_cast<int>(i) + 2) << "the header is line 1";
    EXPECT_EQ(r["file"].toString(), TodaysFile("a"));
  }
  EXPECT_TRUE(sub.On("plant/t/b/record").empty());
  svc.Signal(SIGTERM);
  ASSERT_TRUE(svc.Exited(5000));
  EXPECT_EQ(svc.proc.exitCode(), 0);
}

// A simulator killed and started again on its port: its sensor says down with the reason, comes
// back by itself, and records nothing for the gap; the other sensor's pace never drops.
TEST_F(ServeTest, ALostSensorComesBackWhileTheOtherGoesOn) {
  StartBroker();
  SimProcess a, b;
  ASSERT_TRUE(a.StartTcp()) << qPrintable(a.Error());
  ASSERT_TRUE(b.StartTcp()) << qPrintable(b.Error());
  // Kept because the simulator must return on the very port written in the config; the service
  // knows no other.
  const quint16 aPort = a.TcpPort();
  MqttSubscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/t/#")) << qPrintable(sub.Error());
  const QString cfg =
      WriteConfig(Head() + TcpSection("a", aPort, "record = a.dat\ninterval = 0.05\n") + TcpSection("b", b.TcpPort()));
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(cfg));
  ASSERT_TRUE(WaitUntil([&] { return sub.On("plant/t/a/live").size() >= 100 && sub.On("plant/t/b/live").size() >= 100; },
                        15000))
      << qPrintable(svc.Log());
  // Taken before the trouble, so b is measured against its own pace on this machine rather than a
  // fixed figure. With 95 before, the limit below is about 81.
  const double before = Rate(sub.On("plant/t/b/live"), 20);

  // The topic may already hold a "down" from the start-up, the one with the reason "starting".
  // Counting from here makes the wait see the new one.
  const size_t statusBefore = sub.On("plant/t/a/status").size();
  const qint64 gone = QDateTime::currentMSecsSinceEpoch();
  a.Stop();
  ASSERT_TRUE(WaitUntil([&] { return HasState(sub, "plant/t/a/status", "down", statusBefore); }, 5000));
  // Holds the gap open for a second, in which a would have written about 20 lines and b sends
  // about 95 frames, well over the 20 its rate is worked out from.
  WaitUntil([] { return false; }, 1000);
  // Read before the simulator starts, so the span from `gone` to `back` holds no moment at which a
  // could have answered after the restart.
  const qint64 back = QDateTime::currentMSecsSinceEpoch();
  ASSERT_TRUE(a.Start({"--tcp", QStringLiteral("127.0.0.1:%1").arg(aPort)})) << qPrintable(a.Error());
  const size_t statusDown = sub.On("plant/t/a/status").size();
  ASSERT_TRUE(WaitUntil([&] { return HasState(sub, "plant/t/a/status", "online", statusDown); }, 5000))
      << qPrintable(svc.Log());
  const size_t liveBack = sub.On("plant/t/a/live").size();
  // "online" alone does not show that frames flow again; twenty more of them do.
  ASSERT_TRUE(WaitUntil([&] { return sub.On("plant/t/a/live").size() >= liveBack + 20; }, 5000));

  for (const auto& m : sub.On("plant/t/a/status")) {
    const QJsonObject s = JsonOf(m.payload);
    // The "down" said while starting has no lost connection behind it, so it is left out of the
    // check on reasons.
    if (s["state"].toString() != "down" || s["reason"].toString() == "starting") continue;
    // Two reasons are right here: the standing connection was closed, or a later try found nobody
    // on the port.
    EXPECT_TRUE(s["reason"].toString().contains("closed") || s["reason"].toString().contains("cannot connect"))
        << qPrintable(m.payload);
    EXPECT_TRUE(s.contains("time"));
  }
  const auto bDuring = Between(sub.On("plant/t/b/live"), gone, back);
  ASSERT_GE(bDuring.size(), 20u);
  EXPECT_GE(Rate(bDuring), 0.85 * before) << "before " << before;
  // `gone` was read before the simulator was stopped, so a last line may still carry a slightly
  // later time. The 100 ms, two recording intervals, leave room for it.
  EXPECT_TRUE(Between(sub.On("plant/t/a/record"), gone + 100, back).empty()) << "no invented lines for the gap";
  // The lines on either side of the gap follow each other in the file.
  const auto lines = LinesOf(sub.On("plant/t/a/record"));
  // Must be fatal: the next check reads the last element, which an empty set does not have.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(static_cast<qint64>(lines.size()), *lines.rbegin() - 1);
  const QString log = svc.Log();
  EXPECT_TRUE(log.contains("a: down: the server closed the connection")) << qPrintable(log);
  EXPECT_TRUE(log.contains("a: back on 127.0.0.1:" + QString::number(aPort))) << qPrintable(log);
  EXPECT_LE(log.count("a: down:"), 3) << "one line per change, not per retry: " << qPrintable(log);
  svc.Signal(SIGTERM);
  ASSERT_TRUE(svc.Exited(5000));
}

// The broker stops in its tracks and dies while the sensor records faster than the memory
// queue holds: the lines wait in the file and, once a broker is back, every one arrives in order.
TEST_F(ServeTest, ABrokerAwayLongerThanTheQueueHoldsLosesNoLine) {
  StartBroker();
  SimProcess a;
  ASSERT_TRUE(a.StartTcp()) << qPrintable(a.Error());
  MqttSubscriber first, second;
  ASSERT_TRUE(first.Start(broker.Port(), "plant/t/a/record")) << qPrintable(first.Error());
  // Fifty lines a second against a queue of two: without a broker it is full after about 40 ms.
  // Live frames are off, so the traffic under test is the record lines.
  const QString cfg = WriteConfig(Head("record_queue = 2\n") +
                                  TcpSection("a", a.TcpPort(), "record = a.dat\ninterval = 0.02\nlive = off\n"));
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(cfg));
  ASSERT_TRUE(WaitUntil([&] { return first.Messages().size() >= 20; }, 10000)) << qPrintable(svc.Log());
  // Frozen first, so the subscriber takes what the broker had handed on before it dies.
  ::kill(static_cast<pid_t>(broker.Pid()), SIGSTOP);
  // The connection still stands while the broker is frozen, so lines sent in this pause, up to
  // about 15, go out without an acknowledgement. They are the ones that must be sent again.
  WaitUntil([] { return false; }, 300);
  broker.Kill();
  first.Stop();
  const size_t atKill = RecordLines(state() + "/a.dat").size();
  // Forty more lines take about 0.8 s and are twenty times what the queue holds, so most of them
  // can come later only from the file.
  ASSERT_TRUE(WaitUntil([&] { return RecordLines(state() + "/a.dat").size() >= atKill + 40; }, 10000));
  ASSERT_TRUE(svc.WaitLog("a: record queue: full", 5000)) << qPrintable(svc.Log());

  // On the same port as before, since the running service goes on trying the address in its
  // config.
  ASSERT_TRUE(broker.Start(dir(), {}, broker.Port())) << qPrintable(broker.Error());
  ASSERT_TRUE(second.Start(broker.Port(), "plant/t/a/record")) << qPrintable(second.Error());
  ASSERT_TRUE(svc.WaitLog("record lines sent again from the file", 15000)) << qPrintable(svc.Log());
  svc.Signal(SIGTERM);
  ASSERT_TRUE(svc.Exited(5000));
  RecordPosition p;
  ASSERT_TRUE(KeptPosition("a", &p));
  const size_t total = RecordLines(state() + "/a.dat").size();
  // With 120 rows the kept position must be 115 or later. A few of the newest lines may be
  // unacknowledged when SIGTERM comes, so equality would ask too much.
  EXPECT_GE(p.line, static_cast<int64_t>(total) - 5) << "nearly all acknowledged before the end";
  // The broker's acknowledgement to the service can come before its delivery to this subscriber,
  // so the last acknowledged line may still be on its way.
  ASSERT_TRUE(WaitUntil([&] { return !second.Messages().empty() && LinesOf(second.Messages()).count(p.line); }, 5000));
  // Neither subscriber saw the whole run: the first ended with the old broker, the second began
  // with the new one. Together they must cover every line up to the kept position; an overlap is
  // allowed.
  std::set<qint64> got = LinesOf(first.Messages());
  const std::set<qint64> again = LinesOf(second.Messages());
  got.insert(again.begin(), again.end());
  for (qint64 line = 2; line <= p.line; ++line) EXPECT_TRUE(got.count(line)) << "line " << line << " of " << p.line;
  qint64 last = 0;
  // Strictly rising, so within the second subscriber's messages a line sent twice fails as well as
  // one out of order. Gaps are caught by the loop above.
  for (const auto& m : second.Messages()) {
    const qint64 line = static_cast<qint64>(JsonOf(m.payload)["line"].toDouble());
    EXPECT_GT(line, last) << "in order";
    last = line;
  }
}

// A broker outage during recording, then the service killed outright and started again: what
// the broker never acknowledged goes again from the file, before the new lines.
TEST_F(ServeTest, AKilledServiceSendsAgainWhatTheBrokerNeverAcknowledged) {
  StartBroker();
  SimProcess a;
  ASSERT_TRUE(a.StartTcp()) << qPrintable(a.Error());
  MqttSubscriber first, second;
  ASSERT_TRUE(first.Start(broker.Port(), "plant/t/a/record")) << qPrintable(first.Error());
  const QString cfg =
      WriteConfig(Head() + TcpSection("a", a.TcpPort(), "record = a-%Y-%m-%d.dat\ninterval = 0.05\nlive = off\n"));
  const QString file = TodaysFile("a");
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(cfg));
  ASSERT_TRUE(WaitUntil([&] { return first.Messages().size() >= 10; }, 10000)) << qPrintable(svc.Log());
  ::kill(static_cast<pid_t>(broker.Pid()), SIGSTOP);
  WaitUntil([] { return false; }, 300);
  broker.Kill();
  first.Stop();
  const size_t atOutage = RecordLines(file).size();
  // Fifteen lines, about 0.75 s of recording, that the broker cannot have received.
  ASSERT_TRUE(WaitUntil([&] { return RecordLines(file).size() >= atOutage + 15; }, 10000));
  // SIGKILL cannot be caught, so no closing code runs and the next run has nothing to go by but
  // what is on disk.
  svc.Signal(SIGKILL);
  ASSERT_TRUE(svc.Exited(5000));
  const int64_t atKill = static_cast<int64_t>(RecordLines(file).size());

  ASSERT_TRUE(broker.Start(dir(), {}, broker.Port())) << qPrintable(broker.Error());
  ASSERT_TRUE(second.Start(broker.Port(), "plant/t/a/record")) << qPrintable(second.Error());
  ServiceProcess again;
  ASSERT_TRUE(again.Start(cfg));
  ASSERT_TRUE(WaitUntil([&] { return LinesOf(second.Messages()).count(atKill + 3); }, 15000)) << qPrintable(again.Log());
  again.Signal(SIGTERM);
  ASSERT_TRUE(again.Exited(5000));
  EXPECT_EQ(again.proc.exitCode(), 0);
  RecordPosition p;
  ASSERT_TRUE(KeptPosition("a", &p));
  ASSERT_TRUE(WaitUntil([&] { return LinesOf(second.Messages()).count(p.line); }, 5000));

  std::set<qint64> got = LinesOf(first.Messages());
  const std::set<qint64> later = LinesOf(second.Messages());
  got.insert(later.begin(), later.end());
  for (qint64 line = 2; line <= p.line; ++line) EXPECT_TRUE(got.count(line)) << "line " << line << " of " << p.line;
  // The lines sent again come first, in order, marked, then the new ones.
  qint64 last = 0;
  for (const auto& m : second.Messages()) {
    const QJsonObject r = JsonOf(m.payload);
    const qint64 line = static_cast<qint64>(r["line"].toDouble());
    EXPECT_GT(line, last);
    last = line;
    EXPECT_EQ(r["replayed"].toBool(), line <= atKill) << line;
    EXPECT_EQ(r["file"].toString(), file);
  }
}

// SIGTERM: every loop ends after its frame, a triggered sensor is told to stop sending, the
// record files are whole, "offline" is left on the status topics, exit 0 well within 2 s.
TEST_F(ServeTest, SigtermEndsEveryLoopCleanly) {
  StartBroker();
  SimProcess trig, paced;
  const QString log = dir() + "/trig.log";
  ASSERT_TRUE(trig.StartTcp({"--trigger-ms", "20", "--log", log})) << qPrintable(trig.Error());
  ASSERT_TRUE(paced.StartTcp()) << qPrintable(paced.Error());
  // One sensor of each kind: trig sends by itself every 20 ms, paced is asked by the service.
  // Their loops wait for different things, so both have to be seen to end.
  const QString cfg = WriteConfig(Head() + TcpSection("trig", trig.TcpPort(), "record = trig.dat\ntrigger = on\n") +
                                  TcpSection("paced", paced.TcpPort(), "record = paced.dat\ninterval = 0.05\n"));
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(cfg));
  ASSERT_TRUE(WaitUntil([&] { return RecordLines(state() + "/trig.dat").size() >= 10 &&
                                     RecordLines(state() + "/paced.dat").size() >= 10; },
                        10000))
      << qPrintable(svc.Log());
  // Started before the signal so the whole stop is measured. The 5 s below merely bound the wait;
  // the 2 s promise is checked on its own, so a slow stop is reported as slow and the remaining
  // checks still run.
  QElapsedTimer t;
  t.start();
  svc.Signal(SIGTERM);
  ASSERT_TRUE(svc.Exited(5000));
  EXPECT_LT(t.elapsed(), 2000);
  // Comes before the exit code, which means nothing for a process that died from a signal.
  EXPECT_EQ(svc.proc.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(svc.proc.exitCode(), 0) << qPrintable(svc.Log());

  for (const char* name : {"trig.dat", "paced.dat"}) {
    SCOPED_TRACE(name);
    const std::vector<QByteArray> lines = RecordLines(state() + "/" + name);
    ASSERT_GE(lines.size(), 10u);
    EXPECT_TRUE(lines[0].startsWith("DATE\tTIME\t"));
    for (size_t i = 1; i < lines.size(); ++i) {
      // Reaches the last line as well, so a row cut short by the stop is found. Ten tabs make
      // eleven columns.
      EXPECT_TRUE(lines[i].endsWith("\r\n"));
      EXPECT_EQ(lines[i].count('\t'), 10);
    }
  }
  // The last frame the triggered sensor got: command 50 with 0, triggered sending off.
  const auto frames = SimProcess::LoggedFrames(log);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back()[1], 50);
  EXPECT_EQ(frames.back()[3], 0);

  // The service has ended by now, so what arrives here is what the broker retained: the state
  // anyone subscribing later will find.
  MqttSubscriber late;
  ASSERT_TRUE(late.Start(broker.Port(), "plant/t/+/status")) << qPrintable(late.Error());
  ASSERT_TRUE(WaitUntil([&] { return late.Messages().size() >= 2; }, 5000));
  for (const auto& m : late.Messages()) {
    EXPECT_TRUE(m.retained);
    EXPECT_EQ(JsonOf(m.payload)["state"].toString(), "offline") << qPrintable(m.topic);
  }
  EXPECT_TRUE(svc.Log().contains("trig: stopped"));
}

// SIGHUP: the file anew; an added sensor starts, a removed one stops and says offline, the one
// left as it was goes on without a gap; a damaged file changes nothing.
TEST_F(ServeTest, SighupAddsRemovesAndLeavesTheRestAlone) {
  StartBroker();
  SimProcess a, b, c;
  ASSERT_TRUE(a.StartTcp()) << qPrintable(a.Error());
  ASSERT_TRUE(b.StartTcp()) << qPrintable(b.Error());
  ASSERT_TRUE(c.StartTcp()) << qPrintable(c.Error());
  MqttSubscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/t/#")) << qPrintable(sub.Error());
  const QString cfg = WriteConfig(Head() + TcpSection("a", a.TcpPort()) + TcpSection("b", b.TcpPort()));
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(cfg));
  ASSERT_TRUE(WaitUntil([&] { return sub.On("plant/t/a/live").size() >= 50 && sub.On("plant/t/b/live").size() >= 50; },
                        10000))
      << qPrintable(svc.Log());
  // Compared again at the end: a sensor left alone says nothing new on its status, so the count
  // must not move.
  const size_t aStatus = sub.On("plant/t/a/status").size();

  // Written over the file the service was started with, as SIGHUP carries no path. Against the
  // first version a is unchanged, b is gone and c is new, which gives the counts expected in the
  // log.
  WriteConfig(Head() + TcpSection("a", a.TcpPort()) + TcpSection("c", c.TcpPort()));
  // Read before the signal, so the search for gaps covers the whole reload.
  const qint64 reload = QDateTime::currentMSecsSinceEpoch();
  svc.Signal(SIGHUP);
  ASSERT_TRUE(WaitUntil([&] { return HasState(sub, "plant/t/c/status", "online"); }, 5000)) << qPrintable(svc.Log());
  ASSERT_TRUE(WaitUntil([&] { return HasState(sub, "plant/t/b/status", "offline"); }, 5000)) << qPrintable(svc.Log());
  EXPECT_TRUE(svc.Log().contains("1 added, 1 removed, 0 started over, 1 untouched")) << qPrintable(svc.Log());

  WriteConfig("this is no service file\n");
  svc.Signal(SIGHUP);
  ASSERT_TRUE(svc.WaitLog("not taken: the sensors go on as they are", 5000)) << qPrintable(svc.Log());
  const size_t aLive = sub.On("plant/t/a/live").size();
  // Thirty further frames after the refused file show that a is still being read, and give the gap
  // check frames from after both signals.
  ASSERT_TRUE(WaitUntil([&] { return sub.On("plant/t/a/live").size() >= aLive + 30; }, 5000));

  const auto live = sub.On("plant/t/a/live");
  qint64 longest = 0;
  // Goes through neighbouring pairs and keeps the longest pause, from half a second before the
  // reload on. Frames are normally some 10 ms apart; the 150 ms limit allows for a busy machine
  // but not for stopping and connecting anew.
  for (size_t i = 1; i < live.size(); ++i)
    if (TimeOf(live[i]) >= reload - 500) longest = std::max(longest, TimeOf(live[i]) - TimeOf(live[i - 1]));
  EXPECT_LT(longest, 150) << "a went on without a gap";
  EXPECT_EQ(sub.On("plant/t/a/status").size(), aStatus) << "a was left alone";
  const auto bOffline = sub.On("plant/t/b/status").back();
  const size_t bLive = sub.On("plant/t/b/live").size();
  // At its former pace b would send about 19 frames in this time, so an unchanged count means its
  // loop has ended.
  WaitUntil([] { return false; }, 200);
  EXPECT_EQ(sub.On("plant/t/b/live").size(), bLive) << "b stopped";
  svc.Signal(SIGTERM);
  ASSERT_TRUE(svc.Exited(5000));
  EXPECT_EQ(svc.proc.exitCode(), 0);
}

// systemd's side: READY=1 once every sensor has been tried (one of them has nobody to answer),
// WATCHDOG=1 while the loops turn, STOPPING=1 on SIGTERM.
TEST_F(ServeTest, TellsSystemdWhenReadyAndFeedsItsWatchdog) {
  StartBroker();
  SimProcess a;
  ASSERT_TRUE(a.StartTcp()) << qPrintable(a.Error());
  const QString socketPath = dir() + "/notify";
  // A datagram socket keeps each notification whole, one to a receive. Close-on-exec keeps the
  // descriptor from being handed down to the service started below.
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const QByteArray p = QFile::encodeName(socketPath);
  // Strictly less, so at least one zero byte of the cleared address is left to end the path. Unix
  // socket paths have little room, and a deep test folder could exceed it.
  ASSERT_LT(static_cast<size_t>(p.size()), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, p.constData(), static_cast<size_t>(p.size()));
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::vector<QByteArray> notes;
  // Takes at most one datagram and returns quietly when none comes in `ms`, so callers loop with a
  // time limit of their own.
  auto receive = [&](int ms) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, ms) <= 0) return;
    char buf[512];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n > 0) notes.emplace_back(buf, static_cast<int>(n));
  };
  // Counts datagrams that contain the text, not occurrences, so one carrying several assignments
  // is found under each of them. `notes` is never cleared: the counts run from the start of the
  // service.
  auto count = [&](const char* what) {
    int n = 0;
    for (const QByteArray& x : notes) n += x.contains(what) ? 1 : 0;
    return n;
  };

  const QString cfg = WriteConfig(Head() + TcpSection("a", a.TcpPort()) + TcpSection("nobody", FreeLoopbackPort()));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("NOTIFY_SOCKET", socketPath);
  // In microseconds: 200 ms, which the service is expected to halve, giving the 100 ms between its
  // messages.
  env.insert("WATCHDOG_USEC", "200000");
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(cfg, env));
  QElapsedTimer t;
  t.start();
  while (count("READY=1") == 0 && t.elapsed() < 10000) receive(100);
  ASSERT_EQ(count("READY=1"), 1);
  // Written before the service said it was ready; the pipe may still hold them.
  EXPECT_TRUE(svc.WaitLog("a: connected to", 2000)) << qPrintable(svc.Log());
  EXPECT_TRUE(svc.WaitLog("nobody: down: cannot connect", 2000)) << qPrintable(svc.Log());
  // indexOf gives -1 for a missing text. The two waits above established the other lines, so a
  // missing "ready" line fails the comparisons rather than passing them.
  const int pos = svc.Log().indexOf("ready: every sensor has been tried");
  EXPECT_GT(pos, svc.Log().indexOf("a: connected to"));
  EXPECT_GT(pos, svc.Log().indexOf("nobody: down:"));
  // About six messages fit into 600 ms; three are asked for, so a slow machine still passes.
  t.restart();
  while (t.elapsed() < 600) receive(50);
  EXPECT_GE(count("WATCHDOG=1"), 3) << "every 100 ms";
  svc.Signal(SIGTERM);
  t.restart();
  while (count("STOPPING=1") == 0 && t.elapsed() < 3000) receive(100);
  EXPECT_EQ(count("STOPPING=1"), 1);
  ASSERT_TRUE(svc.Exited(5000));
  ::close(fd);
}

// Trouble while a sensor runs is said on its status and once in the log, never silently: a
// state folder that cannot be written, a record file that cannot be.
TEST_F(ServeTest, AnUnwritableStateFolderAndRecordFileAreReported) {
  StartBroker();
  SimProcess a;
  ASSERT_TRUE(a.StartTcp()) << qPrintable(a.Error());
  // An ordinary file where a folder is needed: nothing can be created beneath it, not even by
  // root, whom removed write permission would not stop.
  QFile blocker(dir() + "/blocker");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  MqttSubscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/t/a/status")) << qPrintable(sub.Error());
  QByteArray head = Head();
  head.replace("state = " + state().toUtf8(), "state = " + dir().toUtf8() + "/blocker/state");
  const QString cfg = WriteConfig(
      head + TcpSection("a", a.TcpPort(), "record = " + dir().toUtf8() + "/blocker/a.dat\ninterval = 0.05\nlive = off\n"));
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(cfg));
  // Both troubles must stand in one and the same message, so a later warning that pushed out the
  // earlier one would not pass.
  auto warned = [&] {
    for (const auto& m : sub.Messages()) {
      const QString w = JsonOf(m.payload)["warning"].toString();
      if (w.contains("state folder") && w.contains("record file")) return true;
    }
    return false;
  };
  ASSERT_TRUE(WaitUntil(warned, 10000)) << qPrintable(svc.Log());
  // Ten more recording intervals: if the trouble were logged at each line, the counts below would
  // exceed one.
  WaitUntil([] { return false; }, 500);
  const QString log = svc.Log();
  EXPECT_EQ(log.count("a: state folder:"), 1) << qPrintable(log);
  EXPECT_EQ(log.count("a: record file: "), 1) << qPrintable(log);
  svc.Signal(SIGTERM);
  ASSERT_TRUE(svc.Exited(5000));
}

}  // namespace

namespace {

// A triggered sensor has no answers to count: one whose every frame arrives damaged is taken
// down as garbled, with no line written, while a sound one beside it goes on.
TEST_F(ServeTest, ATriggeredSensorSendingOnlyDamagedFramesIsDown) {
  StartBroker();
  QStringList everyFrameShort;
  // Lists the faults lostbyte:1 to lostbyte:2000. At 20 ms a frame that is 40 s of damage, longer
  // than the two 10 s waits below together.
  for (int n = 1; n <= 2000; ++n) everyFrameShort << QStringLiteral("lostbyte:%1").arg(n);
  SimProcess bad, good;
  ASSERT_TRUE(bad.StartTcp({"--trigger-ms", "20", "--fault", everyFrameShort.join(',')})) << qPrintable(bad.Error());
  ASSERT_TRUE(good.StartTcp({"--trigger-ms", "20"})) << qPrintable(good.Error());
  MqttSubscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/t/#")) << qPrintable(sub.Error());
  const QString cfg = WriteConfig(Head() + TcpSection("bad", bad.TcpPort(), "record = bad.dat\ntrigger = on\n") +
                                  TcpSection("good", good.TcpPort(), "record = good.dat\ntrigger = on\n"));
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(cfg));
  ASSERT_TRUE(WaitUntil([&] { return HasState(sub, "plant/t/bad/status", "down"); }, 10000)) << qPrintable(svc.Log());
  bool garbled = false;
  for (const auto& m : sub.On("plant/t/bad/status"))
    garbled = garbled || JsonOf(m.payload)["reason"].toString().contains("garbled frames");
  EXPECT_TRUE(garbled) << qPrintable(svc.Log());
  // The bad sensor has a record file set up, so an empty topic means that no damaged frame was
  // turned into a line.
  EXPECT_TRUE(sub.On("plant/t/bad/record").empty());
  ASSERT_TRUE(WaitUntil([&] { return sub.On("plant/t/good/record").size() >= 20; }, 10000)) << qPrintable(svc.Log());
}

}  // namespace

namespace {

// A sensor on a serial line (the simulator's pseudo-terminal as COM 1 of the service's own
// SerialPorts.cfg), recorded at an interval and published like one over TCP/IP.
TEST_F(ServeTest, ASerialSensorIsWatchedLikeANetworkedOne) {
  StartBroker();
  SimProcess sim;
  const QString link = SimProcess::UniqueLinkPath(dir());
  ASSERT_TRUE(sim.StartPty(link)) << qPrintable(sim.Error());
  QFile map(dir() + "/SerialPorts.cfg");
  ASSERT_TRUE(map.open(QIODevice::WriteOnly));
  // The link is the first line of the map, which is what com = 1 in the config refers to. The file
  // must be written before the service starts.
  map.write(QFile::encodeName(link) + "\n");
  map.close();
  MqttSubscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/t/#")) << qPrintable(sub.Error());
  // The section name is the sensor's name and so its part of the topics: [line] is published under
  // plant/t/line.
  const QString cfg = WriteConfig(Head("serial_ports = " + QFile::encodeName(dir() + "/SerialPorts.cfg") + "\n") +
                                  "\n[line]\ncom = 1\nbaud = 19200\nrecord = line.dat\ninterval = 0.1\n");
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(cfg));
  ASSERT_TRUE(WaitUntil([&] { return HasState(sub, "plant/t/line/status", "online"); }, 10000)) << qPrintable(svc.Log());
  ASSERT_TRUE(WaitUntil([&] { return sub.On("plant/t/line/live").size() >= 20 && sub.On("plant/t/line/record").size() >= 3; },
                        10000))
      << qPrintable(svc.Log());
  // Exactly one, although 20 frames and more have passed: a second image would mean it had been
  // published again during the run.
  EXPECT_EQ(sub.On("plant/t/line/parameters").size(), 1u);
}

}  // namespace
