// The service's one state file: the positions of every sensor in one file written at most once a
// second, the position files of earlier versions taken over once, a damaged state file, and what
// a crash costs.
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <set>

#include "core/files/record_position.h"
#include "serve/serve_fixture.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

const QByteArray kHeader = "DATE\tTIME\tRED\tGREEN\tBLUE\tX\tY\tINT\tCOLOUR\tDELTA C\tTEMP\t\r\n";

QByteArray Line(int red) {
  return "03-09-2026\t10:00:00\t" + QByteArray::number(red) + "\t2\t3\t4\t5\t6\t7\t0\t20\r\n";
}

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
  f.write(bytes);
}

std::vector<int> Reds(const std::vector<MqttSubscriber::Message>& m) {
  std::vector<int> out;
  for (const auto& x : m) out.push_back(JsonOf(x.payload)["red"].toInt());
  return out;
}

std::set<qint64> LinesOf(const std::vector<MqttSubscriber::Message>& m) {
  std::set<qint64> lines;
  for (const auto& x : m) lines.insert(static_cast<qint64>(JsonOf(x.payload)["line"].toDouble()));
  return lines;
}

QString LastWarning(MqttSubscriber& sub, const QString& topic) {
  const auto m = sub.On(topic);
  return m.empty() ? QString() : JsonOf(m.back().payload)["warning"].toString();
}

class ServeStateTest : public ServeTest {
 protected:
  void SetUp() override {
    ServeTest::SetUp();
    ASSERT_TRUE(QDir().mkpath(state()));
  }
  QByteArray PositionOf(const QString& file, int line) const {
    return "file = " + QFile::encodeName(file) + "\ndate = " + QDate::currentDate().toString(Qt::ISODate).toLatin1() +
           "\nline = " + QByteArray::number(line) + "\n";
  }
  QString Positions() const { return RecordPositionsFile(state()); }
};

// A sensor the state file does not hold yet goes on from its old position file, which is removed
// once the state file holds it; a sensor the state file holds goes on from there, whatever an
// old file of its says. A second start reads only the state file and sends nothing again.
TEST_F(ServeStateTest, OldPositionFilesAreTakenOverOnce) {
  StartBroker();
  MqttSubscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/t/#")) << qPrintable(sub.Error());
  const quint16 closed = FreeLoopbackPort();
  WriteFile(state() + "/a.dat", kHeader + Line(2) + Line(3) + Line(4) + Line(5));
  WriteFile(RecordPositionFile(state(), "a"), PositionOf(state() + "/a.dat", 3));
  WriteFile(state() + "/b.dat", kHeader + Line(12) + Line(13) + Line(14));
  WriteFile(Positions(), "[b]\n" + PositionOf(state() + "/b.dat", 2) + "\nend\n");
  WriteFile(RecordPositionFile(state(), "b"), PositionOf(state() + "/b.dat", 1));  // older than the state file
  const QString cfg = WriteConfig(Head() + TcpSection("a", closed, "record = a.dat\ninterval = 0.05\n") +
                                  TcpSection("b", closed, "record = b.dat\ninterval = 0.05\n"));
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(cfg));
  ASSERT_TRUE(WaitUntil([&] { return sub.On("plant/t/a/record").size() >= 2 && sub.On("plant/t/b/record").size() >= 2; },
                        10000))
      << qPrintable(svc.Log());
  ASSERT_TRUE(WaitUntil([&] { return !QFileInfo::exists(RecordPositionFile(state(), "a")); }, 5000))
      << "taken over: " << qPrintable(svc.Log());
  RecordPosition p;
  ASSERT_TRUE(KeptPosition("a", &p)) << "the state file holds it before the old file goes";
  EXPECT_TRUE(QFileInfo::exists(RecordPositionFile(state(), "b"))) << "never read, so never taken over";
  svc.Signal(SIGTERM);
  ASSERT_TRUE(svc.Exited(5000));
  EXPECT_EQ(svc.proc.exitCode(), 0);
  EXPECT_EQ(Reds(sub.On("plant/t/a/record")), (std::vector<int>{4, 5}));
  EXPECT_EQ(Reds(sub.On("plant/t/b/record")), (std::vector<int>{13, 14})) << "from the state file's line 2";
  EXPECT_FALSE(svc.Log().contains("position file")) << qPrintable(svc.Log());
  ASSERT_TRUE(KeptPosition("a", &p));
  EXPECT_EQ(p.line, 5);
  ASSERT_TRUE(KeptPosition("b", &p));
  EXPECT_EQ(p.line, 4);

  MqttSubscriber later;
  ASSERT_TRUE(later.Start(broker.Port(), "plant/t/+/record")) << qPrintable(later.Error());
  ServiceProcess again;
  ASSERT_TRUE(again.Start(cfg));
  ASSERT_TRUE(again.WaitLog("ready: every sensor has been tried", 10000)) << qPrintable(again.Log());
  WaitUntil([] { return false; }, 800);
  EXPECT_TRUE(later.Messages().empty()) << "nothing goes twice";
  again.Signal(SIGTERM);
  ASSERT_TRUE(again.Exited(5000));
}

