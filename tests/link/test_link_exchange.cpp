// The link's asynchronous exchange against the real simulator, over TCP and over a
// pseudo-terminal: every way an exchange can end is told once, from the event loop that started
// it, with no loop nested inside.
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/link/sensor_link.h"
#include "core/model/command_frames.h"
#include "link_fixture.h"
#include "support/sim_process.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

// What the completions of one run saw.
struct Told {
  int calls = 0;
  ExchangeOutcome outcome;
  int levelAtCall = -1;
  int levelInside = -1;
  bool insideStart = false;  // a completion ran before StartExchange had returned
  double ms = -1;            // from the start to the (last) completion
};

class ExchangeOverBoth : public ::testing::TestWithParam<Transport> {
 protected:
  bool tcp() const { return GetParam() == Transport::Tcp; }

  void Open(const QStringList& simArgs = {}) {
    ASSERT_TRUE(tmp.isValid());
    const QStringList args = QStringList{"--log", tmp.filePath("frames.log"), "--seed", "1"} + simArgs;
    if (tcp()) {
      ASSERT_TRUE(sim.StartTcp(args)) << qPrintable(sim.Error());
      link.Interface = 1;
      link.ServerName = "127.0.0.1";
      link.PortNumber = sim.TcpPort();
      link.ConnectTcpServer();
    } else {
      const QString pty = SimProcess::UniqueLinkPath(tmp.path());
      ASSERT_TRUE(sim.StartPty(pty, args)) << qPrintable(sim.Error());
      WriteFile(tmp.filePath("SerialPorts.cfg"), QFile::encodeName(pty) + "\n");
      link.SerialPortsFile = tmp.filePath("SerialPorts.cfg");
      link.Interface = 0;
      link.ComPort = 1;
      link.OpenSerialPort();
    }
    ASSERT_EQ(link.OpenResult, 0) << qPrintable(link.LinkErrorText);
    link.Image = &block;
    SetLinkWordDefaults(block);
  }

  Exchange Request(uint16_t command, uint16_t index = 0, int ackWords = 0, double timeoutS = 0.4) {
    link.AnswerTimeoutS = timeoutS;
    return link.RequestFor(command, index, 0, 0, ackWords);
  }

