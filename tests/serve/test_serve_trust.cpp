// Whom the service trusts, on the real executable: its file, its state folder, its record and
// position files. The suite runs as root, so files can be given to another user (nobody) and
// the service started as root on them, or as nobody itself.
#include <QFileInfo>
#include <unistd.h>

#include "core/files/record_position.h"
#include "serve/serve_fixture.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

constexpr uid_t kNobody = 65534;
const QByteArray kHeader = "DATE\tTIME\tRED\tGREEN\tBLUE\tX\tY\tINT\tCOLOUR\tDELTA C\tTEMP\t\r\n";

QByteArray Name(const QString& path) { return QFile::encodeName(path); }

QByteArray Line(int red) {
  return "03-09-2026\t10:00:00\t" + QByteArray::number(red) + "\t2\t3\t4\t5\t6\t7\t0\t20\r\n";
}

void Write(const QString& path, const QByteArray& bytes, mode_t mode = 0644, uid_t owner = 0) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
  f.write(bytes);
  f.close();
  ASSERT_EQ(::chmod(Name(path).constData(), mode), 0);
  ASSERT_EQ(::chown(Name(path).constData(), owner, static_cast<gid_t>(-1)), 0);
}

void Folder(const QString& path, mode_t mode, uid_t owner = 0) {
  ASSERT_TRUE(QDir().mkpath(path)) << qPrintable(path);
  ASSERT_EQ(::chmod(Name(path).constData(), mode), 0);
  ASSERT_EQ(::chown(Name(path).constData(), owner, static_cast<gid_t>(-1)), 0);
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

QString LastWarning(MqttSubscriber& sub, const QString& topic) {
  const auto m = sub.On(topic);
  return m.empty() ? QString() : JsonOf(m.back().payload)["warning"].toString();
}

bool Warned(MqttSubscriber& sub, const QString& topic, const QStringList& parts) {
  const QString w = LastWarning(sub, topic);
  for (const QString& p : parts)
    if (!w.contains(p)) return false;
  return true;
}

std::vector<int> Reds(const std::vector<MqttSubscriber::Message>& m) {
  std::vector<int> out;
  for (const auto& x : m) out.push_back(JsonOf(x.payload)["red"].toInt());
  return out;
}

class ServeTrustTest : public ServeTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "files of another user need root";
    ServeTest::SetUp();
    // Others (nobody) may pass through, as they may through /tmp.
    ASSERT_EQ(::chmod(Name(dir()).constData(), 0755), 0);
  }
  // The service as `uid` (setpriv), or as root.
  bool StartAs(ServiceProcess& svc, const QString& cfg, uid_t uid) {
    if (uid == 0) return svc.Start(cfg);
    svc.proc.setProgram(QStringLiteral("setpriv"));
    svc.proc.setArguments({QStringLiteral("--reuid=%1").arg(uid),
                           QStringLiteral("--regid=%1").arg(uid), QStringLiteral("--clear-groups"),
                           QStringLiteral(TAVOLUX_BIN_DIR "/tavolux-scope"),
                           QStringLiteral("--serve"), cfg});
    svc.proc.start();
    return svc.proc.waitForStarted(5000);
  }
  QByteArray QuietHead() const {
    return "broker = 127.0.0.1:1\ntopic = plant/t\nstate = " + Name(state()) +
           "\nretry_min = 0.05\n";
  }
};

