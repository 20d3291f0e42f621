// The connection panel: its settings files as the panel reads and writes them, the server list,
// the dimming of ACCEPT and CHANGE BAUDRATE, and the acknowledgement check against a scripted
// peer.
#include <QRegularExpression>
#include <QTcpServer>
#include <QTest>
#include <QTcpSocket>
#include <functional>

#include "gui/shell.h"
#include "core/files/server_list_file.h"
#include "link_fixture.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

using ConnectionPanelTest = LinkFixture;

QByteArray Record(const QByteArray& name, const QByteArray& end = "\n") {
  QByteArray r = name;
  r.append(kServerRecordBytes - r.size(), '\0');
  return r + end;
}

// A peer on a loopback port that answers each 36-byte request with what `reply` makes of it.
class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::function<QByteArray(const QByteArray&)> reply) : reply_(std::move(reply)) {
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      QTcpSocket* s = server_.nextPendingConnection();
      QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
        buffer_ += s->readAll();
        while (buffer_.size() >= 36) {
          received.push_back(buffer_.left(36));
          s->write(reply_(buffer_.left(36)));
          buffer_.remove(0, 36);
        }
      });
    });
  }
  quint16 port() const { return server_.serverPort(); }
  std::vector<QByteArray> received;

 private:
  QTcpServer server_;
  QByteArray buffer_;
  std::function<QByteArray(const QByteArray&)> reply_;
};

}  // namespace

// --- ComSettings.cfg ----------------------------------------------------------------------------

TEST_F(ConnectionPanelTest, WithoutComSettingsTheLinkStartsOnCom1At19200AndTheControlsStay) {
  Start(false);
  ctx().paths.ComSettings = dir() + "/ComSettings.cfg";
  u().SetCtrlVal(p().INTERFACEP, "EditSelectComPort", 4);
  link().Interface = 1;
  link().ComPort = 9;
  link().BaudIndex = 4;
  panel().ReadComSettings();
  EXPECT_EQ(link().Interface, 0);
  EXPECT_EQ(link().ComPort, 1);
  EXPECT_EQ(link().BaudIndex, 1);
  EXPECT_EQ(u().GetCtrlInt(p().INTERFACEP, "EditSelectComPort"), 4);
}

// Lines 1, 5, 2, host, port: TCP/IP to that host and port; COM 5 and 38400 baud stay selected
// for a later switch back.
TEST_F(ConnectionPanelTest, ComSettingsSelectTcpAndKeepComPortAndBaudRate) {
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  WriteFile(dir() + "/ComSettings.cfg", "1\r\n5\r\n2\r\n127.0.0.1\r\n" + QByteArray::number(server.serverPort()) + "\r\n");
  Start();

  EXPECT_EQ(u().GetCtrlInt(p().INTERFACEP, "EditCommunicationProtocol"), 1);
  EXPECT_EQ(u().GetCtrlInt(p().INTERFACEP, "EditSelectComPort"), 5);
  EXPECT_EQ(u().GetCtrlInt(p().INTERFACEP, "EditSelectBaudrate"), 2);
  EXPECT_EQ(u().GetCtrlString(p().INTERFACEP, "StringIpAdress"), "127.0.0.1");
  EXPECT_EQ(u().GetCtrlString(p().INTERFACEP, "StringPortNumber"), QString::number(server.serverPort()));
  EXPECT_EQ(link().PortNumber, server.serverPort());
  // It connected there (the peer says nothing, so the identification timed out).
  EXPECT_EQ(link().TcpConnected, 1);
  QTcpSocket* peer = server.nextPendingConnection();
  ASSERT_NE(peer, nullptr);
  peer->waitForReadyRead(200);
  const QByteArray sent = peer->readAll();
  ASSERT_EQ(sent.size(), 72);
  EXPECT_EQ(sent.mid(0, 4), QByteArray("\x00\x55\x00\x32", 4));  // triggered sending off
  EXPECT_EQ(sent.mid(36, 4), QByteArray("\x00\x55\x00\x07", 4));  // identify
  EXPECT_EQ(status(), "TIMEOUT");

  const auto visible = [&](const char* c) { return u().GetCtrlAttribute(p().INTERFACEP, c, ui::Attr::Visible).toBool(); };
  EXPECT_TRUE(visible("StringIpAdress"));
  EXPECT_TRUE(visible("StringPortNumber"));
  EXPECT_FALSE(visible("EditSelectComPort"));
  EXPECT_FALSE(visible("EditSelectBaudrate"));
  EXPECT_FALSE(visible("ButtonChangeBaudrate"));
  EXPECT_FALSE(visible("DispComDevice"));

  // Back to RS-232: the COM port and baud rate read from the file are there again, and frames
  // go to the serial port from now on, no longer to the server.
  u().SetCtrlVal(p().INTERFACEP, "EditCommunicationProtocol", 0);
  u().Fire(p().INTERFACEP, "EditCommunicationProtocol", ui::Event::Commit);
  EXPECT_EQ(link().Interface, 0);
  link().BuildFrame(kCmdLiveData, 0, 0, 0);
  link().WriteFrame();
  EXPECT_FALSE(peer->waitForReadyRead(100));
  EXPECT_TRUE(visible("EditSelectComPort"));
  EXPECT_TRUE(visible("ButtonChangeBaudrate"));
  EXPECT_FALSE(visible("StringIpAdress"));
  EXPECT_EQ(u().GetCtrlString(p().INTERFACEP, "DispComDevice"), "/dev/ttyS4");
}