  // Runs `start` from inside an event loop of this test's own and returns once a completion has
  // come and `graceMs` more have passed without a second one (or after 10 s).
  Told Run(const std::function<void(ExchangeCompletion)>& start, int graceMs = 150) {
    Told t;
    QEventLoop loop;
    QElapsedTimer clock;
    bool starting = false;
    const ExchangeCompletion done = [&](const ExchangeOutcome& o) {
      ++t.calls;
      t.outcome = o;
      t.levelInside = QThread::currentThread()->loopLevel();
      t.insideStart = t.insideStart || starting;
      t.ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
      QTimer::singleShot(graceMs, &loop, &QEventLoop::quit);
    };
    QTimer::singleShot(0, &loop, [&] {
      t.levelAtCall = QThread::currentThread()->loopLevel();
      clock.start();
      starting = true;
      start(done);
      starting = false;
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    return t;
  }
  Told Run(const Exchange& e, int graceMs = 150) {
    return Run([&](ExchangeCompletion done) { link.StartExchange(e, std::move(done)); }, graceMs);
  }

  static void ExpectToldOnceFromItsLoop(const Told& t, const char* what) {
    EXPECT_EQ(t.calls, 1) << what;
    EXPECT_FALSE(t.insideStart) << what;
    EXPECT_EQ(t.levelInside, t.levelAtCall) << what;
    EXPECT_EQ(t.levelAtCall, 1) << what;
  }

  QTemporaryDir tmp;
  SimProcess sim;
  SensorLink link;
  ParameterBlock block{};
};
INSTANTIATE_TEST_SUITE_P(Link, ExchangeOverBoth, ::testing::Values(Transport::Tcp, Transport::Pty), TransportName);

// Frame n of the simulator gets fault n; one exchange each, in this order.
TEST_P(ExchangeOverBoth, EveryEndingOfAnAnswerIsToldOnceWithWhatCame) {
  Open({"--fault", "noanswer:2,short:3,long:4,split:5,badack:6,badmark:7"});
  struct Case {
    const char* what;
    uint16_t command;
    int ackWords;
    ExchangeEnd end;
    int32_t missingTcp, missingPty;
    bool ok;
  };
  const Case cases[] = {
      {"a whole answer", kCmdReadParams, 0, ExchangeEnd::Answer, 0, 0, true},
      {"no answer", kCmdReadParams, 0, ExchangeEnd::Timeout, 36, 36, false},
      {"35 bytes", kCmdReadParams, 0, ExchangeEnd::Timeout, 1, 1, false},
      // RS-232 counts every waiting byte; TCP/IP takes its 36 and drops the one behind.
      {"37 bytes", kCmdReadParams, 0, ExchangeEnd::Answer, 0, -1, tcp()},
      {"three pieces", kCmdReadParams, 0, ExchangeEnd::Answer, 0, 0, true},
      {"wrong acknowledgement", kCmdLoadEeprom, 2, ExchangeEnd::Answer, 0, 0, false},
      {"acknowledgement with a wrong first byte", kCmdLoadEeprom, 2, ExchangeEnd::Answer, 0, 0, false},
      {"a good acknowledgement", kCmdLoadEeprom, 2, ExchangeEnd::Answer, 0, 0, true},
  };
  for (const Case& c : cases) {
    const uint64_t droppedBefore = link.DroppedBytes;
    const Told t = Run(Request(c.command, 1, c.ackWords));
    ExpectToldOnceFromItsLoop(t, c.what);
    const ExchangeOutcome& o = t.outcome;
    EXPECT_EQ(o.end, c.end) << c.what;
    EXPECT_EQ(o.bytesMissing, tcp() ? c.missingTcp : c.missingPty) << c.what;
    EXPECT_EQ(link.BytesMissing, o.bytesMissing) << c.what;
    EXPECT_EQ(o.ok(), c.ok) << c.what;
    if (c.end == ExchangeEnd::Timeout) {
      EXPECT_GT(t.ms, 400) << c.what;
      EXPECT_LT(t.ms, 1000) << c.what;
    } else {
      EXPECT_LT(t.ms, 300) << c.what;
      EXPECT_EQ(o.received, 36) << c.what;
      if (c.ackWords == 0) EXPECT_EQ(WordAt(o.answer.data(), 1), c.command) << c.what;
      EXPECT_TRUE(std::equal(o.answer.begin(), o.answer.end(), link.RxFrame.begin())) << c.what;
    }
    if (c.command == kCmdReadParams && c.end == ExchangeEnd::Answer && c.ok) {
      EXPECT_EQ(WordAt(o.answer.data(), 0), 0x00AA) << c.what;
      EXPECT_EQ(WordAt(o.answer.data(), 2), 1) << c.what;
    }
    if (tcp() && c.missingPty < 0) EXPECT_EQ(link.DroppedBytes - droppedBefore, 1u) << c.what;
  }
  // The link took no side: a failed acknowledgement is the caller's to judge.
  EXPECT_EQ(link.Timeouts, 0u);
}

TEST_P(ExchangeOverBoth, TheIdentificationTextComesWhole) {
  const QString ident = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  Open({"--ident", ident});
  Exchange e = Request(kCmdIdentify);
  e.answerBytes = 36;
  const Told t = Run(e);
  ExpectToldOnceFromItsLoop(t, "identification");
  ASSERT_TRUE(t.outcome.ok());
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(t.outcome.answer.data()), 36), ident.toLatin1());
}

