// The two settings files of the connection panel, the COM port map and the error texts.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/files/com_settings_file.h"
#include "core/link/link_errors.h"
#include "core/files/serial_port_map.h"
#include "core/files/server_list_file.h"

using namespace tavolux;

namespace {

// Pads the name with zero bytes to the fixed record length and puts the line end behind it,
// outside that length. "a" becomes 1 letter, 99 zero bytes and "\n", 101 bytes in all. The name
// must not be longer than kServerRecordBytes, as nothing here cuts it.
QByteArray Record(const QByteArray& name, const QByteArray& end = "\n") {
  QByteArray r = name;
  r.append(kServerRecordBytes - r.size(), '\0');
  return r + end;
}

// A file that cannot be opened reads as empty, so a comparison with expected content fails instead
// of stopping the test; a missing and an empty file look the same here.
QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// --- ComSettings.cfg ---------------------------------------------------------------------------

TEST(ComSettingsFile, WritesFiveLinesAndReadsThemBack) {
  QTemporaryDir dir;
  const QString path = dir.filePath("ComSettings.cfg");
  ComSettings s;
  s.Interface = 1;
  s.ComPort = 5;
  s.BaudIndex = 2;
  s.ServerName = "sensor-7.example.net";
  s.PortText = "10001";
  ASSERT_TRUE(WriteComSettingsFile(path, s));
  // Comparing bytes fixes the order of the lines and the bare LF behind each, the last one
  // included, which reading back alone would not show.
  EXPECT_EQ(ReadAll(path), QByteArray("1\n5\n2\nsensor-7.example.net\n10001\n"));

  // Every value written above differs from what an empty file parses to (0, 1, 1 and two empty
  // texts), so a line lost on the way shows up.
  ComSettings back;
  ASSERT_TRUE(ReadComSettingsFile(path, &back));
  EXPECT_EQ(back.Interface, 1);
  EXPECT_EQ(back.ComPort, 5);
  EXPECT_EQ(back.BaudIndex, 2);
  EXPECT_EQ(back.ServerName, "sensor-7.example.net");
  EXPECT_EQ(back.PortText, "10001");

  // Rewritten whole: a shorter content leaves nothing of the old one behind.
  s.ServerName = "a";
  ASSERT_TRUE(WriteComSettingsFile(path, s));
  EXPECT_EQ(ReadAll(path), QByteArray("1\n5\n2\na\n10001\n"));
}

TEST(ComSettingsFile, MissingFileIsReportedAndLeavesSettingsAlone) {
  QTemporaryDir dir;
  ComSettings s;
  s.ComPort = 9;
  // 9 is not the COM port an empty file gives (1), so a missing file that was parsed as if it were
  // empty would be noticed.
  EXPECT_FALSE(ReadComSettingsFile(dir.filePath("ComSettings.cfg"), &s));
  EXPECT_EQ(s.ComPort, 9);
}

TEST(ComSettingsFile, ReadsFilesOfOtherProgramsAndDamagedFiles) {
  struct Case {
    const char* what;
    // A byte array and not a C string, because one row holds zero bytes and has to give its length
    // of 15 itself.
    QByteArray bytes;
    int iface, com, baud;
    QString server, port;
  };
  // A line that is absent and a line that cannot be read are different things: the empty file
  // gives interface 0 and COM 1, while "abc" and "-" give kUnknownInterface and COM 0. The
  // baud-rate index falls back to 1 in both cases, and also for 5, as 4 is the highest one kept.
  // The literals with a byte-order mark are split because a hex escape would swallow a digit that
  // follows it.
  const Case cases[] = {
      {"CR LF", "1\r\n7\r\n4\r\nhost\r\n502\r\n", 1, 7, 4, "host", "502"},
      {"LF, no final line end", "0\n3\n0\nhost\n502", 0, 3, 0, "host", "502"},
      {"blanks around numbers", "  1 \n\t12\t\n 3\nh\n1", 1, 12, 3, "h", "1"},
      {"text after the digits", "1 = TCP\n4 COM\n2x\nh\np", 1, 4, 2, "h", "p"},
      {"empty file", "", 0, 1, 1, "", ""},
      {"only two lines", "1\n6\n", 1, 6, 1, "", ""},
      // Interface and COM port stay as written, so that a bad one fails visibly instead of
      // opening a default nobody configured; a bad baud-rate index gives the default rate.
      {"garbage numbers", "abc\n-\n?\nh\np", kUnknownInterface, 0, 1, "h", "p"},
      {"empty interface line", "\n3\n1\nh\np", kUnknownInterface, 3, 1, "h", "p"},
      {"UTF-8 byte-order mark first", "\xEF\xBB\xBF" "1\n3\n1\nh\np", 1, 3, 1, "h", "p"},
      {"byte-order mark only at the start", "\xEF\xBB\xBF\xEF\xBB\xBF" "1\n3\n1\nh\np", kUnknownInterface, 3, 1,
       "h", "p"},
      {"byte-order marks before the texts", "0\n1\n1\n\xEF\xBB\xBF\xEF\xBB\xBF" "host\n\xEF\xBB\xBF\xEF\xBB\xBF" "502\n", 0, 1, 1,
       "host", "502"},
      {"out of range", "2\n0\n5\nh\np", 2, 0, 1, "h", "p"},
      {"negative and huge", "-1\n99999999999999999999\n-3\nh\np", kUnknownInterface, 0, 1, "h", "p"},
      {"COM 255 is the last", "0\n255\n4\n\n\n", 0, 255, 4, "", ""},
      {"COM 300 stays 300", "0\n300\n4\n\n\n", 0, 300, 4, "", ""},
      {"CR only", "1\r12\r3\rh\rp\r", 1, 12, 3, "h", "p"},
      {"zero byte ends a text", QByteArray("0\n1\n1\nho\0st\n5\0\n", 15), 0, 1, 1, "ho", "5"},
      {"number beyond 100 characters", QByteArray(100, ' ') + "4\n2\n1\nh\np", kUnknownInterface, 2, 1, "h", "p"},
  };
  for (const Case& c : cases) {
    // Parsing has no failure result: damage shows only in the values, so each row checks all five
    // fields.
    const ComSettings s = ParseComSettings(c.bytes);
    EXPECT_EQ(s.Interface, c.iface) << c.what;
    EXPECT_EQ(s.ComPort, c.com) << c.what;
    EXPECT_EQ(s.BaudIndex, c.baud) << c.what;
    EXPECT_EQ(s.ServerName, c.server) << c.what;
    EXPECT_EQ(s.PortText, c.port) << c.what;
  }
}

TEST(ComSettingsFile, TextsKeepTheirFirst255And31Characters) {
  const QByteArray longName(300, 'n');
  const QByteArray longPort(40, '7');
  const ComSettings s = ParseComSettings("1\n1\n1\n" + longName + "\n" + longPort + "\n");
  EXPECT_EQ(s.ServerName, QString(255, 'n'));
  EXPECT_EQ(s.PortText, QString(31, '7'));

  // And what the program writes it can read: nothing longer, no line end inside a text.
  ComSettings w;
  w.ServerName = QString(300, 'n');
  // Written as it stands, this text would take two lines and come back as "80". The expected
  // "8081" shows that the line end is taken out and the rest kept.
  w.PortText = "80\n81";
  const ComSettings back = ParseComSettings(FormatComSettings(w));
  EXPECT_EQ(back.ServerName, QString(255, 'n'));
  EXPECT_EQ(back.PortText, "8081");
}

TEST(ComSettingsFile, PortNumberIsTheDecimalValueOfTheLeadingDigits) {
  struct Case {
    const char* text;
    int32_t value;
    bool ok;
  };
  // ok says only that digits were found, not that the value is a usable port: "-5" passes with its
  // sign, and eleven nines are held at 2147483647 and pass too. A caller that needs a port has to
  // check the range itself.
  const Case cases[] = {{"502", 502, true},       {" 10001 ", 10001, true}, {"80abc", 80, true},
                        {"", 0, false},           {"abc", 0, false},        {"-5", -5, true},
                        {"99999999999", 2147483647, true}};
  for (const Case& c : cases) {
    // Starts as false, so the rows that expect true prove that the function sets it.
    bool ok = false;
    EXPECT_EQ(LeadingDecimal(QByteArrayView(c.text), &ok), c.value) << c.text;
    EXPECT_EQ(ok, c.ok) << c.text;
  }
}

// --- IPComboBox.cfg ----------------------------------------------------------------------------

TEST(ServerListFile, RecordsAreExactly100BytesAndALineEnd) {
  QTemporaryDir dir;
  const QString path = dir.filePath("IPComboBox.cfg");
  ASSERT_TRUE(WriteServerListFile(path, {"192.168.0.20", "sensor.local"}));
  const QByteArray bytes = ReadAll(path);
  EXPECT_EQ(bytes, Record("192.168.0.20") + Record("sensor.local"));
  // Record() takes its length from kServerRecordBytes, so a changed constant could alter both
  // sides of the comparison above; the literal 101 catches that.
  EXPECT_EQ(bytes.size(), 2 * 101);
  EXPECT_EQ(ReadServerListFile(path), QStringList({"192.168.0.20", "sensor.local"}));
  // No file means no servers: the list comes back empty with no separate error, unlike
  // ReadComSettingsFile, which returns false.
  EXPECT_TRUE(ReadServerListFile(dir.filePath("missing.cfg")).isEmpty());
}

TEST(ServerListFile, NamesKeepAtMost99BytesWithoutSplittingACharacter) {
  const QString longName(150, 'x');
  const QByteArray bytes = FormatServerList({longName});
  // An assertion, because byte 99 is indexed below and must exist.
  ASSERT_EQ(bytes.size(), 101);
  EXPECT_EQ(bytes.left(99), QByteArray(99, 'x'));
  EXPECT_EQ(bytes[99], '\0');
  EXPECT_EQ(ParseServerList(bytes), QStringList({QString(99, 'x')}));

  // 98 ASCII bytes and a two-byte character: the character does not fit and is left out whole.
  const QString umlaut = QString(98, 'a') + QChar(0x00FC);
  // In UTF-8 the character is 0xC3 0xBC and would need bytes 99 and 100 of the record, but the
  // hundredth is kept for the closing zero.
  EXPECT_EQ(ParseServerList(FormatServerList({umlaut})), QStringList({QString(98, 'a')}));
}

TEST(ServerListFile, ReadsFilesOfOtherProgramsAndDamagedFiles) {
  struct Case {
    const char* what;
    QByteArray bytes;
    QStringList servers;
  };
  // Repeats are found after byte-order marks are removed, so the last row gives one "host". The
  // byte 0xFC alone is not valid UTF-8 and is read as an 8-bit character, giving the same name as
  // 0xC3 0xBC in the row after it.
  const Case cases[] = {
      {"CR LF records", Record("a", "\r\n") + Record("b", "\r\n"), {"a", "b"}},
      {"short lines, LF", "alpha\nbeta\n", {"alpha", "beta"}},
      {"short lines, CR LF, no final end", "alpha\r\nbeta", {"alpha", "beta"}},
      {"empty entries skipped", Record("") + Record("a") + "\n", {"a"}},
      {"repeats skipped", Record("a") + Record("b") + Record("a"), {"a", "b"}},
      {"record without a zero byte", QByteArray(120, 'z') + "\n", {QString(99, 'z')}},
      {"empty file", "", {}},
      {"only zeros", QByteArray(505, '\0'), {}},
      {"8-bit code page", Record("M\xfc" "ller-PC"), {QString::fromLatin1("M\xfc" "ller-PC")}},
      {"UTF-8", Record("M\xc3\xbc" "ller-PC"), {QString::fromLatin1("M\xfc" "ller-PC")}},
      {"byte-order marks before a name", Record("\xEF\xBB\xBF\xEF\xBB\xBF" "host") + Record("host"), {"host"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseServerList(c.bytes), c.servers) << c.what;
}

TEST(ServerListFile, HoldsAtMostTenServers) {
  QByteArray bytes;
  QStringList written;
  for (int i = 0; i < 12; ++i) {
    // The names must differ, since repeats are skipped and would hide the limit of ten.
    bytes += Record("server" + QByteArray::number(i));
    written << QStringLiteral("server%1").arg(i);
  }
  const QStringList read = ParseServerList(bytes);
  EXPECT_EQ(read, written.mid(0, 10));
  // The limit holds for writing too: twelve names give ten records, 1010 bytes.
  EXPECT_EQ(FormatServerList(written).size(), 10 * 101);
}

// --- SerialPorts.cfg ----------------------------------------------------------------------------

TEST(SerialPortMap, LineNNamesComNOtherwiseTtySNMinus1) {
  const QByteArray map = "/dev/ttyUSB0\r\n\n  /dev/serial/by-id/usb-adapter-if00  \n";
  EXPECT_EQ(SerialDeviceFromMap(1, map), "/dev/ttyUSB0");
  EXPECT_EQ(SerialDeviceFromMap(2, map), "/dev/ttyS1");  // empty line: no entry
  EXPECT_EQ(SerialDeviceFromMap(3, map), "/dev/serial/by-id/usb-adapter-if00");
  EXPECT_EQ(SerialDeviceFromMap(4, map), "/dev/ttyS3");
  EXPECT_EQ(SerialDeviceFromMap(12, QByteArray()), "/dev/ttyS11");
  // COM numbers start at 1; 0 gets an empty name and not a fallback device.
  EXPECT_EQ(SerialDeviceFromMap(0, map), QString());
  EXPECT_EQ(SerialDeviceFromMap(255, map), "/dev/ttyS254");
  EXPECT_EQ(SerialDeviceFromMap(256, map), QString());  // no COM number beyond 255 names a device

  QTemporaryDir dir;
  EXPECT_EQ(SerialDeviceName(2, dir.filePath("SerialPorts.cfg")), "/dev/ttyS1");  // no map file at all
  QFile f(dir.filePath("SerialPorts.cfg"));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("/dev/ttyACM0\n/dev/ttyUSB3\n");
  // Closing writes out what QFile still buffers; without it the lookup below could find an empty
  // map.
  f.close();
  // The same call gave /dev/ttyS1 before the file existed, so a lookup without a map must not be
  // remembered.
  EXPECT_EQ(SerialDeviceName(2, dir.filePath("SerialPorts.cfg")), "/dev/ttyUSB3");
}

// A map saved with any line end names the same devices; with CR only it used to be one line.
TEST(SerialPortMap, EveryLineEndSeparatesTheLines) {
  for (const char* end : {"\n", "\r\n", "\r"}) {
    // Line ends do not print, so a failure names them in hex, CR LF as 0d0a.
    SCOPED_TRACE(QByteArray(end).toHex().constData());
    const QByteArray map = QByteArray("/dev/ttyACM0") + end + end + "/dev/ttyUSB3" + end;
    EXPECT_EQ(SerialDeviceFromMap(1, map), "/dev/ttyACM0");
    EXPECT_EQ(SerialDeviceFromMap(2, map), "/dev/ttyS1");
    EXPECT_EQ(SerialDeviceFromMap(3, map), "/dev/ttyUSB3");
    EXPECT_EQ(SerialDeviceFromMap(4, map), "/dev/ttyS3");
  }
}

// --- error texts ------------------------------------------------------------------------------

TEST(LinkErrors, OpenAndConnectFailuresHaveTheirTexts) {
  // The last two codes, -5 and -8, have no text of their own and share the general one.
  const std::pair<int, const char*> serial[] = {
      {-1, "Unknown system error"}, {-2, "Invalid port number"}, {-3, "Port is not open"},
      {-4, "Unknown I/0 error"},    {-6, "No serial port found"}, {-7, "Cannot open port"},
      {-99, "Timeout"},             {-5, "RS-232 error!"},        {-8, "RS-232 error!"},
  };
  for (const auto& [code, text] : serial) EXPECT_EQ(SerialOpenErrorText(code), text) << code;

  // The position is the code: entry 0 belongs to -1 and entry 19 to -20, so a name put in between
  // would shift all behind it. Texts are compared exactly, with the blank at the end of some.
  const char* const tcp[] = {
      "UnableToRegisterService", "UnableToEstablishConnection", "ExistingServer", "FailedToConnect",
      "ServerNotRegistered", "TooManyConversations", "ReadFailed", "WriteFailed", "InvalidParameter",
      "OutOfMemory", "TimeOutError ", "NoConnectionEstablished ", "GeneralIOErr", "ConnectionClosed",
      "UnableToLoadWinsockDLL", "IncorrectWinsockDLLVersion", "NetworkSubsystemNotReady ",
      "ConnectionsStillOpen", "DisconnectPending", "InfoNotAvailable"};
  for (int i = 0; i < 20; ++i) EXPECT_EQ(TcpConnectErrorText(-1 - i), tcp[i]) << -1 - i;
  // -21 is the first code behind the table; it and -100 get the general text.
  EXPECT_EQ(TcpConnectErrorText(-21), "Connection to server failed");
  EXPECT_EQ(TcpConnectErrorText(-100), "Connection to server failed");

  // Every error Qt can report lands on a code with a negative value.
  for (int e = QSerialPort::DeviceNotFoundError; e <= QSerialPort::NotOpenError; ++e)
    EXPECT_LT(SerialOpenCodeOf(static_cast<QSerialPort::SerialPortError>(e)), 0) << e;
  // Only the sign is checked here, not which code an error gets.
  for (int e = QAbstractSocket::ConnectionRefusedError; e <= QAbstractSocket::OperationError; ++e)
    EXPECT_LT(TcpConnectCodeOf(static_cast<QAbstractSocket::SocketError>(e)), 0) << e;
}