// An interface or COM number that names nothing is kept as written, so the start-up attempt opens
// no port that nobody configured and the status says what is wrong: for an unknown interface the
// ring and the visible controls stay as they are until the operator picks an entry.
TEST_F(ConnectionPanelTest, OutOfRangeComSettingsOpenNothingAndTheStatusSaysWhy) {
  QTcpServer server;  // a server the file's host and port name: an unknown interface must not reach it
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  const QByteArray host = "\n127.0.0.1\n" + QByteArray::number(server.serverPort()) + "\n";
  struct Case {
    const char* what;
    QByteArray file;
    QString status;
    int comShown;
  };
  const Case cases[] = {
      {"interface 2", "2\n1\n1" + host, "Unknown interface 2", 1},
      {"interface without digits", "abc\n1\n1" + host, "Unknown interface 65535", 1},
      {"COM 0", "0\n0\n1" + host, "Invalid port number", 0},
      {"COM 300", "0\n300\n1" + host, "Invalid port number", 300},
      {"COM without digits", "0\nCOM\n1" + host, "Invalid port number", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    WriteFile(dir() + "/ComSettings.cfg", c.file);
    Start();
    EXPECT_EQ(status(), c.status);
    EXPECT_EQ(linkStatus(), c.status);
    EXPECT_LT(link().OpenResult, 0);
    EXPECT_FALSE(link().SerialPortOpen());
    EXPECT_EQ(link().TcpConnected, 0);
    EXPECT_EQ(ctx().session.link.LinkOk, 0);
    EXPECT_EQ(app->shell().CurrentSettingsPanel(), 1);
    EXPECT_EQ(u().GetCtrlInt(p().INTERFACEP, "EditSelectComPort"), c.comShown);
    EXPECT_EQ(u().GetCtrlInt(p().INTERFACEP, "EditCommunicationProtocol"), 0);
    EXPECT_TRUE(u().GetCtrlAttribute(p().INTERFACEP, "EditSelectComPort", ui::Attr::Visible).toBool());
  }
  QTest::qWait(50);
  EXPECT_FALSE(server.hasPendingConnections());

  // The operator picks TCP/IP: from now on the ring is the interface, and TRY reaches the server.
  u().SetCtrlVal(p().INTERFACEP, "EditCommunicationProtocol", 1);
  u().Fire(p().INTERFACEP, "EditCommunicationProtocol", ui::Event::Commit);
  u().SetCtrlVal(p().INTERFACEP, "StringIpAdress", "127.0.0.1");
  u().SetCtrlVal(p().INTERFACEP, "StringPortNumber", QString::number(server.serverPort()));
  u().Fire(p().INTERFACEP, "ButtonTryToConnect", ui::Event::Commit);
  EXPECT_EQ(link().TcpConnected, 1);
}

TEST_F(ConnectionPanelTest, AcceptWritesTheFiveSettingsAndShowsTheParameterPanel) {
  Start();
  u().SetCtrlVal(p().INTERFACEP, "EditCommunicationProtocol", 1);
  u().SetCtrlVal(p().INTERFACEP, "EditSelectComPort", 3);
  u().SetCtrlVal(p().INTERFACEP, "EditSelectBaudrate", 4);
  u().SetCtrlVal(p().INTERFACEP, "StringIpAdress", "sensor.example.net");
  u().SetCtrlVal(p().INTERFACEP, "StringPortNumber", "10001");
  u().SetDimmed(p().INTERFACEP, "ButtonAccept", false);
  u().Fire(p().INTERFACEP, "ButtonAccept", ui::Event::Commit);
  EXPECT_EQ(ReadFile(dir() + "/ComSettings.cfg"), QByteArray("1\n3\n4\nsensor.example.net\n10001\n"));
  EXPECT_EQ(app->shell().CurrentSettingsPanel(), 2);
  EXPECT_EQ(link().ServerName, "sensor.example.net");
}

// A damaged settings file costs its values, never the program; an interface line without a
// number names no interface, so no port that nobody chose is opened.
TEST_F(ConnectionPanelTest, DamagedSettingsFilesOpenNothingAndTheProgramStaysUsable) {
  QByteArray junk;
  for (int i = 0; i < 3000; ++i) junk += static_cast<char>((i * 7919 + 13) % 256);
  WriteFile(dir() + "/ComSettings.cfg", junk);
  WriteFile(dir() + "/IPComboBox.cfg", junk);
  Start();
  const int iface = u().GetCtrlInt(p().INTERFACEP, "EditCommunicationProtocol");
  EXPECT_TRUE(iface == 0 || iface == 1);
  EXPECT_EQ(u().GetCtrlInt(p().INTERFACEP, "EditSelectComPort"), 0);
  EXPECT_FALSE(link().SerialPortOpen());
  EXPECT_EQ(status(), "Unknown interface 65535");
  EXPECT_LE(u().Combo_GetNumItems(p().INTERFACEP, "StringIpAdress"), 10);
  // The operator can still choose a server and save good settings over the bad ones.
  u().SetCtrlVal(p().INTERFACEP, "StringIpAdress", "host-a");
  u().Fire(p().INTERFACEP, "StringIpAdress", ui::Event::Commit);
  EXPECT_EQ(u().Combo_GetItem(p().INTERFACEP, "StringIpAdress", 0), "host-a");
  u().SetCtrlVal(p().INTERFACEP, "EditCommunicationProtocol", 0);
  u().Fire(p().INTERFACEP, "EditCommunicationProtocol", ui::Event::Commit);
  u().SetCtrlVal(p().INTERFACEP, "StringPortNumber", "1");
  u().Fire(p().INTERFACEP, "ButtonAccept", ui::Event::Commit);
  EXPECT_EQ(ReadFile(dir() + "/ComSettings.cfg").left(2), "0\n");
}

// --- the server list --------------------------------------------------------------------------

TEST_F(ConnectionPanelTest, ServerListIsLoadedInFileOrderSkippingEmptyEntries) {
  WriteFile(dir() + "/IPComboBox.cfg", Record("10.0.0.7", "\r\n") + Record("", "\r\n") + Record("sensor-b", "\r\n"));
  Start();
  EXPECT_EQ(u().Combo_GetNumItems(p().INTERFACEP, "StringIpAdress"), 2);
  EXPECT_EQ(u().Combo_GetItem(p().INTERFACEP, "StringIpAdress", 0), "10.0.0.7");
  EXPECT_EQ(u().Combo_GetItem(p().INTERFACEP, "StringIpAdress", 1), "sensor-b");
}

TEST_F(ConnectionPanelTest, EnteredServersGoOnTopNeverTwiceAndAtMostTen) {
  Start();
  const int panelHandle = p().INTERFACEP;
  auto enter = [&](const QString& server) {
    u().SetCtrlVal(panelHandle, "StringIpAdress", server);
    u().Fire(panelHandle, "StringIpAdress", ui::Event::Commit);
  };
  auto items = [&] {
    QStringList l;
    for (int i = 0; i < u().Combo_GetNumItems(panelHandle, "StringIpAdress"); ++i)
      l << u().Combo_GetItem(panelHandle, "StringIpAdress", i);
    return l;
  };
  const QString path = dir() + "/IPComboBox.cfg";

  for (const char* s : {"s1", "s2", "s3"}) enter(s);
  EXPECT_EQ(items(), QStringList({"s3", "s2", "s1"}));
  enter("s1");  // third moves to the top
  EXPECT_EQ(items(), QStringList({"s1", "s3", "s2"}));
  EXPECT_EQ(ReadFile(path), Record("s1") + Record("s3") + Record("s2"));
  EXPECT_EQ(link().ServerName, "s1");
  EXPECT_EQ(u().GetCtrlString(panelHandle, "StringIpAdress"), "s1");

  // An empty field is remembered like a name: on top, once, a record of zero bytes in the file
  // (which the next start skips).
  enter("");
  EXPECT_EQ(items(), QStringList({"", "s1", "s3", "s2"}));
  EXPECT_EQ(ReadFile(path), Record("") + Record("s1") + Record("s3") + Record("s2"));
  EXPECT_EQ(link().ServerName, "");
  enter("s1");
  enter("");
  EXPECT_EQ(items(), QStringList({"", "s1", "s3", "s2"}));

  for (int i = 4; i <= 10; ++i) enter(QStringLiteral("s%1").arg(i));
  const QStringList expected = {"s10", "s9", "s8", "s7", "s6", "s5", "s4", "", "s1", "s3"};
  EXPECT_EQ(items(), expected);  // s2, the oldest, dropped
  const QByteArray file = ReadFile(path);
  EXPECT_EQ(file.size(), 10 * 101);
  EXPECT_EQ(ParseServerList(file), QStringList(expected).filter(QRegularExpression(".")));

  // A long name is remembered whole in the list, and with 99 characters in the file.
  enter(QString(120, 'L'));
  EXPECT_EQ(items().first(), QString(120, 'L'));
  EXPECT_EQ(ParseServerList(ReadFile(path)).first(), QString(99, 'L'));
}

// --- dimming ----------------------------------------------------------------------------------

TEST_F(ConnectionPanelTest, ChangingASettingDimsAcceptAndAllButABaudRateChangeDimsChangeBaudrate) {
  Start();
  struct Case {
    const char* control;
    bool dimsChangeBaudrate;
  };
  const Case cases[] = {{"EditCommunicationProtocol", true}, {"EditSelectComPort", true},
                        {"EditSelectBaudrate", false},       {"StringIpAdress", false},
                        {"StringPortNumber", false}};
  for (const Case& c : cases) {
    u().SetDimmed(p().INTERFACEP, "ButtonAccept", false);
    u().SetDimmed(p().INTERFACEP, "ButtonChangeBaudrate", false);
    u().Fire(p().INTERFACEP, c.control, ui::Event::Commit);
    EXPECT_TRUE(u().IsDimmed(p().INTERFACEP, "ButtonAccept")) << c.control;
    EXPECT_EQ(u().IsDimmed(p().INTERFACEP, "ButtonChangeBaudrate"), c.dimsChangeBaudrate) << c.control;
  }
}

TEST_F(ConnectionPanelTest, SensorIdIsCopiedToItsThreeDisplays) {
  Start(false);
  u().SetCtrlVal(p().INTERFACEP, "EditID", "Line 4 / station 2");
  u().Fire(p().INTERFACEP, "EditID", ui::Event::Commit);
  EXPECT_EQ(u().GetCtrlString(p().COLBIGP, "DispBigColourID"), "Line 4 / station 2");
  EXPECT_EQ(u().GetCtrlString(p().GRPBIGP, "DispBigGroupID"), "Line 4 / station 2");
  EXPECT_EQ(u().GetCtrlString(p().RECP, "DispRecSensorID"), "Line 4 / station 2");
}

TEST_F(ConnectionPanelTest, ThePanelShowsTheDeviceOfTheSelectedComPort) {
  WriteFile(dir() + "/SerialPorts.cfg", "/dev/ttyUSB0\n/dev/ttyACM1\n");
  Start();
  EXPECT_EQ(u().GetCtrlString(p().INTERFACEP, "DispComDevice"), "/dev/ttyUSB0");
  u().SetCtrlVal(p().INTERFACEP, "EditSelectComPort", 2);
  u().Fire(p().INTERFACEP, "EditSelectComPort", ui::Event::Commit);
  EXPECT_EQ(u().GetCtrlString(p().INTERFACEP, "DispComDevice"), "/dev/ttyACM1");
  u().SetCtrlVal(p().INTERFACEP, "EditSelectComPort", 7);
  u().Fire(p().INTERFACEP, "EditSelectComPort", ui::Event::Commit);
  EXPECT_EQ(u().GetCtrlString(p().INTERFACEP, "DispComDevice"), "/dev/ttyS6");
}

// --- acknowledgement check ----------------------------------------------------------------------

// For len 3 the answer must be 0x00 0xAA and repeat bytes 2..5 of the request; byte 6 on is not
// looked at.
TEST_F(ConnectionPanelTest, AcknowledgementIsCheckedOverItsFirstLenWordsOnly) {
  struct Case {
    const char* what;
    int byte;
    uint8_t value;  // replaces the echoed byte
    bool ok;
  };
  const Case cases[] = {{"echo", -1, 0, true},        {"byte 6 differs", 6, 0x77, true},
                        {"byte 5 differs", 5, 0x77, false}, {"first byte 0x01", 0, 0x01, false},
                        {"second byte not 0xAA", 1, 0xAB, false}};
  const Case* current = nullptr;
  ScriptedPeer peer([&current](const QByteArray& request) {
    QByteArray a = request;
    a[0] = 0x00;
    a[1] = static_cast<char>(0xAA);
    if (current->byte >= 0) a[current->byte] = static_cast<char>(current->value);
    return a;
  });
  Start(false);
  SetLinkWordDefaults(ctx().wc.block);
  link().Interface = 1;
  link().ServerName = "127.0.0.1";
  link().PortNumber = peer.port();
  link().ConnectTcpServer();
  ASSERT_EQ(link().OpenResult, 0);
  for (const Case& c : cases) {
    current = &c;
    u().SetCtrlVal(p().DATAP, "DispStatus", "");
    link().BuildFrame(kCmdChangeBaud, 0, 2, 0);
    link().WriteFrame();
    link().AwaitAck(3);
    EXPECT_EQ(link().BytesMissing, 0) << c.what;
    EXPECT_EQ(ctx().session.link.LinkOk, c.ok ? 1 : 0) << c.what;
    EXPECT_EQ(status() == "TIMEOUT", !c.ok) << c.what;
  }
  EXPECT_EQ(peer.received.size(), 5u);
}