// The frame goes out, nothing is awaited, and the completion still comes from the loop; with a
// pause it comes only once the pause is over.
TEST_P(ExchangeOverBoth, AFrameWithoutAnswerAndARestAfterAnAnswer) {
  Open();
  Exchange off = Request(kCmdTriggeredSending);
  off.answerBytes = 0;
  const Told quiet = Run(off);
  ExpectToldOnceFromItsLoop(quiet, "no answer asked for");
  EXPECT_EQ(quiet.outcome.end, ExchangeEnd::Answer);
  EXPECT_TRUE(quiet.outcome.ok());
  EXPECT_LT(quiet.ms, 50);

  Exchange store = Request(kCmdStoreEeprom, 0, 2);
  store.pauseAfterMs = 300;
  const Told stored = Run(store);
  ExpectToldOnceFromItsLoop(stored, "store");
  EXPECT_TRUE(stored.outcome.ok());
  EXPECT_GE(stored.ms, 300);
  EXPECT_LT(stored.ms, 700);

  const auto frames = SimProcess::LoggedFrames(tmp.filePath("frames.log"));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0][1], kCmdTriggeredSending);
  EXPECT_EQ(frames[1][1], kCmdStoreEeprom);
}

// The blocking calls wait on the same exchange; the store's pause after a failed
// acknowledgement leaves what the acknowledgement lacked for whoever tells of it.
TEST_P(ExchangeOverBoth, APauseAfterAFailedAcknowledgementKeepsWhatWasMissing) {
  Open({"--fault", "short:1"});
  link.AnswerTimeoutS = 0.3;
  link.LinkOk = 1;
  link.BuildFrame(kCmdStoreEeprom, 0, 0, 0);
  link.FlushSerial();
  link.WriteFrame();
  link.AwaitAck(2);
  EXPECT_EQ(link.LinkOk, 0);
  EXPECT_EQ(link.BytesMissing, 1);
  EXPECT_EQ(link.Timeouts, 1u);
  QElapsedTimer clock;
  clock.start();
  link.Pause(100);
  EXPECT_GE(clock.elapsed(), 100);
  EXPECT_EQ(link.BytesMissing, 1);
  EXPECT_FALSE(link.ExchangeRunning());
}

// The connection goes while the answer is awaited: told as lost at once, not at the deadline.
TEST_P(ExchangeOverBoth, ALinkLostMidAnswerEndsTheExchangeAtOnce) {
  // TCP: 35 bytes, then the server hangs up. The pseudo-terminal: no answer, then the simulator
  // goes, as an unplugged adapter does.
  Open({"--fault", tcp() ? "short:1,disconnect:1" : "noanswer:1"});
  const Told t = Run([&](ExchangeCompletion done) {
    link.StartExchange(Request(kCmdReadParams, 1, 0, 8.0), std::move(done));
    if (!tcp()) QTimer::singleShot(100, [&] { sim.Stop(); });
  });
  ExpectToldOnceFromItsLoop(t, "link lost");
  EXPECT_EQ(t.outcome.end, ExchangeEnd::LinkLost);
  EXPECT_EQ(t.outcome.bytesMissing, tcp() ? 1 : 36);
  EXPECT_LT(t.ms, 4000);
  EXPECT_TRUE(link.ConnectionLost());

  // A link that is gone ends the next exchange on the next pass.
  const Told next = Run(Request(kCmdReadParams, 1));
  ExpectToldOnceFromItsLoop(next, "on a lost link");
  EXPECT_EQ(next.outcome.end, ExchangeEnd::LinkLost);
  EXPECT_LT(next.ms, 100);
}