// Whoever may change the service's file decides what it connects to, which password it sends and
// where it writes. As sshd's StrictModes: the file belongs to root or the service's own user, and
// neither it nor a folder on its way (links followed) may be written by anyone else, but for a
// sticky folder of root's. A FIFO there is refused at once, not waited on.
TEST_F(ServeTrustTest, OnlyAFileThatNobodyElseCanChangeStartsTheService) {
  const QString t = dir();
  const QByteArray text = QuietHead() + "[a]\ntcp = 127.0.0.1:1\n";
  struct Row {
    const char* what;
    QString cfg;
    uid_t runAs;
    QString refusal;  // empty: the service starts
  };
  Folder(t + "/up", 0755, kNobody);
  Folder(t + "/up/sub", 0755);
  Write(t + "/up/sub/serve.cfg", text, 0600);
  Folder(t + "/grp", 0775);
  Folder(t + "/grp/sub", 0755);
  Write(t + "/grp/sub/serve.cfg", text, 0600);
  Folder(t + "/open", 0777);
  Write(t + "/open/real.cfg", text, 0600);
  ASSERT_EQ(::symlink(Name(t + "/open/real.cfg").constData(), Name(t + "/link.cfg").constData()),
            0);
  ASSERT_EQ(::mkfifo(Name(t + "/fifo.cfg").constData(), 0600), 0);
  Write(t + "/nobodys.cfg", text, 0600, kNobody);
  Write(t + "/uid1234.cfg", text, 0644, 1234);
  Folder(t + "/sticky", 01777);
  Write(t + "/sticky/serve.cfg", text, 0600);
  Folder(t + "/home", 0755, kNobody);
  Write(t + "/home/serve.cfg", text, 0600, kNobody);
  Write(t + "/roots.cfg", text, 0644);
  // Files the head names decide as much as the file itself: the password sent, the CA that tells
  // whom it goes to, the device each COM number stands for.
  const auto naming = [&](const char* name, const QByteArray& keys) {
    Write(t + "/" + name, QuietHead() + keys + "[a]\ntcp = 127.0.0.1:1\n", 0600);
    return t + "/" + name;
  };
  Write(t + "/open/ports.cfg", "/dev/null\n", 0666, kNobody);
  Write(t + "/nobodys.secret", "pw\n", 0600, kNobody);
  Write(t + "/open/ca.pem", "ca\n", 0644);
  Write(t + "/roots.secret", "pw\n", 0600);
  Write(t + "/ports.cfg", "/dev/ttyS0\n", 0644);
  const QString ports = naming("ports.serve", "serial_ports = open/ports.cfg\n");
  const QString noPorts = naming("noports.serve", "serial_ports = open/none.cfg\n");
  const QString secret = naming("secret.serve", "username = u\npassword_file = nobodys.secret\n");
  const QString ca = naming("ca.serve", "tls_ca = " + Name(t) + "/open/ca.pem\n");
  const QString good = naming("good.serve", "username = u\npassword_file = roots.secret\nserial_ports = ports.cfg\n");
  const Row rows[] = {
      {"a port map another user may change", ports, 0, "serial_ports not trusted: "},
      {"a missing port map in a folder everyone may write", noPorts, 0,
       "serial_ports not trusted: everyone may write the folder " + t + "/open"},
      {"another user's password file", secret, 0, "password_file not trusted: "},
      {"a CA in a folder everyone may write", ca, 0, "tls_ca not trusted: everyone may write the folder"},
      {"root's own password file and port map", good, 0, {}},
      {"another user's file, run as root", t + "/nobodys.cfg", 0,
       "belongs to nobody (65534), not to root"},
      {"a folder further up that another user owns", t + "/up/sub/serve.cfg", 0,
       "the folder " + t + "/up belongs to nobody"},
      {"a folder further up that its group may write", t + "/grp/sub/serve.cfg", 0,
       "its group may write the folder"},
      {"a link into a folder everyone may write", t + "/link.cfg", 0,
       "everyone may write the folder"},
      {"a FIFO", t + "/fifo.cfg", 0, "is not a regular file"},
      {"another user's file, run as nobody", t + "/uid1234.cfg", kNobody, "belongs to uid 1234"},
      {"root's file in a sticky folder of root's", t + "/sticky/serve.cfg", 0, {}},
      {"the service user's own file, run as nobody", t + "/home/serve.cfg", kNobody, {}},
      {"root's file, run as nobody", t + "/roots.cfg", kNobody, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ServiceProcess svc;
    ASSERT_TRUE(StartAs(svc, row.cfg, row.runAs));
    if (!row.refusal.isEmpty()) {
      if (!svc.Exited(5000)) {
        ADD_FAILURE() << "the service started: " << qPrintable(svc.Log());
        continue;
      }
      EXPECT_EQ(svc.proc.exitCode(), 3);
      const QString err = svc.Log();
      EXPECT_TRUE(err.startsWith(row.cfg + ":")) << qPrintable(err);
      EXPECT_TRUE(err.contains(row.refusal)) << qPrintable(err);
    } else {
      ASSERT_TRUE(svc.WaitLog("serving 1 sensors", 5000)) << qPrintable(svc.Log());
      svc.Signal(SIGTERM);
      ASSERT_TRUE(svc.Exited(5000));
      EXPECT_EQ(svc.proc.exitCode(), 0) << qPrintable(svc.Log());
    }
  }
}

// SIGHUP: a file that has become another user's, or whose sensors would write one file today,
// is not taken, said in the log; the sensors go on as they were.
TEST_F(ServeTrustTest, AReloadThatIsNotTrustedOrMakesFilesMeetKeepsTheOldSettings) {
  const QString cfg = WriteConfig(QuietHead() + "[a]\ntcp = 127.0.0.1:1\n");
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(cfg));
  ASSERT_TRUE(svc.WaitLog("serving 1 sensors", 5000)) << qPrintable(svc.Log());

  ASSERT_EQ(::chown(Name(cfg).constData(), kNobody, static_cast<gid_t>(-1)), 0);
  svc.Signal(SIGHUP);
  ASSERT_TRUE(svc.WaitLog("not taken: the sensors go on as they are", 5000))
      << qPrintable(svc.Log());
  EXPECT_TRUE(svc.Log().contains(cfg + ": belongs to nobody (65534)")) << qPrintable(svc.Log());

  const QByteArray year = QByteArray::number(QDate::currentDate().year());
  WriteConfig(QuietHead() +
              "[a]\ntcp = 127.0.0.1:1\nrecord = r-%Y.dat\ninterval = 1\n"
              "[b]\ntcp = 127.0.0.1:1\nrecord = r-" +
              year + ".dat\ninterval = 1\n");
  ASSERT_EQ(::chown(Name(cfg).constData(), 0, static_cast<gid_t>(-1)), 0);
  svc.Signal(SIGHUP);
  ASSERT_TRUE(WaitUntil(
      [&] { return svc.Log().count("not taken: the sensors go on as they are") == 2; }, 5000))
      << qPrintable(svc.Log());
  EXPECT_TRUE(svc.Log().contains(cfg + ":9: [b] records into the record file of [a]: " + state() +
                                 "/r-" + year + ".dat today"))
      << qPrintable(svc.Log());
  EXPECT_FALSE(svc.Log().contains("read again")) << qPrintable(svc.Log());
  EXPECT_FALSE(svc.Log().contains("a: stopped")) << "a went on";
  svc.Signal(SIGTERM);
  ASSERT_TRUE(svc.Exited(5000));
  EXPECT_EQ(svc.proc.exitCode(), 0);
}

