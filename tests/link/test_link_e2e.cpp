// The link against the real simulator, over TCP and over a pseudo-terminal.
#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <ctime>
#include <fcntl.h>
#include <stdlib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "gui/shell.h"
#include "link_fixture.h"
#include "support/dropping_server.h"
#include "support/mqtt_broker.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

class LinkOverBoth : public LinkFixture, public ::testing::WithParamInterface<Transport> {};
INSTANTIATE_TEST_SUITE_P(Link, LinkOverBoth, ::testing::Values(Transport::Tcp, Transport::Pty), TransportName);

using LinkE2E = LinkFixture;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Descriptors of this process.
int OpenDescriptors() {
  return static_cast<int>(
      QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
}

}  // namespace

// --- identification at start-up ---------------------------------------------------------------

TEST_P(LinkOverBoth, StartUpIdentifiesTheSensorAndShowsItsTextWhole) {
  const QString ident = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  StartSim(GetParam(), {"--ident", ident});
  WriteSettingsForSim(GetParam());
  Start();

  EXPECT_EQ(status(), ident);
  EXPECT_EQ(linkStatus(), ident);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(ctx().session.IdentificationBytes().data()), 36), ident.toLatin1());
  EXPECT_EQ(ctx().session.IdentificationBytes()[36], 0);
  EXPECT_FALSE(u().IsDimmed(p().INTERFACEP, "ButtonAccept"));
  EXPECT_FALSE(u().IsDimmed(p().INTERFACEP, "ButtonChangeBaudrate"));
  // Triggered sending off first, then the identification.
  const auto f = frames();
  ASSERT_GE(f.size(), 2u);
  EXPECT_EQ(f[0][0], 0x0055);
  EXPECT_EQ(f[0][1], 50);
  EXPECT_EQ(f[0][2], 0);
  EXPECT_EQ(f[1][1], 7);
  // The live-data panel names the port or the server the link uses.
  const bool tcp = GetParam() == Transport::Tcp;
  EXPECT_EQ(u().GetCtrlAttribute(p().DATAP, "DispServer", ui::Attr::Visible).toBool(), tcp);
  EXPECT_EQ(u().GetCtrlAttribute(p().DATAP, "DispComPort", ui::Attr::Visible).toBool(), !tcp);
  if (tcp) {
    EXPECT_EQ(u().GetCtrlString(p().DATAP, "DispServer"), "127.0.0.1");
  }
}

TEST_P(LinkOverBoth, IdentificationTextEndsAtItsFirstZeroByte) {
  StartSim(GetParam(), {"--ident", "ABCDEFGHIJ\\0KLMNOPQRSTUVWXYZ"});
  WriteSettingsForSim(GetParam());
  Start();
  EXPECT_EQ(status(), "ABCDEFGHIJ");
  EXPECT_EQ(linkStatus(), "ABCDEFGHIJ");
  EXPECT_EQ(ctx().session.IdentificationBytes()[10], 0);
  EXPECT_EQ(ctx().session.IdentificationBytes()[11], 'K');
}

TEST_P(LinkOverBoth, NoIdentificationAnswerShowsTimeoutWithTheConnectionPanelInFront) {
  StartSim(GetParam(), {"--fault", "noanswer:2"});
  WriteSettingsForSim(GetParam());
  Start();
  EXPECT_EQ(status(), "TIMEOUT");
  EXPECT_EQ(linkStatus(), "TIMEOUT");
  EXPECT_EQ(link().BytesMissing, 36);
  EXPECT_EQ(ctx().session.link.LinkOk, 0);
  EXPECT_EQ(app->shell().CurrentSettingsPanel(), 1);
  EXPECT_TRUE(u().IsDimmed(p().INTERFACEP, "ButtonAccept"));
  EXPECT_TRUE(u().IsDimmed(p().INTERFACEP, "ButtonChangeBaudrate"));
}

