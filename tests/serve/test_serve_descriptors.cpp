// The service's descriptors while sensors cannot be reached and are tried again and again.
#include <QDateTime>
#include <QDir>
#include <map>
#include <sys/resource.h>

#include "core/files/record_file.h"
#include "core/model/measurement_frame.h"
#include "serve/serve_fixture.h"
#include "support/dropping_server.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

int DescriptorsOf(qint64 pid) {
  return static_cast<int>(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                              .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                              .size());
}

// A port nobody listens on, and a server that accepts and drops every connection, both retried
// every 10 ms for a few hundred attempts beside a sensor that records. The service runs with
// few descriptors to spare, as one with many sensors would: a descriptor lost per attempt runs
// it out, and the recording sensor's file could not be opened.
TEST_F(ServeTest, SensorsThatCannotBeReachedCostNoDescriptors) {
  StartBroker();
  SimProcess live;
  ASSERT_TRUE(live.StartTcp()) << qPrintable(live.Error());
  const quint16 refusing = FreeLoopbackPort();
  DroppingServer dropping;
  ASSERT_TRUE(dropping.Listen());
  const QByteArray head =
      "broker = 127.0.0.1:" + QByteArray::number(broker.Port()) +
      "\ntopic = plant/t\nstate = " + state().toUtf8() +
      "\ntimeout = 0.3\nconnect_timeout = 0.5\nretry_min = 0.01\nretry_max = 0.01\n";
  const QString cfg = WriteConfig(
      head + TcpSection("live", live.TcpPort(), "record = live.dat\ninterval = 0.05\n") +
      TcpSection("refused", refusing) + TcpSection("dropped", dropping.Port()));
  ServiceProcess svc;
  svc.proc.setChildProcessModifier([] {
    const rlimit few{256, 256};
    ::setrlimit(RLIMIT_NOFILE, &few);
  });
  ASSERT_TRUE(svc.Start(cfg));
  const qint64 pid = svc.proc.processId();
  const QString file = state() + "/live.dat";
  // Settled: every thread and broker connection made, a few attempts behind each dead sensor.
  ASSERT_TRUE(
      WaitUntil([&] { return dropping.dropped >= 20 && RecordLines(file).size() >= 10; }, 15000))
      << qPrintable(svc.Log());
  const int before = DescriptorsOf(pid);
  const qint64 from = QDateTime::currentMSecsSinceEpoch();
  const int droppedBefore = dropping.dropped;
  // The refused sensor is tried about every 10 ms, the dropped one about every 100 ms (the
  // pause before its identification): some 500 and 50 attempts.
  EXPECT_TRUE(WaitUntil([&] { return dropping.dropped >= droppedBefore + 50; }, 20000))
      << "dropped connections: " << dropping.dropped;
  WaitUntil([&] { return QDateTime::currentMSecsSinceEpoch() - from >= 5000; }, 6000);
  const int after = DescriptorsOf(pid);
  const qint64 to = QDateTime::currentMSecsSinceEpoch();
  EXPECT_LE(after, before + 4) << "descriptors before " << before << ", after "
                               << (to - from) / 1000.0 << " s of attempts ("
                               << dropping.dropped - droppedBefore
                               << " of them dropped): " << after;

  const QString log = svc.Log();
  EXPECT_FALSE(log.contains("Too many open files")) << qPrintable(log);
  EXPECT_FALSE(log.contains("lines are lost")) << qPrintable(log);
  // The recording went on without a gap: its lines (stamped in whole seconds) fill every second.
  std::map<qint64, int> perSecond;
  for (const QByteArray& line : RecordLines(file)) {
    MeasurementFrame m;
    QDateTime when;
    if (ParseRecordLine(line, &m, &when)) ++perSecond[when.toSecsSinceEpoch()];
  }
  for (qint64 second = from / 1000 + 1; second < to / 1000; ++second)
    EXPECT_GE(perSecond[second], 10)
        << "record lines in second " << second - from / 1000 << " of the attempts";
  svc.Signal(SIGTERM);
  ASSERT_TRUE(svc.Exited(5000));
  EXPECT_EQ(svc.proc.exitCode(), 0);
}

}  // namespace