// Another user made the state folder first, in a folder everyone may write, with a link where a
// position file goes, and left record files there: one of theirs, and a second name of a file of
// root's. The service, run as root, keeps no position there and appends to none of them (that
// user could swap the folder for another at any time); each refusal is the sensor's warning,
// naming the folder or file.
TEST_F(ServeTrustTest, AStateFolderAndRecordFilesOfAnotherUserAreRefused) {
  StartBroker();
  SimProcess a, b;
  ASSERT_TRUE(a.StartTcp()) << qPrintable(a.Error());
  ASSERT_TRUE(b.StartTcp()) << qPrintable(b.Error());
  MqttSubscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/t/+/status")) << qPrintable(sub.Error());
  const QString shared = dir() + "/shared";
  const QString planted = shared + "/state";
  Folder(shared, 01777);
  Folder(planted, 0755, kNobody);
  Write(dir() + "/victim.txt", "keep\n");
  ASSERT_EQ(
      ::symlink(Name(dir() + "/victim.txt").constData(), Name(planted + "/a.position").constData()),
      0);
  ASSERT_EQ(::lchown(Name(planted + "/a.position").constData(), kNobody, static_cast<gid_t>(-1)),
            0);
  Write(planted + "/a.dat", kHeader, 0666, kNobody);
  Write(dir() + "/roots.dat", kHeader, 0644);
  ASSERT_EQ(::link(Name(dir() + "/roots.dat").constData(), Name(planted + "/b.dat").constData()),
            0);
  QByteArray head = Head();
  head.replace("state = " + Name(state()), "state = " + Name(planted));
  const QString cfg = WriteConfig(
      head + TcpSection("a", a.TcpPort(), "record = a.dat\ninterval = 0.05\nlive = off\n") +
      TcpSection("b", b.TcpPort(), "record = b.dat\ninterval = 0.05\nlive = off\n"));
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(cfg));
  EXPECT_TRUE(WaitUntil(
      [&] {
        return Warned(sub, "plant/t/a/status",
                      {"state folder: " + planted + " is not trusted",
                       "the folder " + planted + " belongs to nobody",
                       planted + "/a.dat is not trusted: " + planted + " in " + shared +
                           " belongs to nobody"}) &&
               Warned(sub, "plant/t/b/status", {planted + "/b.dat is not trusted"});
      },
      10000))
      << qPrintable(LastWarning(sub, "plant/t/a/status")) << "\n"
      << qPrintable(svc.Log());
  WaitUntil([] { return false; }, 300);
  EXPECT_EQ(ReadAll(dir() + "/victim.txt"), "keep\n");
  EXPECT_EQ(ReadAll(planted + "/a.dat"), kHeader);
  EXPECT_EQ(ReadAll(dir() + "/roots.dat"), kHeader);
  EXPECT_TRUE(QFileInfo(planted + "/a.position").isSymLink());
  EXPECT_TRUE(svc.Log().contains("a: state folder: " + planted + " is not trusted"))
      << qPrintable(svc.Log());
  svc.Signal(SIGTERM);
  ASSERT_TRUE(svc.Exited(5000));
  EXPECT_EQ(svc.proc.exitCode(), 0);
}

