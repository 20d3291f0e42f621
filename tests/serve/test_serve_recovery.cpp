// What the service finds when it starts: lines of an earlier run the broker never acknowledged,
// sensors that are not there, a record file a power cut has damaged, a position file that is.
#include "core/files/record_position.h"
#include "serve/serve_fixture.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

// A record line whose red value tells which one it is.
QByteArray Line(int red) {
  return "03-09-2026\t10:00:00\t" + QByteArray::number(red) + "\t2\t3\t4\t5\t6\t7\t0\t20\r\n";
}

const QByteArray kHeader = "DATE\tTIME\tRED\tGREEN\tBLUE\tX\tY\tINT\tCOLOUR\tDELTA C\tTEMP\t\r\n";

void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

std::vector<QJsonObject> Payloads(const std::vector<MqttSubscriber::Message>& m) {
  std::vector<QJsonObject> out;
  for (const auto& x : m) out.push_back(JsonOf(x.payload));
  return out;
}

std::vector<int> Reds(const std::vector<MqttSubscriber::Message>& m) {
  std::vector<int> out;
  for (const QJsonObject& p : Payloads(m)) out.push_back(p["red"].toInt());
  return out;
}

class ServeRecoveryTest : public ServeTest {
 protected:
  void SetUp() override {
    ServeTest::SetUp();
    ASSERT_TRUE(QDir().mkpath(state()));
  }
  // The position file as the service writes it, with the CALCMODE the lines after it were recorded under.
  void Position(const char* name, const QString& file, int line, int calcmode) {
    WriteFile(RecordPositionFile(state(), name), "file = " + file.toUtf8() + "\ndate = " +
                                                     QDate::currentDate().toString(Qt::ISODate).toLatin1() +
                                                     "\nline = " + QByteArray::number(line) +
                                                     "\ncalcmode = " + QByteArray::number(calcmode) + "\n");
  }
  // The sensor's section of the state file.
  QByteArray PositionText(const char* name) {
    QFile f(RecordPositionsFile(state()));
    const QByteArray all = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    const qsizetype at = all.indexOf("[" + QByteArray(name) + "]\n");
    return at < 0 ? QByteArray() : all.mid(at, all.indexOf("\n[", at) - at);
  }
};

// Nobody answers at either sensor's port from the start: each says "down" with the reason and
// the time on its retained status, never "online" and never a "down" that is not the reason,
// and what the broker never acknowledged of the last run goes out all the same, with the
// CALCMODE it was recorded under. A damaged position file is said, and its whole file goes again.
TEST_F(ServeRecoveryTest, DownSensorsSayWhyAndTheirUnsentLinesStillGo) {
  StartBroker();
  MqttSubscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/t/#")) << qPrintable(sub.Error());
  const quint16 closed = FreeLoopbackPort();
  WriteFile(state() + "/nobody.dat", kHeader + Line(2) + Line(3) + Line(4) + Line(5));
  Position("nobody", state() + "/nobody.dat", 3, 77);  // a code without a name: its number
  WriteFile(state() + "/damaged.dat", kHeader + Line(12) + Line(13));
  WriteFile(RecordPositionFile(state(), "damaged"), "file = \xff\nline = many\n");
  const QString cfg =
      WriteConfig(Head() + TcpSection("nobody", closed, "record = nobody.dat\ninterval = 0.05\n") +
                  TcpSection("damaged", closed, "record = damaged.dat\ninterval = 0.05\n"));
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(cfg));

  ASSERT_TRUE(WaitUntil([&] { return sub.On("plant/t/nobody/record").size() >= 2 &&
                                     sub.On("plant/t/damaged/record").size() >= 2; },
                        10000))
      << qPrintable(svc.Log());
  EXPECT_EQ(Reds(sub.On("plant/t/nobody/record")), (std::vector<int>{4, 5})) << "after the acknowledged line 3";
  for (const QJsonObject& r : Payloads(sub.On("plant/t/nobody/record"))) {
    EXPECT_EQ(r["calcmode"].toString().toStdString(), "77") << "as recorded, not the image nobody has read";
    EXPECT_TRUE(r["replayed"].toBool());
  }
  EXPECT_EQ(Reds(sub.On("plant/t/damaged/record")), (std::vector<int>{12, 13})) << "the whole file again";

  ASSERT_TRUE(WaitUntil([&] { return !sub.On("plant/t/damaged/status").empty(); }, 5000));
  const QString reason = QStringLiteral("cannot connect to 127.0.0.1:%1: UnableToEstablishConnection").arg(closed);
  for (const char* name : {"nobody", "damaged"}) {
    SCOPED_TRACE(name);
    const auto status = sub.On(QStringLiteral("plant/t/%1/status").arg(name));
    ASSERT_FALSE(status.empty());
    for (const auto& m : status) {
      const QJsonObject s = JsonOf(m.payload);
      EXPECT_EQ(s["state"].toString().toStdString(), "down") << qPrintable(m.payload);
      EXPECT_EQ(s["reason"].toString().toStdString(), reason.toStdString()) << qPrintable(m.payload);
      EXPECT_TRUE(s.contains("time"));
    }
  }
  const QJsonObject damaged = JsonOf(sub.On("plant/t/damaged/status").back().payload);
  EXPECT_TRUE(damaged["warning"].toString().contains("position file")) << qPrintable(svc.Log());
  EXPECT_EQ(svc.Log().count("damaged: position file"), 1) << qPrintable(svc.Log());

  MqttSubscriber late;
  ASSERT_TRUE(late.Start(broker.Port(), "plant/t/nobody/status")) << qPrintable(late.Error());
  ASSERT_TRUE(WaitUntil([&] { return !late.Messages().empty(); }, 5000));
  EXPECT_TRUE(late.Messages().front().retained);
  EXPECT_EQ(JsonOf(late.Messages().front().payload)["state"].toString().toStdString(), "down");
  svc.Signal(SIGTERM);
  ASSERT_TRUE(svc.Exited(5000));
  RecordPosition p;
  ASSERT_TRUE(KeptPosition("nobody", &p));
  EXPECT_EQ(p.line, 5);
  EXPECT_TRUE(PositionText("nobody").contains("calcmode = 77\n")) << "still the lines' own until an image is read";
}