// Identified, but the parameter read that follows fails: the settings are not proven.
TEST_F(LinkE2E, AFailedParameterReadAfterTheIdentificationKeepsAcceptDimmed) {
  StartSim(Transport::Tcp, {"--fault", "noanswer:5"});  // 50, 7, 3/1, 3/2, then row 0 unanswered
  WriteSettingsForSim(Transport::Tcp);
  Start();
  EXPECT_EQ(status(), "TIMEOUT");
  EXPECT_EQ(ctx().session.link.LinkOk, 0);
  EXPECT_TRUE(u().IsDimmed(p().INTERFACEP, "ButtonAccept"));
  EXPECT_TRUE(u().IsDimmed(p().INTERFACEP, "ButtonChangeBaudrate"));
  EXPECT_EQ(app->shell().CurrentSettingsPanel(), 1);
}

// A sensor left sending on its trigger is stopped by the identification, and what it sent in
// the meantime never gets into the identification answer.
TEST_P(LinkOverBoth, ASensorStillSendingOnItsTriggerIsStoppedAndItsFramesDropped) {
  StartSim(GetParam(), {"--trigger-ms", "5", "--ident", "TRIGGERED SENSOR"});
  WriteSettingsForSim(GetParam());
  Start();
  ASSERT_EQ(status(), QString("TRIGGERED SENSOR").leftJustified(36, ' '));
  link().BuildFrame(kCmdTriggeredSending, 0, 1, 0);
  link().WriteFrame();
  if (GetParam() == Transport::Tcp)
    EXPECT_TRUE(WaitFor([&] { return link().DroppedBytes >= 3 * 36; }, 3000));
  else
    WaitFor([] { return false; }, 100);
  SetLinkWordDefaults(ctx().wc.block);
  panel().TryToConnect();
  EXPECT_EQ(status(), QString("TRIGGERED SENSOR").leftJustified(36, ' '));
}

// Frames (whole or cut) still queued when triggered reception ends are dropped, so none of them
// is taken for the next answer.
TEST_P(LinkOverBoth, TriggeredBytesStillQueuedAtTheEndAreDropped) {
  StartSim(GetParam(), {"--trigger-ms", "5"});
  OpenLinkDirect(GetParam());
  link().BeginTriggeredReception();
  link().BuildFrame(kCmdTriggeredSending, 0, 1, 0);
  link().WriteFrame();
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(link().AwaitTriggeredFrame([&] { return clock.elapsed() > 5000; }));
  // No event runs: the frames sent meanwhile stay queued in the port or socket.
  QThread::msleep(60);
  link().StopTriggeredSending();
  QThread::msleep(60);
  link().EndTriggeredReception();
  EXPECT_EQ(link().Triggered.BufferedBytes(), 0);
  link().AwaitAnswerWithin(0.2);
  EXPECT_EQ(link().BytesMissing, kFrameBytes);
}

// --- one exchange: broken answers fail, a split one is put together ---------------------------

TEST_P(LinkOverBoth, BrokenAnswersFailAndAnAnswerInThreePiecesSucceeds) {
  const bool tcp = GetParam() == Transport::Tcp;
  // Frame n of the simulator gets fault n.
  StartSim(GetParam(), {"--fault", "short:1,split:2,badack:3,badmark:4,garbage:5,noanswer:6,long:7"});
  OpenLinkDirect(GetParam());
  link().AnswerTimeoutS = 0.4;

  EXPECT_FALSE(Exchange(kCmdReadParams, 1)) << "35 bytes";
  EXPECT_EQ(link().BytesMissing, 1);

  ASSERT_TRUE(Exchange(kCmdReadParams, 2)) << "three pieces";
  EXPECT_EQ(RxWord(0), 0x00AA);
  EXPECT_EQ(RxWord(1), 3);
  EXPECT_EQ(RxWord(2), 2);

  for (const char* what : {"wrong acknowledgement", "wrong first word", "garbage"}) {
    ctx().session.link.LinkOk = 1;
    link().BuildFrame(kCmdLoadEeprom, 0, 0, 0);
    link().FlushSerial();
    link().WriteFrame();
    link().AwaitAck(2);
    EXPECT_EQ(link().BytesMissing, 0) << what;
    EXPECT_EQ(ctx().session.link.LinkOk, 0) << what;
    EXPECT_EQ(status(), "TIMEOUT") << what;
    u().SetCtrlVal(p().DATAP, "DispStatus", "");
  }

  EXPECT_FALSE(Exchange(kCmdReadParams, 1)) << "no answer";
  EXPECT_EQ(link().BytesMissing, 36);

  // 37 bytes: on RS-232 all waiting bytes count, so the answer is one too many; over TCP/IP the
  // wait takes its 36 and the surplus byte is dropped.
  EXPECT_EQ(Exchange(kCmdReadParams, 1), tcp) << "37 bytes";
  EXPECT_EQ(link().BytesMissing, tcp ? 0 : -1);

  // Whatever came before, the next answer arrives whole and in place.
  ASSERT_TRUE(Exchange(kCmdReadParams, 2));
  EXPECT_EQ(RxWord(0), 0x00AA);
  EXPECT_EQ(RxWord(1), 3);
  EXPECT_EQ(RxWord(2), 2);
}