// Run as its own user (nobody), the service appends to no file of another user's in its state
// folder, even one that everyone may write: its line numbers would name the wrong lines.
TEST_F(ServeTrustTest, AsItsOwnUserTheServiceAppendsToNoFileOfAnotherUser) {
  StartBroker();
  SimProcess a;
  ASSERT_TRUE(a.StartTcp()) << qPrintable(a.Error());
  MqttSubscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/t/a/#")) << qPrintable(sub.Error());
  Folder(state(), 0755, kNobody);
  Write(state() + "/a.dat", kHeader, 0666);  // root's
  const QString cfg = WriteConfig(
      Head() + TcpSection("a", a.TcpPort(), "record = a.dat\ninterval = 0.05\nlive = off\n"));
  ASSERT_EQ(::chmod(Name(cfg).constData(), 0644), 0);
  ServiceProcess svc;
  ASSERT_TRUE(StartAs(svc, cfg, kNobody));
  EXPECT_TRUE(WaitUntil(
      [&] { return Warned(sub, "plant/t/a/status", {state() + "/a.dat belongs to root (0)"}); },
      10000))
      << qPrintable(LastWarning(sub, "plant/t/a/status")) << "\n"
      << qPrintable(svc.Log());
  EXPECT_EQ(ReadAll(state() + "/a.dat"), kHeader);
  EXPECT_TRUE(sub.On("plant/t/a/record").empty());
  svc.Signal(SIGTERM);
  ASSERT_TRUE(svc.Exited(5000));
  EXPECT_EQ(svc.proc.exitCode(), 0);
}