// A damaged state file is said on every sensor's status and in the log, and every sensor's
// file goes again from its start, also where an old position file is left: what the state
// file held is not known. The state file is whole again afterwards.
TEST_F(ServeStateTest, ADamagedStateFileSendsEveryFileAgainFromItsStart) {
  StartBroker();
  MqttSubscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/t/#")) << qPrintable(sub.Error());
  const quint16 closed = FreeLoopbackPort();
  WriteFile(state() + "/a.dat", kHeader + Line(2) + Line(3));
  WriteFile(state() + "/b.dat", kHeader + Line(12) + Line(13));
  WriteFile(RecordPositionFile(state(), "b"), PositionOf(state() + "/b.dat", 2));
  WriteFile(Positions(), "[a]\n" + PositionOf(state() + "/a.dat", 2) + "\n[b]\nfile = " + QByteArray(300, '\0'));
  const QString cfg = WriteConfig(Head() + TcpSection("a", closed, "record = a.dat\ninterval = 0.05\n") +
                                  TcpSection("b", closed, "record = b.dat\ninterval = 0.05\n"));
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(cfg));
  ASSERT_TRUE(WaitUntil([&] { return sub.On("plant/t/a/record").size() >= 2 && sub.On("plant/t/b/record").size() >= 2 &&
                                     !LastWarning(sub, "plant/t/b/status").isEmpty(); },
                        10000))
      << qPrintable(svc.Log());
  const QString told = "position file: " + Positions() + " is damaged";
  for (const char* name : {"a", "b"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(LastWarning(sub, QStringLiteral("plant/t/%1/status").arg(name)).contains(told))
        << qPrintable(LastWarning(sub, QStringLiteral("plant/t/%1/status").arg(name)));
    EXPECT_EQ(svc.Log().count(QStringLiteral("%1: %2").arg(name, told)), 1) << qPrintable(svc.Log());
  }
  svc.Signal(SIGTERM);
  ASSERT_TRUE(svc.Exited(5000));
  EXPECT_EQ(Reds(sub.On("plant/t/a/record")), (std::vector<int>{2, 3}));
  EXPECT_EQ(Reds(sub.On("plant/t/b/record")), (std::vector<int>{12, 13}));
  RecordPosition p;
  ASSERT_TRUE(KeptPosition("a", &p));
  EXPECT_EQ(p.line, 3);
  ASSERT_TRUE(KeptPosition("b", &p));
  EXPECT_EQ(p.line, 3);
}

// Killed outright while recording with the broker there: the run after it sends again at most
// about the last second's lines (those acknowledged after the state file's last write), and
// every line reaches the broker at least once.
TEST_F(ServeStateTest, AKilledServiceRepeatsAtMostAboutTheLastSecondsLines) {
  StartBroker();
  SimProcess a;
  ASSERT_TRUE(a.StartTcp()) << qPrintable(a.Error());
  MqttSubscriber first, second;
  ASSERT_TRUE(first.Start(broker.Port(), "plant/t/a/record")) << qPrintable(first.Error());
  const QString cfg = WriteConfig(Head() + TcpSection("a", a.TcpPort(), "record = a.dat\ninterval = 0.05\nlive = off\n"));
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(cfg));
  ASSERT_TRUE(WaitUntil([&] { return first.Messages().size() >= 50; }, 15000)) << qPrintable(svc.Log());
  svc.Signal(SIGKILL);
  ASSERT_TRUE(svc.Exited(5000));
  const qint64 atKill = static_cast<qint64>(RecordLines(state() + "/a.dat").size());
  WaitUntil([] { return false; }, 300);  // what the broker had, the first subscriber gets
  const std::set<qint64> before = LinesOf(first.Messages());

  ASSERT_TRUE(second.Start(broker.Port(), "plant/t/a/record")) << qPrintable(second.Error());
  ServiceProcess again;
  ASSERT_TRUE(again.Start(cfg));
  ASSERT_TRUE(WaitUntil([&] { return LinesOf(second.Messages()).count(atKill + 3); }, 15000)) << qPrintable(again.Log());
  again.Signal(SIGTERM);
  ASSERT_TRUE(again.Exited(5000));
  int repeated = 0;
  std::set<qint64> got = before;
  for (const auto& m : second.Messages()) {
    const qint64 line = static_cast<qint64>(JsonOf(m.payload)["line"].toDouble());
    if (JsonOf(m.payload)["replayed"].toBool() && before.count(line)) ++repeated;
    got.insert(line);
  }
  // 20 lines a second; a write comes at most a second after the acknowledgement it keeps.
  EXPECT_LE(repeated, 35) << qPrintable(again.Log());
  std::printf("%d of %lld lines sent again after the kill\n", repeated, static_cast<long long>(atKill));
  for (qint64 line = 2; line <= atKill + 3; ++line) EXPECT_TRUE(got.count(line)) << "line " << line;
}