TEST_P(LinkOverBoth, AGoodAcknowledgementSetsLinkOk) {
  StartSim(GetParam());
  OpenLinkDirect(GetParam());
  ctx().session.link.LinkOk = 0;
  link().BuildFrame(kCmdLoadEeprom, 0, 0, 0);
  link().FlushSerial();
  link().WriteFrame();
  link().AwaitAck(2);
  EXPECT_EQ(ctx().session.link.LinkOk, 1);
  EXPECT_NE(status(), "TIMEOUT");
}

// The wait sleeps: a whole answer time-out costs the program next to no processor time.
TEST_P(LinkOverBoth, WaitingForAnAnswerUsesNoProcessorTime) {
  StartSim(GetParam(), {"--fault", "noanswer"});
  OpenLinkDirect(GetParam());
  link().AnswerTimeoutS = 0.5;
  WaitFor([] { return false; }, 200);  // the first paint of the panels is not part of a wait
  QElapsedTimer wall;
  wall.start();
  const double cpu0 = ThreadCpuSeconds();
  EXPECT_FALSE(Exchange(kCmdLiveData));
  const double cpu = ThreadCpuSeconds() - cpu0;
  const double elapsed = wall.nsecsElapsed() * 1e-9;
  EXPECT_GT(elapsed, 0.5);
  EXPECT_LT(elapsed, 1.0);
  EXPECT_LT(cpu / elapsed, 0.10) << cpu << " s of processor time in " << elapsed << " s";
}

// --- TCP/IP -----------------------------------------------------------------------------------

TEST_F(LinkE2E, TcpDropsBytesThatArriveWhileNothingIsAwaited) {
  StartSim(Transport::Tcp, {"--fault", "unsolicited:150"});
  OpenLinkDirect(Transport::Tcp);
  for (int burst = 1; burst <= 2; ++burst) {
    // Right after a burst has been dropped the line is quiet for a while: exchange then.
    const uint64_t before = link().DroppedBytes;
    ASSERT_TRUE(WaitFor([&] { return link().DroppedBytes > before; }, 3000)) << burst;
    ASSERT_TRUE(Exchange(kCmdReadParams, 1)) << burst;
    EXPECT_EQ(RxWord(0), 0x00AA);
    EXPECT_EQ(RxWord(1), 3);
    EXPECT_EQ(RxWord(2), 1);
  }
  EXPECT_EQ(link().DroppedBytes % 7, 0u);  // whole bursts of seven
}

TEST_F(LinkE2E, ServerClosingTheConnectionShowsItsPopupAndLaterExchangesTimeOut) {
  StartSim(Transport::Tcp, {"--fault", "disconnect:1"});
  OpenLinkDirect(Transport::Tcp);
  EXPECT_EQ(link().TcpConnected, 1);
  EXPECT_TRUE(Exchange(kCmdReadParams, 1));  // answered, then the server hangs up
  ASSERT_TRUE(WaitFor([&] { return popups.shown.size() == 1; }, 3000));
  EXPECT_EQ(popups.LastTitle(), "TCP Client");
  EXPECT_EQ(popups.LastText(), "Server has closed connection!");
  EXPECT_EQ(link().TcpConnected, 0);
  EXPECT_EQ(link().TcpHandle, 0);

  EXPECT_FALSE(Exchange(kCmdReadParams, 1));
  EXPECT_EQ(link().BytesMissing, 36);
  link().HandleTimeout();
  EXPECT_EQ(status(), "TIMEOUT");
  EXPECT_EQ(popups.shown.size(), 1u);
}