// A FIFO at the day's record file, at a position file, and at yesterday's file that the lines
// after the position are read back from: none is waited on. The service gets ready, each
// sensor's status names its FIFO, and SIGTERM ends it at once.
TEST_F(ServeTrustTest, AFifoWhereAFileShouldBeHoldsNothingUp) {
  StartBroker();
  SimProcess a;
  ASSERT_TRUE(a.StartTcp()) << qPrintable(a.Error());
  MqttSubscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/t/+/status")) << qPrintable(sub.Error());
  ASSERT_TRUE(QDir().mkpath(state()));
  const QString day = TodaysFile("a");
  ASSERT_EQ(::mkfifo(Name(day).constData(), 0600), 0);
  ASSERT_EQ(::mkfifo(Name(RecordPositionFile(state(), "b")).constData(), 0600), 0);
  const QDate before = QDate::currentDate().addDays(-2);
  const QString old = state() + "/c-" + before.toString("yyyy-MM-dd") + ".dat";
  const QString yesterday = TodaysFile("c").replace(QDate::currentDate().toString("yyyy-MM-dd"),
                                                    before.addDays(1).toString("yyyy-MM-dd"));
  Write(old, kHeader + Line(1));
  ASSERT_EQ(::mkfifo(Name(yesterday).constData(), 0600), 0);
  Write(RecordPositionFile(state(), "c"), "file = " + Name(old) + "\ndate = " +
                                              before.toString(Qt::ISODate).toLatin1() + "\nline = 1\n");
  const quint16 closed = FreeLoopbackPort();
  const QString cfg = WriteConfig(
      Head() +
      TcpSection("a", a.TcpPort(), "record = a-%Y-%m-%d.dat\ninterval = 0.05\nlive = off\n") +
      TcpSection("b", closed, "record = b.dat\ninterval = 0.05\n") +
      TcpSection("c", closed, "record = c-%Y-%m-%d.dat\ninterval = 0.05\n"));
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(cfg));
  EXPECT_TRUE(svc.WaitLog("ready: every sensor has been tried", 10000)) << qPrintable(svc.Log());
  EXPECT_TRUE(WaitUntil(
      [&] {
        return Warned(sub, "plant/t/a/status", {day + " is not a regular file"}) &&
               Warned(sub, "plant/t/b/status",
                      {RecordPositionFile(state(), "b") + " is not a regular file"}) &&
               Warned(sub, "plant/t/c/status",
                      {yesterday + " is not a regular file", "its lines are not sent again"});
      },
      10000))
      << qPrintable(LastWarning(sub, "plant/t/a/status")) << "\n"
      << qPrintable(svc.Log());
  QElapsedTimer t;
  t.start();
  svc.Signal(SIGTERM);
  ASSERT_TRUE(svc.Exited(5000));
  EXPECT_LT(t.elapsed(), 2000);
  EXPECT_EQ(svc.proc.exitCode(), 0) << qPrintable(svc.Log());
}

// Position files another user could have planted are damaged, as a damaged one is: one naming a
// file that is none of the sensor's record files (a secret of root's), one of another user's, one
// that is a link. Nothing of the secret is published; the sensors' own files go again whole.
TEST_F(ServeTrustTest, APositionFileTheServiceCannotTrustIsDamaged) {
  StartBroker();
  MqttSubscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/t/#")) << qPrintable(sub.Error());
  ASSERT_TRUE(QDir().mkpath(state()));
  const QString today = QDate::currentDate().toString(Qt::ISODate);
  const auto position = [&](const QString& file, int line) {
    return "file = " + Name(file) + "\ndate = " + today.toLatin1() +
           "\nline = " + QByteArray::number(line) + "\n";
  };
  Write(dir() + "/secret.dat", kHeader + Line(42) + Line(43), 0600);
  Write(RecordPositionFile(state(), "p1"), position(dir() + "/secret.dat", 1));
  Write(state() + "/p2.dat", kHeader + Line(7) + Line(8));
  Write(RecordPositionFile(state(), "p2"), position(state() + "/p2.dat", 2), 0644, kNobody);
  Write(state() + "/p3.dat", kHeader + Line(9) + Line(10));
  Write(dir() + "/elsewhere.position", position(state() + "/p3.dat", 2));
  ASSERT_EQ(::symlink(Name(dir() + "/elsewhere.position").constData(),
                      Name(RecordPositionFile(state(), "p3")).constData()),
            0);
  const quint16 closed = FreeLoopbackPort();
  const QString cfg =
      WriteConfig(Head() + TcpSection("p1", closed, "record = p1.dat\ninterval = 1\n") +
                  TcpSection("p2", closed, "record = p2.dat\ninterval = 1\n") +
                  TcpSection("p3", closed, "record = p3.dat\ninterval = 1\n"));
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(cfg));
  EXPECT_TRUE(WaitUntil(
      [&] {
        return Warned(sub, "plant/t/p1/status",
                      {"names " + dir() + "/secret.dat, no record file of this sensor"}) &&
               Warned(sub, "plant/t/p2/status", {"belongs to nobody (65534)"}) &&
               Warned(sub, "plant/t/p3/status", {"is a symbolic link"}) &&
               sub.On("plant/t/p2/record").size() >= 2 && sub.On("plant/t/p3/record").size() >= 2;
      },
      10000))
      << qPrintable(LastWarning(sub, "plant/t/p3/status")) << "\n"
      << qPrintable(svc.Log());
  WaitUntil([] { return false; }, 300);
  EXPECT_TRUE(sub.On("plant/t/p1/record").empty()) << "nothing of the secret";
  EXPECT_EQ(Reds(sub.On("plant/t/p2/record")), (std::vector<int>{7, 8})) << "the whole file again";
  EXPECT_EQ(Reds(sub.On("plant/t/p3/record")), (std::vector<int>{9, 10})) << "the whole file again";
  svc.Signal(SIGTERM);
  ASSERT_TRUE(svc.Exited(5000));
}

}  // namespace

