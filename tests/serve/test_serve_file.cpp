// The service's file: what it reads, and every kind of damaged or contradictory file ending the
// start of the real executable with FILE:LINE: why and exit code 3.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/files/record_position.h"
#include "core/files/serve_file.h"

using namespace tavolux;

namespace {

// Checks the service's settings file from two sides. The first tests call the parser, the record
// position functions, the pattern functions and FilesThatMeet in process, with sensors built by
// hand or read from text. The last one writes each damaged text to a file, starts the executable
// with --serve on it and judges only the exit code and standard error. Its expected line numbers
// depend on this head being exactly three lines long, so a line added here shifts nearly every row
// of that table.
const QByteArray kHead = "broker = 127.0.0.1:1883\ntopic = plant/hall2\nstate = /var/lib/x\n";

TEST(ServeFile, ReadsTheHeadAndEachSensor) {
  // One text holds the forms the parser must tell apart: comments after a value, a '#' inside
  // quotes, a head value that a section overrides, and an IPv6 address in brackets.
  const QByteArray text = "broker = 127.0.0.1:1884          # as in Publish.cfg\n"
                          "topic = plant/hall2/   # the prefix\n"
                          "state = /var/lib/tavolux-scope\n"
                          "live = off\n"
                          "timeout = 0.5\n"
                          "\n"
                          "[line3-left]\n"
                          "tcp = 192.168.0.20:10001         # or: com = 1 and baud = 115200\n"
                          "record = line3-left-%Y-%m-%d.dat\n"
                          "interval = 1\n"
                          "live = on\n"
                          "[belt.2]\n"
                          "com = 3\n"
                          "baud = 115200\n"
                          "record = \"/data/belt #2.dat\"\n"
                          "trigger = on\n"
                          "[watch_only]\n"
                          "tcp = [::1]:7\n";
  ServeSettings s;
  ServeFileProblem problem;
  ASSERT_TRUE(ParseServeFile(text, "/etc/tavolux-scope", &s, &problem)) << problem.line << ": " << qPrintable(problem.reason);
  EXPECT_EQ(s.publish.host, "127.0.0.1");
  EXPECT_EQ(s.publish.port, 1884);
  // The slash that ends the topic in the file is dropped, so that levels can be joined to the
  // prefix with a slash of their own.
  EXPECT_EQ(s.publish.topic, "plant/hall2");
  EXPECT_EQ(s.state, "/var/lib/tavolux-scope");
  // No key in the text sets this path: it comes from the folder given as ParseServeFile's second
  // argument.
  EXPECT_EQ(s.serialPorts, "/etc/tavolux-scope/SerialPorts.cfg");
  EXPECT_DOUBLE_EQ(s.answerTimeoutS, 0.5);
  // The text names no retry times, so 1 s and 16 s are the defaults.
  EXPECT_DOUBLE_EQ(s.retryMinS, 1.0);
  EXPECT_DOUBLE_EQ(s.retryMaxS, 16.0);
  ASSERT_EQ(s.sensors.size(), 3u);
  const ServeSensor& a = s.sensors[0];
  EXPECT_EQ(a.name, "line3-left");
  EXPECT_EQ(a.line, 7);
  // 1 stands for a tcp link and 0 for a com link, as the second sensor shows.
  EXPECT_EQ(a.interface, 1);
  EXPECT_EQ(a.host, "192.168.0.20");
  EXPECT_EQ(a.port, 10001);
  EXPECT_EQ(a.record, "/var/lib/tavolux-scope/line3-left-%Y-%m-%d.dat");  // relative: in the state folder
  EXPECT_DOUBLE_EQ(a.intervalS, 1.0);
  EXPECT_TRUE(a.live);
  const ServeSensor& b = s.sensors[1];
  EXPECT_EQ(b.interface, 0);
  EXPECT_EQ(b.comPort, 3);
  // The rate is kept as an index, not as a number of baud: 115200 becomes 4.
  EXPECT_EQ(b.baudIndex, 4);
  // The quotes keep the blank and the '#' in the name, and an absolute path is not put into the
  // state folder.
  EXPECT_EQ(b.record, "/data/belt #2.dat");
  EXPECT_TRUE(b.trigger);
  EXPECT_FALSE(b.live) << "the head's live = off holds where a section says nothing";
  // The brackets only part the address from the port and are not kept in the host.
  EXPECT_EQ(s.sensors[2].host, "::1");
  EXPECT_TRUE(s.sensors[2].record.isEmpty());

  // Month and day are padded to two digits, so March 9 gives 03-09.
  EXPECT_EQ(RecordFileOfDate(a.record, QDate(2026, 3, 9)), "/var/lib/tavolux-scope/line3-left-2026-03-09.dat");
  EXPECT_TRUE(RecordPatternHasDate(a.record));
  EXPECT_FALSE(RecordPatternHasDate(b.record));
  // A doubled percent sign is one literal percent sign, not a date field: 100%%-%d on the 9th
  // gives 100%-09.
  EXPECT_EQ(RecordFileOfDate("/x/100%%-%d", QDate(2026, 3, 9)), "/x/100%-09");
}

TEST(ServeFile, RecordPositionsReadBackAndRefuseDamage) {
  const RecordPosition p{"/var/lib/x/a-2026-01-02.dat", QDate(2026, 1, 2), 12345, 3};
  RecordPosition back;
  ASSERT_TRUE(ParseRecordPosition(FormatRecordPosition(p), &back));
  EXPECT_EQ(back, p);
  // A CALCMODE of -1 is a valid state that must survive the round trip, whereas a calcmode that is
  // no number is refused below.
  const RecordPosition unknown{"/x", QDate(2026, 1, 2), 1, -1};
  ASSERT_TRUE(ParseRecordPosition(FormatRecordPosition(unknown), &back));
  EXPECT_EQ(back, unknown) << "no CALCMODE known yet";
  EXPECT_FALSE(ParseRecordPosition("file = /x\ndate = 2026-01-02\nline = 3\ncalcmode = x\n", &back));
  EXPECT_FALSE(ParseRecordPosition("file = /x\ndate = 2026-01-02\n", &back)) << "no line";
  EXPECT_FALSE(ParseRecordPosition("file = /x\ndate = 2026-13-02\nline = 3\n", &back));
  EXPECT_FALSE(ParseRecordPosition("file = /x\ndate = 2026-01-02\nline = -3\n", &back));
}

// A position file's `file =` must be a name the sensor's own pattern gives for some date.
TEST(ServeFile, RecordFilesOfAPatternAreItsNamesOfSomeDate) {
  // The file name is read back against the pattern. A lone %d takes 29, as some month has that
  // day, but a field given twice must hold the same value both times, and a full date must exist:
  // 2027 has no February 29.
  const struct {
    const char* pattern;
    const char* file;
    bool ours;
  } cases[] = {
      {"/s/a-%Y-%m-%d.dat", "/s/a-2027-01-04.dat", true},
      {"/s/a-%Y-%m-%d.dat", "/s/a-2027-02-29.dat", false},  // no such day
      {"/s/a-%Y-%m-%d.dat", "/s/a-2027-1-04.dat", false},
      {"/s/a-%Y-%m-%d.dat", "/s/a-2027-01-04.dat.x", false},
      {"/s/a-%Y-%m-%d.dat", "/s/b-2027-01-04.dat", false},
      {"/s/a-%d.dat", "/s/a-29.dat", true},
      {"/s/a-%d-%d.dat", "/s/a-04-05.dat", false},  // one day, two values
      {"/s/100%%-%m.dat", "/s/100%-12.dat", true},
      {"/s/a.dat", "/s/a.dat", true},
      {"/s/a.dat", "/etc/shadow", false},
      {"/s/a-%Y.dat", "/s/a-２０２７.dat", false},  // digits of another script
  };
  // Both names go through fromUtf8 because one row holds digits outside ASCII, which must arrive
  // as those characters to be refused.
  for (const auto& c : cases)
    EXPECT_EQ(IsRecordFileOf(QString::fromUtf8(c.pattern), QString::fromUtf8(c.file)), c.ours)
        << c.pattern << " " << c.file;
}

// Files that meet on a day, their links followed: two record files, or a record file and a
// position file. Only the sensors concerned are told; a day on which the names part is clear.
TEST(ServeFile, FilesMeetOnlyOnTheDaysTheirNamesDo) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString st = tmp.path();
  ASSERT_TRUE(QDir(st).mkdir("real"));
  // Two paths now lead to one folder, so the names of c and d differ as text and still reach the
  // same file.
  ASSERT_TRUE(QFile::link(st + "/real", st + "/link"));
  const auto sensor = [](const char* name, const QString& record, int line) {
    ServeSensor s;
    s.name = QString::fromUtf8(name);
    s.record = record;
    s.line = line;
    return s;
  };
  // The lines are four apart, as if each section had four lines, so a message shows which sensor
  // it is told for. Sensor f records nothing, yet f.position still counts as its position file.
  const std::vector<ServeSensor> hall = {
      sensor("a", st + "/r-%d.dat", 4),       sensor("b", st + "/r-04.dat", 8),
      sensor("c", st + "/link/c-%Y.dat", 12), sensor("d", st + "/real/c-2027.dat", 16),
      sensor("e", st + "/f.position", 20),    sensor("f", QString(), 24),
      sensor("g", st + "/g-%m.dat", 28)};
  const auto text = [](const std::vector<FilesMeeting>& m) {
    QStringList out;
    for (const FilesMeeting& x : m) out << QStringLiteral("%1:%2").arg(x.line).arg(x.Text());
    return out;
  };
  // On 3 February 2028 sensor a writes r-03.dat and c writes c-2028.dat, so both miss their
  // partners. The name of e holds no date field and meets f.position on any day.
  EXPECT_EQ(text(FilesThatMeet(st, hall, QDate(2028, 2, 3))),
            QStringList{"20:[e] records into the position file of [f]: " + st + "/f.position"});
  // On 4 March 2027 %d gives 04 and %Y gives 2027, so a meets b, and c meets d through the link.
  const std::vector<FilesMeeting> met = FilesThatMeet(st, hall, QDate(2027, 3, 4));
  // Two record files are told at the later section, naming the earlier one. A position file is
  // told at the sensor that records into it, even though f comes later.
  EXPECT_EQ(text(met),
            (QStringList{"8:[b] records into the record file of [a]: " + st + "/r-04.dat",
                         "16:[d] records into the record file of [c]: " + st + "/real/c-2027.dat",
                         "20:[e] records into the position file of [f]: " + st + "/f.position"}));
  // The names are walked in order and added once, so the list does not depend on the order of the
  // meetings.
  QStringList concerned;
  for (const char* name : {"a", "b", "c", "d", "e", "f", "g"})
    for (const FilesMeeting& m : met)
      if (m.Concerns(QString::fromUtf8(name)) && !concerned.contains(name)) concerned << name;
  EXPECT_EQ(concerned, (QStringList{"a", "b", "c", "d", "e"}))
      << "f's position file is not its record file; g goes on";
}