// A program-side disconnect (a new connect, the end of the program) is not the server's doing.
TEST_F(LinkE2E, ReconnectingClosesTheOldConnectionWithoutAPopup) {
  StartSim(Transport::Tcp);
  OpenLinkDirect(Transport::Tcp);
  const int first = link().TcpHandle;
  link().ConnectTcpServer();
  ASSERT_EQ(link().OpenResult, 0);
  EXPECT_NE(link().TcpHandle, first);
  EXPECT_TRUE(Exchange(kCmdReadParams, 1));
  link().DisconnectTcpServer();
  WaitFor([] { return false; }, 100);
  EXPECT_EQ(link().TcpConnected, 0);
  EXPECT_TRUE(popups.shown.empty());
}

// Listens but never accepts, with a full backlog, so a connect hangs until it times out.
struct BlackHole {
  BlackHole() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    for (auto& s : fillers) {
      s = std::make_unique<QTcpSocket>();
      s->connectToHost("127.0.0.1", port);
    }
    WaitFor([] { return false; }, 200);
  }
  ~BlackHole() { ::close(fd); }
  int fd = -1;
  quint16 port = 0;
  std::unique_ptr<QTcpSocket> fillers[4];
};

TEST_F(LinkE2E, ConnectFailuresShowTheirTextsAndLeaveTheLinkClosed) {
  Start();
  quint16 closedPort = 0;
  {
    QTcpServer s;
    ASSERT_TRUE(s.listen(QHostAddress::LocalHost));
    closedPort = s.serverPort();
  }
  BlackHole hole;
  struct Case {
    const char* what;
    QString host, port, text;
  };
  const Case cases[] = {
      {"refused", "127.0.0.1", QString::number(closedPort), "UnableToEstablishConnection"},
      {"unknown host", "no-such-sensor.invalid", "502", "ServerNotRegistered"},
      {"no answer to the connect", "127.0.0.1", QString::number(hole.port), "TimeOutError "},
      {"port beyond 65535", "127.0.0.1", "70000", "InvalidParameter"},
      {"no port", "127.0.0.1", "", "InvalidParameter"},
  };
  link().ConnectTimeoutMs = 400;
  for (const Case& c : cases) {
    u().SetCtrlVal(p().INTERFACEP, "EditCommunicationProtocol", 1);
    u().SetCtrlVal(p().INTERFACEP, "StringIpAdress", c.host);
    u().SetCtrlVal(p().INTERFACEP, "StringPortNumber", c.port);
    app->shell().ShowSettingsPanel(2);
    // The panels stay alive while a connect is under way: a timer of the UI thread keeps ticking.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(20);
    QElapsedTimer t;
    t.start();
    panel().TryToConnect();
    ticker.stop();
    EXPECT_EQ(status(), c.text) << c.what;
    EXPECT_EQ(linkStatus(), c.text) << c.what;
    EXPECT_EQ(link().LinkErrorText, c.text) << c.what;
    EXPECT_LT(link().OpenResult, 0) << c.what;
    EXPECT_EQ(link().TcpConnected, 0) << c.what;
    EXPECT_EQ(ctx().session.link.LinkOk, 0) << c.what;
    EXPECT_EQ(app->shell().CurrentSettingsPanel(), 1) << c.what;
    if (c.text == "TimeOutError ") {
      EXPECT_GE(t.elapsed(), 400) << c.what;
      EXPECT_GE(ticks, 10) << c.what;
    }
  }
}

// A connection refused and one the server accepts and drops at once, tried again and again
// from the connection panel: the descriptor count stays where it was.
TEST_F(LinkE2E, RepeatedFailedAndDroppedConnectionsLeaveNoDescriptorBehind) {
  Start();
  const quint16 refusing = FreeLoopbackPort();
  DroppingServer dropping;
  ASSERT_TRUE(dropping.Listen());
  link().ConnectTimeoutMs = 400;
  link().AnswerTimeoutS = 0.3;
  link().IdentTimeoutS = 0.3;
  const auto attempt = [&](quint16 port) {
    u().SetCtrlVal(p().INTERFACEP, "EditCommunicationProtocol", 1);
    u().SetCtrlVal(p().INTERFACEP, "StringIpAdress", QStringLiteral("127.0.0.1"));
    u().SetCtrlVal(p().INTERFACEP, "StringPortNumber", QString::number(port));
    panel().TryToConnect();
  };
  for (int i = 0; i < 5; ++i) attempt(refusing), attempt(dropping.Port());
  const int before = OpenDescriptors();
  constexpr int kRounds = 50;
  for (int i = 0; i < kRounds; ++i) attempt(refusing), attempt(dropping.Port());
  link().DisconnectTcpServer();
  EXPECT_GE(dropping.dropped, kRounds);
  EXPECT_LE(OpenDescriptors(), before + 2) << "before: " << before << " after " << kRounds << " rounds";
}

