// Publish.cfg, the JSON payloads and the record queue, without a broker.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/publish/payload.h"
#include "core/files/publish_settings.h"
#include "core/publish/record_queue.h"

using namespace tavolux;

namespace {

// QFile closes when it goes out of scope, so the bytes are on disk before a parser opens the file.
// A failed ASSERT leaves just this helper; the calling test goes on and fails at its own checks.
void Write(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// Uses EXPECT because ASSERT needs a function that returns void. Bytes that do not parse give an
// empty object, so the caller's key checks fail as well instead of crashing.
QJsonObject Json(const QByteArray& bytes) {
  QJsonParseError e{};
  const QJsonDocument d = QJsonDocument::fromJson(bytes, &e);
  EXPECT_EQ(e.error, QJsonParseError::NoError) << bytes.constData();
  return d.object();
}

// Each test gets its own instance and directory. Within one test the settings and the problem
// carry over from one Parse to the next, which several tests use to check that a later parse
// replaces what an earlier one left behind.
class PublishSettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    // The CR LF is there on purpose: the tests expect the password without it, as the file may
    // come from a Windows editor.
    Write(tmp.filePath("pw.txt"), "s3cret-pw\r\n");
    // Without this the file would get its mode from the umask, often 0644, and every test that
    // names it would be refused for its permissions instead of reaching its own check.
    ASSERT_TRUE(
        QFile::setPermissions(tmp.filePath("pw.txt"), QFile::ReadOwner | QFile::WriteOwner));
    // Just the opening line of a certificate. The tests here need a file that exists and can be
    // read, not one that a TLS library would accept.
    Write(tmp.filePath("ca.pem"), "-----BEGIN CERTIFICATE-----\n");
  }
  // The directory passed in is the base for relative names, so "password_file = pw.txt" finds the
  // file written by SetUp.
  bool Parse(const QByteArray& bytes) { return ParsePublishSettings(bytes, tmp.path(), &s, &problem); }
  QTemporaryDir tmp;
  PublishSettings s;
  PublishSettingsProblem problem;
};

TEST_F(PublishSettingsFile, ReadsEveryKey) {
  // A byte order mark, a comment and a blank line come before the first key, and none of them may
  // spoil it. The values differ from the defaults where there is one, so a key that was ignored
  // would show: port 1884, live off. The topic loses its closing slash and the username its
  // quotes.
  ASSERT_TRUE(Parse("\xEF\xBB\xBF# line 3\n\nbroker = 10.0.0.5:1884\ntopic = plant/line3/\nclient_id = scope-7\n"
                    "username = \"qa team\"\npassword_file = pw.txt\ntls_ca = ca.pem\nlive = off\n"))
      << qPrintable(problem.reason);
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.host, "10.0.0.5");
  EXPECT_EQ(s.port, 1884);
  EXPECT_EQ(s.topic, "plant/line3");
  EXPECT_EQ(s.clientId, "scope-7");
  EXPECT_EQ(s.username, "qa team");
  EXPECT_EQ(s.password, "s3cret-pw");
  EXPECT_EQ(s.tlsCa, QDir::toNativeSeparators(tmp.filePath("ca.pem")));
  EXPECT_FALSE(s.live);
}

TEST_F(PublishSettingsFile, DefaultsAndOff) {
  ASSERT_TRUE(Parse("broker = mqtt.plant\n"));
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.port, kMqttPort);
  EXPECT_TRUE(s.live);
  EXPECT_TRUE(s.topic.isEmpty());
  // The broker line still gives no port; naming a CA file alone moves the default from the plain
  // port to the TLS one.
  ASSERT_TRUE(Parse("broker = mqtt.plant\ntls_ca = ca.pem\n"));
  EXPECT_EQ(s.port, kMqttTlsPort);
  // No broker: off, whatever else the file says.
  ASSERT_TRUE(Parse("# nothing yet\ntopic = a\n"));
  EXPECT_FALSE(s.enabled);
  // No test step has written Publish.cfg here. A missing file counts as success with publishing
  // off, not as a problem.
  ASSERT_TRUE(ReadPublishSettings(tmp.filePath("Publish.cfg"), tmp.path(), &s, &problem));
  EXPECT_FALSE(s.enabled);
  // --publish turns it on and keeps the rest of the file.
  ASSERT_TRUE(Parse("topic = a\nlive = off\n"));
  QString reason;
  // The brackets keep the colons of the address apart from the one before the port: "[::1]:1999"
  // gives host "::1" and port 1999.
  ASSERT_TRUE(ApplyBrokerOverride("[::1]:1999", &s, &reason));
  EXPECT_TRUE(s.enabled);
  EXPECT_EQ(s.host, "::1");
  EXPECT_EQ(s.port, 1999);
  EXPECT_FALSE(s.live);
}