// A new day that makes two sensors' names meet: the service runs in a time zone made for the
// test, so that its midnight comes a few seconds after the start. a writes r-DD.dat of the day,
// b the fixed file of the day after; from midnight on both are told and record nothing there
// (b's own name never changed), and c goes on recording.
TEST_F(ServeTrustTest, ADayThatMakesTwoNamesMeetStopsOnlyTheirRecording) {
  StartBroker();
  SimProcess a, b, c;
  for (SimProcess* s : {&a, &b, &c}) ASSERT_TRUE(s->StartTcp()) << qPrintable(s->Error());
  MqttSubscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/t/+/status")) << qPrintable(sub.Error());
  // Local time = UTC + offset, the offset chosen so that local time is now 23:59:55.
  const QDateTime utc = QDateTime::currentDateTimeUtc();
  const int offset = (86400 - 5 - utc.time().msecsSinceStartOfDay() / 1000 + 86400) % 86400;
  const QByteArray zone = QStringLiteral("TST-%1:%2:%3")
                              .arg(offset / 3600, 2, 10, QLatin1Char('0'))
                              .arg(offset / 60 % 60, 2, 10, QLatin1Char('0'))
                              .arg(offset % 60, 2, 10, QLatin1Char('0'))
                              .toLatin1();
  const QDate tomorrow = utc.addSecs(offset).date().addDays(1);
  const QByteArray dd = tomorrow.toString("dd").toLatin1();
  const QString met = state() + "/r-" + QString::fromLatin1(dd) + ".dat";
  const QString cfg = WriteConfig(
      Head() + TcpSection("a", a.TcpPort(), "record = r-%d.dat\ninterval = 0.05\nlive = off\n") +
      TcpSection("b", b.TcpPort(), "record = r-" + dd + ".dat\ninterval = 0.05\nlive = off\n") +
      TcpSection("c", c.TcpPort(), "record = c.dat\ninterval = 0.05\nlive = off\n"));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TZ", QString::fromLatin1(zone));
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(cfg, env));
  ASSERT_TRUE(svc.WaitLog("ready: every sensor has been tried", 10000)) << qPrintable(svc.Log());
  ASSERT_TRUE(WaitUntil(
      [&] {
        return Warned(sub, "plant/t/a/status", {"no lines are recorded", met}) &&
               Warned(sub, "plant/t/b/status", {"no lines are recorded", met});
      },
      15000))
      << "a: " << qPrintable(LastWarning(sub, "plant/t/a/status"))
      << "\nb: " << qPrintable(LastWarning(sub, "plant/t/b/status")) << "\n"
      << qPrintable(svc.Log());
  EXPECT_TRUE(svc.WaitLog("b: record file: ", 2000)) << qPrintable(svc.Log());
  EXPECT_TRUE(LastWarning(sub, "plant/t/c/status").isEmpty());
  const size_t metLines = RecordLines(met).size();
  const size_t cLines = RecordLines(state() + "/c.dat").size();
  QThread::msleep(500);
  EXPECT_EQ(RecordLines(met).size(), metLines) << "a sensor concerned still writes into the file";
  EXPECT_GT(RecordLines(state() + "/c.dat").size(), cLines + 3) << "c stopped recording";
  svc.Signal(SIGTERM);
  ASSERT_TRUE(svc.Exited(5000));
  EXPECT_EQ(svc.proc.exitCode(), 0) << qPrintable(svc.Log());
}