// Each completion starts the next exchange, as a queue does: every one is told once, in order,
// with its own answer.
TEST_P(ExchangeOverBoth, TheNextExchangeStartsFromInsideTheCompletion) {
  Open({"--fault", "noanswer:2"});
  std::vector<ExchangeOutcome> seen;
  std::vector<int> levels;
  Told last = Run([&](ExchangeCompletion done) {
    const int level = QThread::currentThread()->loopLevel();
    auto third = [&, done, level](const ExchangeOutcome& o) {
      seen.push_back(o);
      levels.push_back(QThread::currentThread()->loopLevel() - level);
      done(o);
    };
    auto second = [&, third, level](const ExchangeOutcome& o) {
      seen.push_back(o);
      levels.push_back(QThread::currentThread()->loopLevel() - level);
      link.StartExchange(Request(kCmdReadParams, 2), third);
    };
    auto first = [&, second, level](const ExchangeOutcome& o) {
      seen.push_back(o);
      levels.push_back(QThread::currentThread()->loopLevel() - level);
      link.StartExchange(Request(kCmdReadParams, 1, 0, 0.2), second);  // unanswered
    };
    link.StartExchange(Request(kCmdReadParams, 1), first);
  });
  EXPECT_EQ(last.calls, 1);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(levels, std::vector<int>({0, 0, 0}));
  EXPECT_TRUE(seen[0].ok());
  EXPECT_EQ(WordAt(seen[0].answer.data(), 2), 1);
  EXPECT_EQ(seen[1].end, ExchangeEnd::Timeout);
  EXPECT_EQ(seen[1].bytesMissing, 36);
  EXPECT_TRUE(seen[2].ok());
  EXPECT_EQ(WordAt(seen[2].answer.data(), 2), 2);
}

// A second exchange started while one runs ends that one first, as given up; each is told once.
TEST_P(ExchangeOverBoth, AnExchangeStartedOverAnotherEndsThatOneFirst) {
  Open({"--fault", "noanswer:1"});
  int firstCalls = 0;
  int offCalls = 0;
  ExchangeOutcome firstOutcome;
  Exchange off = Request(kCmdTriggeredSending);
  off.answerBytes = 0;
  const Told t = Run([&](ExchangeCompletion done) {
    link.StartExchange(Request(kCmdReadParams, 1, 0, 5.0), [&](const ExchangeOutcome& o) {
      ++firstCalls;
      firstOutcome = o;
      // Started while the next one waits to go out: it is given up too, and told so once.
      link.StartExchange(off, [&](const ExchangeOutcome&) { ++offCalls; });
    });
    QTimer::singleShot(50, [&, done] { link.StartExchange(Request(kCmdReadParams, 2), done); });
  });
  EXPECT_EQ(firstCalls, 1);
  EXPECT_EQ(offCalls, 1);
  EXPECT_EQ(firstOutcome.end, ExchangeEnd::Timeout);
  EXPECT_EQ(t.calls, 1);
  EXPECT_TRUE(t.outcome.ok());
  EXPECT_EQ(WordAt(t.outcome.answer.data(), 2), 2);
  EXPECT_LT(t.ms, 1000);
  EXPECT_FALSE(link.ExchangeRunning());
}

// Triggered sending without a wait: every frame is told from the loop as it comes, and a link
// that goes is told once.
TEST_P(ExchangeOverBoth, TriggeredFramesAreToldAsTheyComeAndALostLinkOnce) {
  Open({"--trigger-ms", "5", "--trigger-unmarked", "0", "--trigger-burst", "2"});
  int frames = 0, ends = 0, wrongLevel = 0, unmarked = 0;
  const Told t = Run([&](ExchangeCompletion done) {
    const int level = QThread::currentThread()->loopLevel();
    link.BeginTriggeredReception();
    link.StartExchange([&] {
      Exchange on = Request(kCmdTriggeredSending, 0);
      PutWord(on.frame, 2, 1);
      on.answerBytes = 0;
      return on;
    }(), [](const ExchangeOutcome&) {});
    link.WatchTriggeredFrames([&, done, level](bool frame) {
      if (QThread::currentThread()->loopLevel() != level) ++wrongLevel;
      if (!frame) {
        ++ends;
        done(ExchangeOutcome());
        return;
      }
      if (WordAt(link.RxFrame.data(), 0) != kAnswerMark || link.BytesMissing != 0) ++unmarked;
      if (++frames == 20) {
        if (tcp())
          sim.Stop();  // the server goes: the connection closes
        else
          QTimer::singleShot(0, [&] { sim.Stop(); });
      }
    });
  }, 300);
  EXPECT_EQ(t.calls, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_GE(frames, 20);
  EXPECT_EQ(unmarked, 0);
  EXPECT_EQ(wrongLevel, 0);
  EXPECT_EQ(link.Triggered.FramesLost(), 0u);
  link.EndTriggeredReception();
}

}  // namespace