// The window may connect anew while it tells of the server's close, that is from inside the old
// socket's own notices: here the server sends a piece of the answer and hangs up, so the close
// is noticed while the piece is being read. The old socket outlives those notices, its
// descriptor goes at once, and a link that ends with such a socket still to delete ends cleanly.
TEST(LinkSockets, ConnectingAnewFromInsideTheSocketsOwnNoticesLeavesNothing) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = server.nextPendingConnection()) {
      QObject::connect(s, &QIODevice::readyRead, s, [s] {
        s->readAll();
        s->write(QByteArray(10, '\0'));
        s->disconnectFromHost();
      });
    }
  });
  struct Reconnect : LinkObserver {
    SensorLink* link = nullptr;
    int closes = 0;
    void ServerClosed() override {
      ++closes;
      link->ConnectTcpServer();
    }
  } again;
  auto l = std::make_unique<SensorLink>();
  l->Interface = 1;
  l->ServerName = QStringLiteral("127.0.0.1");
  l->PortNumber = server.serverPort();
  l->Observer = &again;
  again.link = l.get();
  const auto round = [&] {
    if (!l->TcpConnected) l->ConnectTcpServer();
    l->BuildFrame(kCmdReadParams, 1, 0, 0);
    const int closes = again.closes;
    l->ExchangeFrame([&] { return again.closes != closes; });
  };
  for (int i = 0; i < 5; ++i) round();
  WaitFor([] { return false; }, 50);
  const int before = OpenDescriptors();
  const int closesBefore = again.closes;
  for (int i = 0; i < 60; ++i) round();
  WaitFor([] { return false; }, 50);
  EXPECT_GE(again.closes - closesBefore, 50);
  EXPECT_LE(OpenDescriptors(), before + 2) << "before: " << before;
  round();
  l.reset();  // its last old socket not deleted yet
  WaitFor([] { return false; }, 50);
}

// --- RS-232 -------------------------------------------------------------------------------------

TEST_F(LinkE2E, AMissingSerialDeviceShowsNoSerialPortFound) {
  Start();  // the fixture maps COM 1 to a device that does not exist
  EXPECT_EQ(status(), "No serial port found");
  EXPECT_EQ(linkStatus(), "No serial port found");
  EXPECT_EQ(link().OpenResult, -6);
  EXPECT_FALSE(link().SerialPortOpen());
  EXPECT_EQ(app->shell().CurrentSettingsPanel(), 1);
  EXPECT_EQ(u().GetCtrlString(p().INTERFACEP, "DispComDevice"), missingSerialDevice);
}

// More bytes than the buffer holds: all are counted and taken from the queue, 1024 are kept.
TEST_F(LinkE2E, AFloodOnTheSerialLineNeverOverrunsTheAnswerBuffer) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  char name[128];
  ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);
  Start(false);
  ctx().paths.SerialPorts = dir() + "/SerialPorts.cfg";
  ctx().session.link.SerialPortsFile = ctx().paths.SerialPorts;
  WriteFile(dir() + "/SerialPorts.cfg", QByteArray(name) + "\n");
  link().Interface = 0;
  link().OpenSerialPort();
  ASSERT_EQ(link().OpenResult, 0) << qPrintable(link().LinkErrorText);

  link().RxFrame.fill(0xEE);
  const QByteArray flood(3000, 'g');
  ASSERT_EQ(::write(master, flood.constData(), static_cast<size_t>(flood.size())), flood.size());
  link().AnswerTimeoutS = 0.3;
  WaitFor([] { return false; }, 100);  // the whole flood waits in the queue
  link().AwaitAnswer();
  EXPECT_EQ(link().BytesMissing, 36 - 3000);
  EXPECT_EQ(link().RxFrame[1023], 'g');
  // The queue is empty again: the next wait sees nothing.
  link().AwaitAnswer();
  EXPECT_EQ(link().BytesMissing, 36);
  link().CloseSerialPort();
  ::close(master);
}

