// The calibration operations on a session of their own, with no panel anywhere: the simulator
// over TCP at the other end, its frame log as the witness of what went on the wire.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/protocol/frame_codec.h"
#include "core/session/calibration.h"
#include "core/session/session.h"
#include "support/sim_process.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

using Kind = OperationResult::Kind;

class SessionCalibration : public ::testing::Test {
 protected:
  void Connect(const QStringList& simArgs) {
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(sim.StartTcp(QStringList{"--log", logPath(), "--seed", "1"} + simArgs))
        << qPrintable(sim.Error());
    s.link.Interface = 1;
    s.link.ServerName = QStringLiteral("127.0.0.1");
    s.link.PortNumber = sim.TcpPort();
    ASSERT_TRUE(s.OpenInterface().ok()) << qPrintable(s.link.LinkErrorText);
  }
  QString logPath() const { return tmp.path() + "/frames.log"; }
  std::vector<uint16_t> Commands() const {
    std::vector<uint16_t> c;
    for (const auto& f : SimProcess::LoggedFrames(logPath())) c.push_back(f[1]);
    return c;
  }

  QTemporaryDir tmp;
  SimProcess sim;
  Session s;
};

// The whole white-light correction: a hundred frames averaged, factors that bring white to the
// set value, the factors and the twenty table frames on the wire, and a sensor that applies them.
TEST_F(SessionCalibration, WhiteLightCorrectionRunsWithoutAnyPanel) {
  Connect({"--target", "white", "--noise", "0"});
  int passes = 0, taken = 0;
  QObject::connect(&s, &Session::FrameTaken, [&] { ++taken; });
  const WhiteLightMeasurement m =
      MeasureWhiteLight(s, {}, {}, [&](int i, bool arrived) { passes += i == passes && arrived; });
  ASSERT_TRUE(m.result.ok());
  EXPECT_EQ(passes, 100);
  EXPECT_EQ(taken, 100);
  EXPECT_EQ(s.Running, 0);
  EXPECT_EQ(m.averages.frames, 100);
  const ChannelTriple raw = {s.frame.RawRed, s.frame.RawGreen, s.frame.RawBlue};
  EXPECT_EQ(m.averages.raw, raw);

  const FactorResult check = CheckFactors(2048, 1000, m.averages);
  ASSERT_EQ(check.check, FactorCheck::Passed);
  std::vector<CorrectionStage> stages;
  const CorrectionStored stored = StoreCorrection(
      s, check.factors, [&](CorrectionStage st, const CorrectionStored&) { stages.push_back(st); });
  EXPECT_TRUE(stored.factors.ok());
  EXPECT_TRUE(stored.table.ok());
  EXPECT_EQ(stored.table.frames, 20);
  EXPECT_FALSE(stored.stopped);
  EXPECT_EQ(stages.size(), 5u);

  const auto log = SimProcess::LoggedFrames(logPath());
  ASSERT_EQ(log.size(), 100u + 1 + 20);
  EXPECT_EQ((std::vector<uint16_t>{log[100][1], log[100][2], log[100][3], log[100][4]}),
            (std::vector<uint16_t>{kCmdWriteFactors, check.factors[0], check.factors[1],
                                   check.factors[2]}));
  EXPECT_EQ((std::vector<uint16_t>{log[101][1], log[101][2]}),
            (std::vector<uint16_t>{kCmdAnnounceTable, 5888}));
  for (int k = 0; k < 19; ++k) {
    const auto& f = log[static_cast<size_t>(102 + k)];
    const int count = k == 18 ? 4 : 14;
    std::vector<uint16_t> expected = {kCmdWriteTableBlock, static_cast<uint16_t>(5888 + 14 * k),
                                      static_cast<uint16_t>(count)};
    for (int j = 0; j < count; ++j) expected.push_back(CubeRootEntry(14 * k + j));
    EXPECT_EQ(std::vector<uint16_t>(f.begin() + 1, f.begin() + 4 + count), expected) << k;
  }

  // The sensor now reads white at the set value.
  s.link.BuildFrame(kCmdLiveData, 0, 0, 0);
  s.link.ExchangeFrame();
  ASSERT_EQ(s.link.BytesMissing, 0);
  s.TakeLiveFrame();
  EXPECT_NEAR(s.frame.Red, 2048, 3);
  EXPECT_NEAR(s.frame.Blue, 2048, 3);
  EXPECT_TRUE(QApplication::allWidgets().isEmpty()) << "no panel was needed";
}

// How the operations end when they do not get through: a stop, a connection that goes, an
// acknowledgement that fails part-way; each says which frame, and nothing follows on the wire.
TEST_F(SessionCalibration, EndsSayStoppedLinkLostOrTheFrameThatFailed) {
  {
    SCOPED_TRACE("STOP after ten frames");
    Connect({"--target", "white"});
    const WhiteLightMeasurement m = MeasureWhiteLight(s, {}, {}, [&](int i, bool) {
      if (i == 9) s.Running = 0;
    });
    EXPECT_EQ(m.result.kind, Kind::Stopped);
    EXPECT_EQ(Commands(), std::vector<uint16_t>(10, kCmdLiveData));
    sim.Stop();
  }
  {
    SCOPED_TRACE("the server closes after the 27th frame");
    QFile::remove(logPath());
    Connect({"--fault", "disconnect:27"});
    s.link.AnswerTimeoutS = 3.0;
    const WhiteLightMeasurement m = MeasureWhiteLight(s, {}, {}, {});
    EXPECT_EQ(m.result.kind, Kind::LinkLost);
    EXPECT_EQ(m.result.frame, 28);
    EXPECT_EQ(m.result.frames, 100);
    EXPECT_EQ(m.result.command, kCmdLiveData);
    EXPECT_EQ(Commands(), std::vector<uint16_t>(27, kCmdLiveData));
    sim.Stop();
  }
  {
    SCOPED_TRACE("the third table part is not acknowledged");
    QFile::remove(logPath());
    Connect({"--fault", "badack:5"});
    const OperationResult r = StoreOffsets(s, {11, 22, 33});
    EXPECT_EQ(r.kind, Kind::NoAnswer);
    EXPECT_EQ(r.frame, 5);
    EXPECT_EQ(r.frames, 21);
    EXPECT_EQ(r.command, kCmdWriteTableBlock);
    EXPECT_EQ(Commands(),
              (std::vector<uint16_t>{kCmdWriteOffsets, kCmdAnnounceTable, kCmdWriteTableBlock,
                                     kCmdWriteTableBlock, kCmdWriteTableBlock}));
    EXPECT_EQ(s.link.LinkOk, 0);
  }
}

}  // namespace
