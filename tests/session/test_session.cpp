// One session on its own, with no panel anywhere: the guard of one operation at a time, GET then
// SEND as a front end without panels does them, and a lost link told once.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/model/parameter_block.h"
#include "core/session/session.h"
#include "support/sim_process.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

class SessionAlone : public ::testing::Test {
 protected:
  void Connect(const QStringList& simArgs = {}) {
    ASSERT_TRUE(tmp.isValid());
    ASSERT_TRUE(sim.StartTcp(QStringList{"--log", logPath(), "--seed", "1"} + simArgs)) << qPrintable(sim.Error());
    s.link.Interface = 1;
    s.link.ServerName = QStringLiteral("127.0.0.1");
    s.link.PortNumber = sim.TcpPort();
    s.link.AnswerTimeoutS = 0.5;
    ASSERT_TRUE(s.OpenInterface().ok()) << qPrintable(s.link.LinkErrorText);
  }
  QString logPath() const { return tmp.path() + "/frames.log"; }

  QTemporaryDir tmp;
  SimProcess sim;
  Session s;
};

TEST_F(SessionAlone, OneOperationAtATime) {
  {
    Session::Guard first(s);
    ASSERT_TRUE(first);
    EXPECT_TRUE(s.Busy());
    Session::Guard second(s);
    EXPECT_FALSE(second);  // refused while the first runs
    EXPECT_TRUE(s.Busy());  // and the refusal does not end the first
  }
  EXPECT_FALSE(s.Busy());
  Session::Guard again(s);
  EXPECT_TRUE(again);
}

// After a GET the image's first words hold the last answer; a SEND right after must still send
// the parameters, not that answer.
TEST_F(SessionAlone, SendRightAfterGetSendsTheParameters) {
  Connect();
  ASSERT_TRUE(s.ReadImage(kTargetRam).ok());
  const ParameterSet got = s.image.params;
  ASSERT_TRUE(s.WriteImage(kTargetRam).ok());
  const auto frames = SimProcess::LoggedFrames(logPath());
  ASSERT_EQ(frames.size(), 33u + 33u);
  const auto& half1 = frames[33];
  ASSERT_EQ(half1[1], kCmdWriteParams);
  for (int k = 0; k < 15; ++k) EXPECT_EQ(half1[static_cast<size_t>(3 + k)], got[k]) << "word " << k;
}

TEST_F(SessionAlone, ALostLinkIsToldOnce) {
  Connect({"--fault", "disconnect:1"});
  int told = 0;
  QObject::connect(&s, &Session::LinkLost, [&] { ++told; });
  EXPECT_FALSE(s.ReadImage(kTargetRam).ok());
  EXPECT_FALSE(s.ReadImage(kTargetRam).ok());
  EXPECT_EQ(told, 1);
}

}  // namespace