TEST_F(LinkE2E, ASerialDeviceThatVanishesIsClosedAndTheExchangeTimesOut) {
  StartSim(Transport::Pty);
  OpenLinkDirect(Transport::Pty);
  ASSERT_TRUE(Exchange(kCmdReadParams, 1));
  sim.Stop();  // the far end of the line is gone, as with an unplugged adapter
  EXPECT_TRUE(WaitFor([&] { return !link().SerialPortOpen(); }, 3000));
  const double cpu0 = ThreadCpuSeconds();
  EXPECT_FALSE(Exchange(kCmdReadParams, 1));
  EXPECT_EQ(link().BytesMissing, 36);
  EXPECT_LT(ThreadCpuSeconds() - cpu0, 0.05);
}

TEST_F(LinkE2E, BaudRateChangeIsAcknowledgedAndThePortReopenedAtTheNewRate) {
  StartSim(Transport::Pty);
  WriteSettingsForSim(Transport::Pty, 1);
  Start();
  ASSERT_FALSE(u().IsDimmed(p().INTERFACEP, "ButtonChangeBaudrate"));
  ASSERT_EQ(link().SerialBaudRate(), 19200);
  const size_t framesBefore = frames().size();

  u().SetCtrlVal(p().INTERFACEP, "EditSelectBaudrate", 3);
  u().Fire(p().INTERFACEP, "EditSelectBaudrate", ui::Event::Commit);
  EXPECT_TRUE(u().IsDimmed(p().INTERFACEP, "ButtonAccept"));
  EXPECT_FALSE(u().IsDimmed(p().INTERFACEP, "ButtonChangeBaudrate"));
  u().Fire(p().INTERFACEP, "ButtonChangeBaudrate", ui::Event::Commit);

  const auto f = frames();
  ASSERT_GT(f.size(), framesBefore + 2);
  EXPECT_EQ(f[framesBefore][1], 190);
  EXPECT_EQ(f[framesBefore][2], 3);
  EXPECT_EQ(f[framesBefore + 1][1], 50);  // then a fresh connection attempt
  EXPECT_EQ(f[framesBefore + 2][1], 7);
  EXPECT_EQ(link().BaudIndex, 3);
  EXPECT_EQ(link().SerialBaudRate(), 57600);
  ASSERT_EQ(popups.shown.size(), 1u);
  EXPECT_EQ(popups.LastTitle(), "INFO!");
  EXPECT_EQ(popups.LastText(), "Success! \n\nConfirme new Baudrate \nwith EEPROM and SEND.");
  EXPECT_FALSE(u().IsDimmed(p().INTERFACEP, "ButtonAccept"));
  EXPECT_FALSE(u().IsDimmed(p().MAINP, "ButtonGo"));  // busy state over
}

TEST_F(LinkE2E, UnacknowledgedBaudRateChangeTimesOutAndTheNextTryUsesTheNewRate) {
  StartSim(Transport::Pty, {"--fault", "noanswer:1", "--ident", "BAUD TEST"});
  OpenLinkDirect(Transport::Pty);  // the panel shows RS-232, COM 1, 19200 baud
  ASSERT_EQ(link().SerialBaudRate(), 19200);
  u().SetCtrlVal(p().INTERFACEP, "EditSelectBaudrate", 4);
  panel().ChangeBaudRate();
  EXPECT_EQ(status(), "TIMEOUT");
  EXPECT_EQ(linkStatus(), "TIMEOUT");
  EXPECT_EQ(link().BaudIndex, 4);
  EXPECT_EQ(link().SerialBaudRate(), 19200);  // still open at the old rate
  EXPECT_EQ(app->shell().CurrentSettingsPanel(), 1);
  EXPECT_TRUE(popups.shown.empty());

  panel().TryToConnect();
  EXPECT_EQ(link().SerialBaudRate(), 115200);
  EXPECT_EQ(status(), QString("BAUD TEST").leftJustified(36, ' '));
}