// Sixteen sensors recording twenty lines a second each, the broker acknowledging every one: the
// whole service flushes its state at most about once a second (one sensor's file of its own
// four times a second each, as before, would be 64 flushes a second).
TEST_F(ServeStateTest, SixteenRecordingSensorsFlushAtMostOnceASecond) {
  const QString strace = QStandardPaths::findExecutable("strace");
  if (strace.isEmpty()) GTEST_SKIP() << "strace is not installed (scripts/deps.sh)";
  StartBroker();
  constexpr int kSensors = 16;
  std::vector<std::unique_ptr<SimProcess>> sims;
  QByteArray text = Head();
  for (int i = 0; i < kSensors; ++i) {
    sims.push_back(std::make_unique<SimProcess>());
    ASSERT_TRUE(sims.back()->StartTcp()) << qPrintable(sims.back()->Error());
    const QByteArray name = "s" + QByteArray::number(i);
    text += TcpSection(name.constData(), sims.back()->TcpPort(), "record = " + name + ".dat\ninterval = 0.05\nlive = off\n");
  }
  MqttSubscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/t/+/record")) << qPrintable(sub.Error());
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(WriteConfig(text)));
  ASSERT_TRUE(WaitUntil(
      [&] {
        for (int i = 0; i < kSensors; ++i)
          if (sub.On(QStringLiteral("plant/t/s%1/record").arg(i)).size() < 5) return false;
        return true;
      },
      20000))
      << qPrintable(svc.Log());

  // Every thread of the running service, for a few seconds.
  constexpr int kSeconds = 4;
  const QString out = dir() + "/strace.out";
  QProcess trace;
  trace.start(strace, {"-f", "-c", "-o", out, "-e", "trace=fdatasync,fsync,syncfs,sync_file_range", "-p",
                       QString::number(svc.proc.processId())});
  ASSERT_TRUE(trace.waitForStarted(5000));
  const size_t recordsBefore = sub.Messages().size();
  WaitUntil([] { return false; }, kSeconds * 1000);
  ::kill(static_cast<pid_t>(trace.processId()), SIGINT);
  ASSERT_TRUE(trace.waitForFinished(10000));
  const size_t records = sub.Messages().size() - recordsBefore;
  svc.Signal(SIGTERM);
  ASSERT_TRUE(svc.Exited(5000));

  QFile f(out);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(out);
  const QString summary = QString::fromUtf8(f.readAll());
  int flushes = 0;
  // "  0.00    0.000123    30     4         fdatasync": the calls are the column before any errors.
  static const QRegularExpression row(QStringLiteral("^\\s*[\\d.]+\\s+[\\d.]+\\s+\\d+\\s+(\\d+)\\s+(?:\\d+\\s+)?(\\w+)\\s*$"),
                                      QRegularExpression::MultilineOption);
  for (auto it = row.globalMatch(summary); it.hasNext();) {
    const auto m = it.next();
    if (m.captured(2) != QLatin1String("total")) flushes += m.captured(1).toInt();
  }
  EXPECT_GE(records, static_cast<size_t>(kSensors * kSeconds * 10)) << "the sensors recorded meanwhile";
  EXPECT_GE(flushes, 1) << qPrintable(summary);
  EXPECT_LE(flushes, kSeconds + 2) << qPrintable(summary);
  std::printf("%d flushes in %d s with %d sensors recording (%zu lines acknowledged)\n", flushes, kSeconds, kSensors,
              records);
}

}  // namespace