TEST_F(PublishSettingsFile, DamagedFileNamesTheLine) {
  const struct {
    const char* bytes;
    int line;
    const char* says;
  } cases[] = {
      {"broker h\n", 1, "key = value"},
      {"broker = h\nlive = maybe\n", 2, "on or off"},
      {"broker = h:70000\n", 1, "port"},
      {"broker = h:\n", 1, "no port"},
      {"broker = ::1\n", 1, "brackets"},
      {"broker =\n", 1, "no broker"},
      {"\nbroker = a\nbroker = b\n", 3, "twice"},
      {"broker = h\npassword = hunter2\n", 2, "password_file"},
      {"broker = h\nusername = u\npassword_file = missing.txt\n", 3, "cannot be read"},
      {"broker = h\npassword_file = pw.txt\n", 2, "needs a username"},
      {"broker = h\ntls_ca = nope.pem\n", 2, "cannot be read"},
      {"broker = h\ntopic = a/+/b\n", 2, "'+'"},
      {"colour = red\n", 1, "unknown key"},
      // Text from the file is shown escaped, so the message stays one line.
      {"c\ro\x1blour = red\n", 1, "unknown key \"c\\ro\\x1blour\""},
      {"broker = a\rb c\n", 1, "\"a\\rb c\" names no host"},
      {"broker = h\nusername = u\npassword_file = a\rb\n", 3, "/a\\rb: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    // Cleared for each row, so a line number or reason left by the row before cannot satisfy the
    // checks.
    problem = {};
    EXPECT_FALSE(Parse(c.bytes));
    EXPECT_EQ(problem.line, c.line);
    EXPECT_TRUE(problem.reason.contains(QLatin1String(c.says))) << qPrintable(problem.reason);
    // One row puts a password straight into the file. The message must point to password_file
    // without repeating the secret, since such messages are shown to people.
    EXPECT_FALSE(problem.reason.contains("hunter2"));
    // Most rows begin with a valid broker line, yet an error further down must still leave
    // publishing off; a half-read file is not put to use.
    EXPECT_FALSE(s.enabled);
  }
}

// Every level of the prefix ends up in every topic published: a wildcard, a control character or
// an empty level is a damaged line, named with its number.
TEST_F(PublishSettingsFile, TopicPrefixRule) {
  const struct {
    // A QByteArray rather than a C string because the last row contains a NUL. Its length is given
    // as 8: six bytes for "plant/", the NUL and the x.
    QByteArray value;
    const char* topic;  // nullptr: damaged
    const char* says;
  } rows[] = {
      {"plant/line3/scope1", "plant/line3/scope1", ""},
      {"plant/line3/", "plant/line3", ""},  // the separator before the program's levels, written out
      {"\"plant/hall 2\"", "plant/hall 2", ""},
      {"werk/ümlaut", "werk/ümlaut", ""},
      {"a/+/b", nullptr, "'+'"},
      {"a/#", nullptr, "'#'"},
      {"a#b", nullptr, "'#'"},
      {"a//b", nullptr, "empty level"},
      {"/plant", nullptr, "empty level"},
      {"plant//", nullptr, "empty level"},
      {"/", nullptr, "empty"},
      {"\"\"", nullptr, "empty"},
      {"plant/\x01x", nullptr, "U+0001"},
      {"\"plant\tline\"", nullptr, "U+0009"},
      {"plant/\x7f", nullptr, "U+007F"},
      {"plant/\xc2\x85x", nullptr, "U+0085"},
      {QByteArray("plant/\0x", 8), nullptr, "U+0000"},
  };
  for (const auto& r : rows) {
    // The trace ends at the first NUL, so the last row appears as "plant/".
    SCOPED_TRACE(r.value.constData());
    problem = {};
    const bool ok = Parse("broker = h\ntopic = " + r.value + "\nlive = on\n");
    if (r.topic) {
      EXPECT_TRUE(ok) << qPrintable(problem.reason);
      EXPECT_EQ(s.topic, QString::fromUtf8(r.topic));
    } else {
      // Printed as hex because a control character that slipped through would be invisible in the
      // output.
      EXPECT_FALSE(ok) << "taken as " << s.topic.toUtf8().toHex().constData();
      EXPECT_EQ(problem.line, 2);
      EXPECT_TRUE(problem.reason.contains(QLatin1String(r.says))) << qPrintable(problem.reason);
    }
  }
}

// The broker's password file is refused while anyone but its owner may open it, as ssh refuses a
// private key that others may read: the password would be theirs too.
TEST_F(PublishSettingsFile, APasswordFileOthersMayReadIsRefused) {
  const struct {
    // Octal modes. Any bit for group or others is enough for refusal, and not just reading: 0620
    // lets the group write and is refused too.
    mode_t mode;
    bool accepted;
  } cases[] = {{0600, true},  {0400, true},  {0640, false},
               {0604, false}, {0620, false}, {0644, false}};
  const QString pw = tmp.filePath("pw.txt");
  for (const auto& c : cases) {
    SCOPED_TRACE(QString::number(c.mode, 8).toStdString());
    // chmod sets exactly these bits, whatever the umask. If it failed, the row would test the mode
    // of the row before, hence ASSERT.
    ASSERT_EQ(::chmod(QFile::encodeName(pw).constData(), c.mode), 0);
    problem = {};
    EXPECT_EQ(Parse("broker = h\nusername = u\npassword_file = pw.txt\n"), c.accepted)
        << qPrintable(problem.reason);
    if (c.accepted) {
      EXPECT_EQ(s.password, "s3cret-pw");
      continue;
    }
    EXPECT_EQ(problem.line, 3);
    EXPECT_TRUE(problem.reason.contains(QDir::toNativeSeparators(pw)))
        << qPrintable(problem.reason);
    EXPECT_TRUE(problem.reason.contains("chmod 600")) << qPrintable(problem.reason);
    EXPECT_FALSE(problem.reason.contains("s3cret"));
    // The first two rows loaded the password into the same settings object, so this also proves
    // that a refused file clears the earlier one.
    EXPECT_TRUE(s.password.isEmpty());
  }
}

TEST(BrokerAddress, Forms) {
  const struct {
    const char* text;
    bool ok;
    const char* host;
    // 0 stands for "no port given". That is unambiguous because a written port of 0, as in "h:0",
    // is refused.
    uint16_t port;
  } cases[] = {
      {"broker.plant", true, "broker.plant", 0}, {" 10.1.2.3:1883 ", true, "10.1.2.3", 1883},
      {"[fe80::1]:8883", true, "fe80::1", 8883}, {"[::1]", true, "::1", 0},
      {"", false, "", 0},                        {":1883", false, "", 0},
      {"h:0", false, "", 0},                     {"h:x", false, "", 0},
      {"h:+5", false, "", 0},                    {"[::1", false, "", 0},
      {"a b:1", false, "", 0},
      // A blank, a control character or a bracket inside the host is no host either.
      {"[\f*1]", false, "", 0},                  {"a\x01b:1", false, "", 0},
      {"[[]", false, "", 0},                     {"a]b:1", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    QString host, reason;
    // Starts at a value no row expects, so a row with port 0 passes only if the parser really
    // writes the 0.
    uint16_t port = 77;
    EXPECT_EQ(ParseBrokerAddress(c.text, &host, &port, &reason), c.ok) << qPrintable(reason);
    if (c.ok) {
      EXPECT_EQ(host, c.host);
      EXPECT_EQ(port, c.port);
    } else {
      EXPECT_FALSE(reason.isEmpty());
    }
  }
}

TEST(Payload, IsoUtcTime) {
  const struct {
    // The row with -1 needs rounding towards the past: one millisecond before 1970 is second 59
    // with 999 ms. Division that cuts towards zero would give second 0 with -1 ms. The second row
    // falls on the leap day of 2000, a century year that has one.
    int64_t ms;
    const char* text;
  } cases[] = {{0, "1970-01-01T00:00:00.000Z"},
               {951782400123, "2000-02-29T00:00:00.123Z"},
               {1797350385007, "2026-12-15T15:59:45.007Z"},
               {-1, "1969-12-31T23:59:59.999Z"},
               {4102444799999, "2099-12-31T23:59:59.999Z"}};
  for (const auto& c : cases) {
    // Exactly as long as the text, 24 characters, with no room for a terminating NUL. The length
    // must therefore be passed along when the buffer is read.
    char out[kIsoUtcLength];
    FormatIsoUtc(c.ms, out);
    EXPECT_EQ(QByteArray(out, kIsoUtcLength), QByteArray(c.text));
  }
}

// Values at the edges of their types: 65535 would come out as -1 if it were printed as signed, and
// a delta of -1 as 65535 if it were printed as unsigned.
MeasurementFrame SomeFrame() {
  MeasurementFrame f;
  f.Red = 4095, f.Green = 0, f.Blue = 2048, f.X = 1200, f.Y = 1300, f.Int = 65535;
  f.ColourNo = 255, f.Group = 255, f.Temperature = 33, f.DeltaC = -1;
  return f;
}

TEST(Payload, FrameAndRecord) {
  char buf[256];
  // The return value is the length of the text. Mode 3 appears by its name "s/i/M"; a mode without
  // a name appears as its number, as the 9 below shows.
  const int n = WriteFramePayload(buf, sizeof buf, SomeFrame(), 3, 1797350385007);
  EXPECT_EQ(QByteArray(buf, n),
            QByteArray("{\"time\":\"2026-12-15T15:59:45.007Z\",\"red\":4095,\"green\":0,\"blue\":2048,\"x\":1200,"
                       "\"y\":1300,\"int\":65535,\"colour\":255,\"group\":255,\"delta_c\":-1,\"temp\":33,"
                       "\"calcmode\":\"s/i/M\"}"));
  MeasurementFrame extreme = SomeFrame();
  extreme.DeltaC = -32768;
  const int m = WriteFramePayload(buf, sizeof buf, extreme, 9, 0);
  const QJsonObject o = Json(QByteArray(buf, m));
  EXPECT_EQ(o["delta_c"].toInt(), -32768);
  EXPECT_EQ(o["calcmode"].toString(), "9");  // a code the sensor does not define
  // The brace and the time field take 34 characters and the red field 11 more, so 40 bytes run out
  // in the middle of a field. The result is 0 rather than a cut-off JSON text.
  EXPECT_EQ(WriteFramePayload(buf, 40, SomeFrame(), 0, 0), 0);  // too small: nothing, no overrun

  // Backslashes, quotes, a tab and a non-ASCII letter all need care in JSON. Parsing the payload
  // back must return the same name.
  const QString file = QStringLiteral("C:\\Mess \"Linie\"\\Prüfung\t1.dat");
  const QJsonObject r = Json(RecordPayload(SomeFrame(), 0, 0, 12345678901LL, file));
  EXPECT_EQ(r["file"].toString(), file);
  // Larger than 32 bits can hold, so it is read with toInteger; toInt would not return it.
  EXPECT_EQ(r["line"].toInteger(), 12345678901LL);
  EXPECT_EQ(r["calcmode"].toString(), "X/Y INT");
  EXPECT_EQ(r["red"].toInt(), 4095);
  EXPECT_EQ(r["delta_c"].toInt(), -1);
}

TEST(Payload, StatusParametersDropped) {
  std::array<uint16_t, 247> words{};
  // A different value in every word shows up a shifted or repeated one. From index 124 on (32860)
  // they exceed the signed 16-bit range, and the last, 246 * 265 = 65190, must still come out
  // positive.
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint16_t>(i * 265);
  const QJsonObject p = Json(ParametersPayload(words.data(), 247, "SEND", "EEPROM", 0));
  EXPECT_EQ(p["op"].toString(), "SEND");
  EXPECT_EQ(p["target"].toString(), "EEPROM");
  const QJsonArray a = p["words"].toArray();
  ASSERT_EQ(a.size(), 247);
  EXPECT_EQ(a[246].toInt(), 246 * 265 % 65536);

  const QJsonObject online = Json(StatusPayload("online", "TAVOLUX3 \"SIM\"\x01", 0));
  EXPECT_EQ(online["state"].toString(), "online");
  EXPECT_EQ(online["ident"].toString(), "TAVOLUX3 \"SIM\"\x01");
  EXPECT_TRUE(online.contains("time"));
  // Here a negative time means that none is known, and the key is left out. FormatIsoUtc itself
  // would turn -1 into a moment in 1969.
  EXPECT_FALSE(Json(StatusPayload("offline", "x", -1)).contains("time"));

  const QJsonObject d = Json(DroppedPayload(17, 40, 0));
  EXPECT_EQ(d["dropped"].toInt(), 17);
  EXPECT_EQ(d["dropped_total"].toInt(), 40);
}

TEST(Payload, TopicSafe) {
  // Blanks at the ends go, and each other unsuitable character becomes one underscore. Text with
  // nothing usable left gives "sensor", so the topic level is not empty. The ü gives one
  // underscore, not two, because the text is replaced by character and not by UTF-8 byte.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"TAVOLUX3 SIM V3.4 SN 000001      ", "TAVOLUX3_SIM_V3.4_SN_000001"},
               {"a/b+c#d", "a_b_c_d"},
               {"  //  ", "sensor"},
               {"", "sensor"},
               {"Prüf-Kopf_2", "Pr_f-Kopf_2"}};
  for (const auto& c : cases) EXPECT_EQ(TopicSafe(QString::fromUtf8(c.in)), c.out) << c.in;
}

QByteArray Payload(int i) { return QByteArray("r") + QByteArray::number(i); }

TEST(RecordQueueOrder, AcknowledgedInAnyOrderLeavesInOrder) {
  RecordQueue q;
  const QByteArray topic = "t/record";
  for (int i = 1; i <= 5; ++i) q.Push(topic, Payload(i));
  for (int mid = 1; mid <= 3; ++mid) {
    // NextToSend looks without taking, so calling it twice gives the same message. MarkSent ties
    // the message to its id and moves on to the next.
    ASSERT_NE(q.NextToSend(), nullptr);
    EXPECT_EQ(q.NextToSend()->payload, Payload(mid));
    q.MarkSent(mid);
  }
  EXPECT_EQ(q.inFlight(), 3u);
  EXPECT_TRUE(q.Acknowledge(2));  // out of order: stays until 1 is in
  EXPECT_EQ(q.size(), 5u);
  // Message 2 is still in the queue behind 1, but its id is used up; a repeated acknowledgement
  // must not count twice.
  EXPECT_FALSE(q.Acknowledge(2));
  EXPECT_FALSE(q.Acknowledge(99));
  EXPECT_TRUE(q.Acknowledge(1));
  EXPECT_EQ(q.size(), 3u);  // 1 and 2 gone
  EXPECT_EQ(q.delivered(), 2u);

  // The connection drops with 3 in flight: 3, 4, 5 go again, in order.
  q.ResetInFlight();
  EXPECT_EQ(q.inFlight(), 0u);
  std::vector<QByteArray> again;
  // New ids for the second round, clear of the earlier 1 to 3.
  int mid = 10;
  // Ends when every message in the queue is marked as sent; NextToSend then returns null although
  // the queue is not empty.
  while (const auto* m = q.NextToSend()) {
    again.push_back(m->payload);
    q.MarkSent(mid++);
  }
  EXPECT_EQ(again, (std::vector<QByteArray>{Payload(3), Payload(4), Payload(5)}));
  for (int m = 10; m < 13; ++m) EXPECT_TRUE(q.Acknowledge(m));
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(q.bytes(), 0u);
}

TEST(RecordQueueOrder, AnAcknowledgedMessageIsNotSentAgain) {
  RecordQueue q;
  for (int i = 1; i <= 3; ++i) q.Push("t", Payload(i));
  q.MarkSent(1);
  q.MarkSent(2);
  // Message 2 stays in the queue behind the unacknowledged 1. The reset has to keep this mark, or
  // the broker would get 2 a second time.
  q.Acknowledge(2);
  q.ResetInFlight();
  std::vector<QByteArray> again;
  for (int mid = 5; const auto* m = q.NextToSend(); ++mid) {
    again.push_back(m->payload);
    q.MarkSent(mid);
  }
  EXPECT_EQ(again, (std::vector<QByteArray>{Payload(1), Payload(3)}));
}

TEST(RecordQueueOrder, FullQueueDropsTheOldestAndCounts) {
  // Payloads 10 to 19 are all three bytes long, so every message costs the same and the bound
  // below holds exactly four.
  const size_t each = static_cast<size_t>(Payload(10).size()) + RecordQueue::kOverheadBytes;
  RecordQueue q(each * 4);
  q.Push("t", Payload(10));
  q.MarkSent(1);  // in flight, and still the oldest: it goes first
  size_t dropped = 0;
  // Ten messages go in and four fit, so six are dropped: 10 to 15. The oldest one left is 16, and
  // it has not been sent yet.
  for (int i = 11; i <= 19; ++i) dropped += q.Push("t", Payload(i));
  EXPECT_EQ(dropped, 6u);
  EXPECT_EQ(q.size(), 4u);
  EXPECT_LE(q.bytes(), q.maxBytes());
  EXPECT_EQ(q.NextToSend()->payload, Payload(16));
  EXPECT_FALSE(q.Acknowledge(1));  // its acknowledgement finds nothing
  EXPECT_EQ(q.droppedTotal(), 6u);
  // Taking the unreported count also clears it, so the same loss is not reported twice. The total
  // keeps running.
  EXPECT_EQ(q.TakeUnreportedDrops(), 6u);
  EXPECT_EQ(q.unreportedDrops(), 0u);
  EXPECT_EQ(q.droppedTotal(), 6u);
  // A single message larger than the bound still stays: the newest is never dropped.
  RecordQueue tiny(10);
  tiny.Push("t", QByteArray(100, 'x'));
  EXPECT_EQ(tiny.size(), 1u);
}

}  // namespace