// One damaged file and the complaint it must cause. The modes stand last with defaults, so only
// the rows about permissions need to give them.
struct DamagedRow {
  const char* what;
  QByteArray text;
  int line;  // 0: the file as a whole
  // A part of the message, not all of it; the path and line before it are checked apart.
  QByteArray why;
  int mode = 0600;
  int dirMode = 0;  // not 0: the file lies in a folder of its own with this mode
};

// Each row is one start of the real executable: nothing is connected, exit code 3 and one line
// naming the file, the line and what is wrong.
TEST(ServeFile, DamagedFilesEndTheStartNamingFileAndLine) {
  // The names are compared for today, so the fixed file name needs the year of the run to meet
  // r-%Y.dat.
  const QByteArray kYear = QByteArray::number(QDate::currentDate().year());
  const std::vector<DamagedRow> rows = {
      {"unknown key in the head", kHead + "colour = red\n[a]\ntcp = h:1\n", 4, "unknown key \"colour\""},
      {"unknown key in a section", kHead + "[a]\ntcp = h:1\nspeed = 3\n", 6, "unknown key \"speed\""},
      {"two links", kHead + "[a]\ntcp = h:1\ncom = 2\n", 6, "[a] names two links"},
      {"a section without a link", kHead + "[a]\nlive = on\n[b]\ntcp = h:1\n", 4, "[a] names no link"},
      {"a duplicate name", kHead + "[a]\ntcp = h:1\n[b]\ntcp = h:2\n[a]\ntcp = h:3\n", 8,
       "[a] is given twice (also on line 4)"},
      {"a key twice in a section", kHead + "[a]\ntcp = h:1\nlive = on\nlive = off\n", 7, "\"live\" is given twice in [a]"},
      {"interval and trigger", kHead + "[a]\ntcp = h:1\nrecord = a.dat\ninterval = 1\ntrigger = on\n", 7,
       "interval or trigger = on, not both"},
      {"a record file at no pace", kHead + "[a]\ntcp = h:1\nrecord = a.dat\n", 6, "records at no pace"},
      {"an interval without a record file", kHead + "[a]\ntcp = h:1\ninterval = 2\n", 6, "has no record file"},
      {"two sensors into one file", kHead + "[a]\ntcp = h:1\nrecord = x.dat\ninterval = 1\n[b]\ntcp = h:2\n"
                                            "record = /var/lib/x/x.dat\ninterval = 1\n",
       8, "[b] records into the file of [a]"},
      {"two sensors whose files meet today",
       kHead + "[a]\ntcp = h:1\nrecord = r-%Y.dat\ninterval = 1\n[b]\ntcp = h:2\nrecord = r-" + kYear +
           ".dat\ninterval = 1\n",
       8, "[b] records into the record file of [a]: /var/lib/x/r-" + kYear + ".dat today"},
      {"a record file that is a position file",
       kHead + "[a]\ntcp = h:1\nrecord = b.position\ninterval = 1\n[b]\ntcp = h:2\n", 4,
       "[a] records into the position file of [b]: /var/lib/x/b.position today"},
      {"a record file that is the state file", kHead + "[a]\ntcp = h:1\nrecord = positions\ninterval = 1\n", 4,
       "[a] records into the service's state file: /var/lib/x/positions today"},
      {"baud with tcp", kHead + "[a]\ntcp = h:1\nbaud = 9600\n", 6, "baud goes with com"},
      {"a baud rate the sensor lacks", kHead + "[a]\ncom = 1\nbaud = 14400\n", 6, "baud is 9600"},
      {"tcp without a port", kHead + "[a]\ntcp = somehost\n", 5, "names no port"},
      {"a COM number out of range", kHead + "[a]\ncom = 0\n", 5, "from 1 to 255"},
      {"a name that is no topic level", kHead + "[a/b]\ntcp = h:1\n", 4, "\"a/b\" is no sensor name"},
      {"an interval of nothing", kHead + "[a]\ntcp = h:1\nrecord = a.dat\ninterval = 0\n", 7, "interval takes seconds"},
      {"an unknown date field", kHead + "[a]\ntcp = h:1\nrecord = a-%H.dat\ninterval = 1\n", 6, "not \"%H\""},
      {"the broker in a section", kHead + "[a]\ntcp = h:1\nbroker = h:2\n", 6, "broker belongs in the file's head"},
      {"a link in the head", "tcp = h:1\n" + kHead + "[a]\ntcp = h:1\n", 1, "tcp belongs in a sensor's [NAME]"},
      {"no broker", "topic = t\n\n[a]\ntcp = h:1\n", 3, "no broker is named"},
      {"no topic", "broker = h\n[a]\ntcp = h:1\n", 2, "no topic is named"},
      {"a broker port out of range", "broker = h:99999\ntopic = t\n[a]\ntcp = h:1\n", 1, "is no port number"},
      {"a password in the clear", kHead + "password = secret\n[a]\ntcp = h:1\n", 4, "no password here"},
      {"no sensor at all", kHead, 3, "no sensor"},
      {"no '='", kHead + "[a]\ntcp h:1\n", 5, "\"key = value\" expected"},
      {"retries shrinking", kHead + "retry_min = 4\nretry_max = 2\n[a]\ntcp = h:1\n", 5, "retry_max is below retry_min"},
      {"writable by the group", kHead + "[a]\ntcp = h:1\n", 0, "writable by others than its owner and root", 0620},
      {"writable by everyone", kHead + "[a]\ntcp = h:1\n", 0, "writable by others than its owner and root", 0602},
      {"in a folder its group may write", kHead + "[a]\ntcp = h:1\n", 0, "its group may write the folder", 0600, 0770},
      {"in a folder everyone may write", kHead + "[a]\ntcp = h:1\n", 0, "everyone may write the folder", 0600, 0707},
      {"over 1 MiB", kHead + QByteArray(1 << 20, '#') + "\n[a]\ntcp = h:1\n", 0, "too large"},
      // Text from the file is shown escaped, so the message stays one line.
      {"a control character in a key", kHead + "c\ro\x1blour = red\n[a]\ntcp = h:1\n", 4,
       "unknown key \"c\\ro\\x1blour\""},
      {"a carriage return in a sensor's address", kHead + "[a]\ntcp = h\rx\n", 5, "\"h\\rx\" names no host"},
      {"a '%' ending a record file name", kHead + "[a]\ntcp = h:1\nrecord = a%\ninterval = 1\n", 6, "not \"%\""},
  };
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  int n = 0;
  for (const DamagedRow& row : rows) {
    SCOPED_TRACE(row.what);
    QString folder = tmp.path();
    if (row.dirMode != 0) {
      // The file name below raises n, so n + 1 gives folder and file the same number. A folder per
      // row also keeps its loose mode away from the rows that share the temporary folder.
      folder += QStringLiteral("/folder%1").arg(n + 1);
      // The mode is set in a second step because the umask could take bits from a folder as it is
      // made.
      ASSERT_TRUE(QDir().mkpath(folder));
      ::chmod(QFile::encodeName(folder).constData(), static_cast<mode_t>(row.dirMode));
    }
    const QString path = QStringLiteral("%1/serve%2.cfg").arg(folder).arg(++n);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(row.text);
    // Closing flushes the text to disk before the other process reads it.
    f.close();
    ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(row.mode));
    QProcess p;
    p.start(QStringLiteral(TAVOLUX_BIN_DIR "/tavolux-scope"), {QStringLiteral("--serve"), path});
    // A service that accepts the file keeps running, so a timeout means the damage went unnoticed.
    // The process is then killed and waited for, and the remaining rows still run.
    if (!p.waitForFinished(5000)) {
      ADD_FAILURE() << "the service started";
      p.kill();
      p.waitForFinished();
      continue;
    }
    // The exit code means something only after a normal exit, so a crash is told apart first.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 3);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const QString where = row.line > 0 ? QStringLiteral("%1:%2: ").arg(path).arg(row.line) : path + QStringLiteral(": ");
    EXPECT_TRUE(err.startsWith(where)) << qPrintable(err);
    EXPECT_TRUE(err.contains(QString::fromUtf8(row.why))) << qPrintable(err);
    EXPECT_EQ(err.count('\n'), 1) << qPrintable(err);
  }

  // A file that is not there ends like a damaged one, with code 3 and its path, but with no line
  // to name.
  QProcess missing;
  missing.start(QStringLiteral(TAVOLUX_BIN_DIR "/tavolux-scope"), {QStringLiteral("--serve"), tmp.path() + "/none.cfg"});
  ASSERT_TRUE(missing.waitForFinished(10000));
  EXPECT_EQ(missing.exitCode(), 3);
  EXPECT_TRUE(QString::fromUtf8(missing.readAllStandardError()).startsWith(tmp.path() + "/none.cfg: "));

  // A missing argument is a mistake in the command line, not in a file, so the code is 1. The
  // whole text is compared, as it holds no path that changes from run to run.
  QProcess usage;
  usage.start(QStringLiteral(TAVOLUX_BIN_DIR "/tavolux-scope"), {QStringLiteral("--serve")});
  ASSERT_TRUE(usage.waitForFinished(10000));
  EXPECT_EQ(usage.exitCode(), 1);
  EXPECT_EQ(QString::fromUtf8(usage.readAllStandardError()), "tavolux-scope: --serve FILE: FILE is missing\n");
}

}  // namespace