// A power cut left 5000 zero bytes in the record file and a line that is no record line: each is
// skipped, counted and said once, and every line around them goes, then the new ones. The lines
// of the last run keep their CALCMODE after the sensor's own image has been read; the state
// becomes known before anything is said on the status topic.
TEST_F(ServeRecoveryTest, ADamagedRecordFileIsSkippedOverAndTheReplayGoesOn) {
  StartBroker();
  SimProcess a;
  ASSERT_TRUE(a.StartTcp()) << qPrintable(a.Error());
  MqttSubscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/t/a/#")) << qPrintable(sub.Error());
  const QString file = state() + "/a.dat";
  WriteFile(file, kHeader + Line(2) + Line(3) + QByteArray(5000, '\0') + Line(4) + "no record\r\n" + Line(6));
  Position("a", file, 1, 99);
  const QString cfg = WriteConfig(Head() + TcpSection("a", a.TcpPort(), "record = a.dat\ninterval = 0.05\nlive = off\n"));
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(cfg));
  ASSERT_TRUE(WaitUntil([&] { return sub.On("plant/t/a/record").size() >= 8; }, 10000)) << qPrintable(svc.Log());

  const auto records = Payloads(sub.On("plant/t/a/record"));
  const std::vector<int> replayed = {2, 3, 6};
  ASSERT_GE(records.size(), replayed.size() + 5);
  const QString calcmode = records.back()["calcmode"].toString();  // a new line's: the sensor's own
  qint64 last = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    const qint64 line = static_cast<qint64>(records[i]["line"].toDouble());
    EXPECT_GT(line, last) << "in order";
    last = line;
    if (i < replayed.size()) {
      EXPECT_EQ(records[i]["red"].toInt(), replayed[i]);
      EXPECT_TRUE(records[i]["replayed"].toBool());
      EXPECT_EQ(records[i]["calcmode"].toString().toStdString(), "99") << "recorded under the last run's CALCMODE";
    } else {
      EXPECT_GE(line, 7) << "new lines follow the file's";
      EXPECT_EQ(records[i]["calcmode"].toString().toStdString(), calcmode.toStdString());
    }
  }
  EXPECT_NE(calcmode.toStdString(), "99") << "the test needs the sensor's own CALCMODE to differ";

  const auto status = sub.On("plant/t/a/status");
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(JsonOf(status.front().payload)["state"].toString().toStdString(), "online") << "no false down first";
  const QString warning = JsonOf(status.back().payload)["warning"].toString();
  EXPECT_TRUE(warning.contains("2 damaged lines skipped")) << qPrintable(warning);
  const QString log = svc.Log();
  EXPECT_EQ(log.count("a: record file " + file + ": line 4"), 1) << qPrintable(log);
  EXPECT_TRUE(log.contains("3 record lines sent again from the file, 2 damaged lines skipped")) << qPrintable(log);
  svc.Signal(SIGTERM);
  ASSERT_TRUE(svc.Exited(5000));
}

}  // namespace
