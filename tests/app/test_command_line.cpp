// The command line: the real tavolux-scope executable, in a program folder of its own, against
// the real simulator over TCP and a pseudo-terminal, with no display and no platform set.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "cli/command_line.h"
#include "core/files/password_file.h"
#include "support/sim_process.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

using Frames = std::vector<std::vector<uint16_t>>;

// --- the arguments -------------------------------------------------------------------------------

TEST(CommandLineArguments, EachMistakeIsNamedAndGoodLinesParse) {
  struct Case {
    QStringList args;
    const char* error;  // part of the message; nullptr when the line is good
  };
  const Case cases[] = {
      {{}, "no operation given"},
      {{"--get"}, "--get needs a value"},
      {{"--get", "a.ini", "--send", "b.ini"}, "one operation only"},
      {{"--identify", "--target", "eeprom"}, "--target goes with --get or --send"},
      {{"--get", "a.ini", "--target", "flash"}, "ram or eeprom"},
      {{"--identify", "--tcp", "host"}, "HOST:PORT"},
      {{"--identify", "--tcp", "host:70000"}, "HOST:PORT"},
      {{"--identify", "--tcp", "h:1", "--com", "1"}, "not both"},
      {{"--identify", "--com", "0"}, "from 1 to 255"},
      {{"--identify", "--baud", "19200"}, "--baud goes with --com"},
      {{"--identify", "--com", "1", "--baud", "4800"}, "9600, 19200"},
      {{"--identify", "--timeout", "0"}, "--timeout"},
      {{"--record", "r.dat", "--interval", "1"}, "--count"},
      {{"--record", "r.dat", "--count", "3"}, "--interval"},
      {{"--record", "r.dat", "--interval", "0", "--count", "3"}, "from 1 to 65535"},
      {{"--record", "r.dat", "--trigger", "--interval", "1"}, "takes no --interval"},
      {{"--send", "a.ini", "--count", "3"}, "go with --record"},
      {{"--help", "--json"}, "go with --identify"},
      {{"--identify", "--verbose"}, "unknown argument --verbose"},
      {{"--identify", "--tcp", "::1:5000"}, "write IPv6 as [ADDR]:PORT"},
      {{"--identify", "--tcp", "fe80::1"}, "write IPv6 as [ADDR]:PORT"},
      {{"--identify", "--tcp", "[::1:5000"}, "unmatched bracket"},
      {{"--identify", "--tcp", "::1]:5000"}, "unmatched bracket"},
      {{"--get", "--json"}, "--get needs a value"},
      {{"--identify", "--timeout", "--json"}, "--timeout needs a value"},
      {{"--identify", "--json", "--json"}, "--json is given twice"},
      {{"--identify", "--timeout", "1", "--timeout", "2"}, "--timeout is given twice"},
      {{"--record", "r.dat", "--trigger", "--trigger"}, "--trigger is given twice"},
      {{"--get", "a.ini", "--target", "EEPROM", "--tcp", "[::1]:5000", "--timeout", "0.5", "--json"}, nullptr},
      {{"--record", "r.dat", "--trigger"}, nullptr},
      {{"--record", "r.dat", "--interval", "2", "--count", "0", "--com", "3", "--baud", "115200"}, nullptr},
  };
  for (const Case& c : cases) {
    CommandLineOptions o;
    QString error;
    const bool ok = ParseCommandLine(c.args, &o, &error);
    EXPECT_EQ(ok, c.error == nullptr) << qPrintable(c.args.join(' ')) << ": " << qPrintable(error);
    if (c.error) {
      EXPECT_TRUE(error.contains(QLatin1String(c.error))) << qPrintable(error);
    }
  }
  CommandLineOptions o;
  QString error;
  ASSERT_TRUE(ParseCommandLine({"--get", "a.ini", "--target", "EEPROM", "--tcp", "[::1]:5000", "--timeout", "0.5"}, &o,
                               &error));
  EXPECT_EQ(o.target, 2);
  EXPECT_EQ(o.host, "::1");
  EXPECT_EQ(o.portText, "5000");
  EXPECT_DOUBLE_EQ(o.timeoutS, 0.5);
  ASSERT_TRUE(ParseCommandLine({"--record", "r.dat", "--trigger"}, &o, &error));
  EXPECT_EQ(o.count, 0);
  ASSERT_TRUE(ParseCommandLine({"--identify", "--com", "3", "--baud", "115200"}, &o, &error));
  EXPECT_EQ(o.baudIndex, 4);

  // Only an operation turns the window off; other arguments stay the window's.
  char prog[] = "tavolux-scope", get[] = "--get", platform[] = "-platform", offscreen[] = "offscreen";
  char* withOperation[] = {prog, platform, offscreen, get};
  char* windowOnly[] = {prog, platform, offscreen};
  EXPECT_TRUE(IsCommandLineRequest(4, withOperation));
  EXPECT_FALSE(IsCommandLineRequest(3, windowOnly));
}

// --- the executable ------------------------------------------------------------------------------

struct Result {
  int code = -100;
  QString out, err;
};

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    // The program keeps its settings beside itself: a folder of its own for each test.
    ASSERT_TRUE(QFile::copy(TAVOLUX_BIN_DIR "/tavolux-scope", exe()));
    ASSERT_TRUE(QFile::copy(TAVOLUX_BIN_DIR "/Tavolux3V34.uir", path("Tavolux3V34.uir")));
  }

  QString path(const QString& name) const { return tmp.filePath(name); }
  QString exe() const { return path("tavolux-scope"); }
  QString logPath() const { return path("frames.log"); }
  Frames frames() const { return SimProcess::LoggedFrames(logPath()); }

  void StartSim(const QStringList& extra = {}) {
    const QStringList args = QStringList{"--log", logPath(), "--seed", "1", "--eeprom", path("sensor.eeprom")} + extra;
    if (overPty) {
      const QString link = SimProcess::UniqueLinkPath(tmp.path());
      ASSERT_TRUE(sim.StartPty(link, args)) << qPrintable(sim.Error());
      // COM 1 of this program folder is the simulator's pseudo-terminal.
      Write("SerialPorts.cfg", QFile::encodeName(link) + "\n");
      connection = {"--com", "1", "--baud", "115200"};
    } else {
      ASSERT_TRUE(sim.StartTcp(args)) << qPrintable(sim.Error());
      connection = {"--tcp", QStringLiteral("127.0.0.1:%1").arg(sim.TcpPort())};
    }
  }

  void Write(const QString& name, const QByteArray& bytes) {
    QFile f(path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  QByteArray Read(const QString& name) const {
    QFile f(path(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // No display and no platform: the command line must not need either.
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    return env;
  }

  void Launch(QProcess& proc, const QStringList& args, const QByteArray& input) const {
    proc.setProcessEnvironment(Environment());
    proc.setWorkingDirectory(tmp.path());
    proc.start(exe(), args);
    ASSERT_TRUE(proc.waitForStarted(10000));
    proc.write(input);
    // Hand the password over now: a test that sleeps runs no event loop to do it later.
    if (!input.isEmpty()) proc.waitForBytesWritten(10000);
    proc.closeWriteChannel();
  }

  static Result Collect(QProcess& proc) {
    Result r;
    EXPECT_TRUE(proc.waitForFinished(60000));
    r.code = proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -200;
    r.out = QString::fromUtf8(proc.readAllStandardOutput());
    r.err = QString::fromUtf8(proc.readAllStandardError());
    return r;
  }

  Result Run(const QStringList& args, const QByteArray& input = "5831\n") {
    QProcess proc;
    Launch(proc, args + connection + QStringList{"--timeout", "0.3"}, input);
    return Collect(proc);
  }

  static std::vector<uint16_t> FileWords(const QByteArray& text) {
    std::vector<uint16_t> words;
    for (const QByteArray& line : text.split('\n'))
      if (!line.trimmed().isEmpty()) words.push_back(static_cast<uint16_t>(line.trimmed().toUInt()));
    return words;
  }

  QTemporaryDir tmp;
  SimProcess sim;
  bool overPty = false;
  QStringList connection;
};

// Each SEND frame carries exactly the file's words: parameters 0..14 and 15..29, then rows.
void ExpectSendFramesCarry(const Frames& f, size_t first, const std::vector<uint16_t>& words) {
  ASSERT_EQ(words.size(), 247u);
  ASSERT_GE(f.size(), first + 33);
  for (int k = 0; k < 30; ++k) EXPECT_EQ(f[first + k / 15][3 + k % 15], words[k]) << "word " << k;
  for (int r = 0; r < 31; ++r) {
    EXPECT_EQ(f[first + 2 + r][1], 2);
    EXPECT_EQ(f[first + 2 + r][2], r);
    for (int c = 0; c < 7; ++c) EXPECT_EQ(f[first + 2 + r][3 + c], words[30 + 7 * r + c]) << "row " << r;
  }
}

class CommandLineRoundTrip : public CommandLine, public ::testing::WithParamInterface<bool> {};

// GET into a file, SEND that file, GET again: the file on the wire word for word, and the
// sensor gives back the same bytes.
TEST_P(CommandLineRoundTrip, GetThenSendIsByteExactOnTheWire) {
  overPty = GetParam();
  StartSim();
  const Result got = Run({"--get", "first.ini"});
  ASSERT_EQ(got.code, 0) << qPrintable(got.err);
  EXPECT_EQ(got.out, "got 247 words from RAM into first.ini\n");
  EXPECT_TRUE(got.err.isEmpty()) << qPrintable(got.err);
  const QByteArray first = Read("first.ini");
  const std::vector<uint16_t> words = FileWords(first);
  ASSERT_EQ(words.size(), 247u);
  EXPECT_EQ(words[0], 800);  // the simulator's factory POWER
  Frames f = frames();
  ASSERT_EQ(f.size(), 35u);  // stop triggered sending, identify, 2 parameter and 31 row reads
  EXPECT_EQ(f[0][1], 50);
  EXPECT_EQ(f[1][1], 7);
  EXPECT_EQ(f[2][1], 3);
  EXPECT_EQ(f[34][1], 4);

  const Result sent = Run({"--send", "first.ini"});
  ASSERT_EQ(sent.code, 0) << qPrintable(sent.err);
  EXPECT_EQ(sent.out, "sent 247 words from first.ini to RAM\n");
  f = frames();
  ASSERT_EQ(f.size(), 35u + 35u);  // no EEPROM store
  EXPECT_EQ(f[35][1], 50);
  EXPECT_EQ(f[36][1], 7);
  ExpectSendFramesCarry(f, 37, words);

  const Result again = Run({"--get", "second.ini", "--json"});
  ASSERT_EQ(again.code, 0) << qPrintable(again.err);
  EXPECT_EQ(Read("second.ini"), first);
  const QJsonObject json = QJsonDocument::fromJson(again.out.toUtf8()).object();
  EXPECT_EQ(json["ok"].toBool(), true);
  EXPECT_EQ(json["operation"].toString(), "get");
  EXPECT_EQ(json["target"].toString(), "ram");
  EXPECT_EQ(json["words"].toInt(), 247);
  EXPECT_EQ(json["exit"].toInt(), 0);
  EXPECT_TRUE(json["identification"].toString().startsWith("TAVOLUX3 SIM V3.4")) << qPrintable(again.out);
}

INSTANTIATE_TEST_SUITE_P(OverTcpAndPty, CommandLineRoundTrip, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Pty" : "Tcp"; });

// SEND to EEPROM ends with the store command; a restarted sensor gives the file back from EEPROM.
TEST_F(CommandLine, EepromTargetStoresAndReadsBack) {
  StartSim();
  ASSERT_EQ(Run({"--get", "p.ini"}).code, 0);
  std::vector<uint16_t> words = FileWords(Read("p.ini"));
  ASSERT_EQ(words.size(), 247u);
  words[20] = 77;              // a sensor word no panel shows
  words[30 + 7 * 9 + 1] = 1234;  // Value2 of teach row 9
  QByteArray text;
  for (uint16_t w : words) text += QByteArray::number(w).rightJustified(10, ' ') + "\r\n";
  Write("changed.ini", text);

  const size_t before = frames().size();
  const Result sent = Run({"--send", "changed.ini", "--target", "eeprom"});
  ASSERT_EQ(sent.code, 0) << qPrintable(sent.err);
  EXPECT_EQ(sent.out, "sent 247 words from changed.ini to EEPROM\n");
  const Frames f = frames();
  ASSERT_EQ(f.size(), before + 2 + 34);
  ExpectSendFramesCarry(f, before + 2, words);
  EXPECT_EQ(f.back()[1], 6);

  sim.Stop();
  StartSim();  // the log starts anew; RAM comes from the EEPROM file
  const Result got = Run({"--get", "back.ini", "--target", "EEPROM"});
  ASSERT_EQ(got.code, 0) << qPrintable(got.err);
  EXPECT_EQ(got.out, "got 247 words from EEPROM into back.ini\n");
  EXPECT_EQ(FileWords(Read("back.ini")), words);
  ASSERT_GE(frames().size(), 3u);
  EXPECT_EQ(frames()[2][1], 8);  // load EEPROM into RAM first
}

// Nothing reaches the sensor for a damaged file or a wrong password; for a damaged file not even
// a connection is made.
TEST_F(CommandLine, DamagedFileOrWrongPasswordSendsNothing) {
  StartSim();
  QByteArray shortFile;
  for (int i = 0; i < 100; ++i) shortFile += "         1\n";
  Write("short.ini", shortFile);
  Write("good.ini", QByteArray("         0\n").repeated(247));
  // Line 37 of pwprt.zip that is no password record locks everyone out, with its own text.
  QStringList damaged = BuildPasswordFileLines(MakePasswordRecord("granite-2"), 7);
  damaged[36] = "not a record";
  struct Case {
    const char* what;
    QStringList args;
    QByteArray input;
    bool damagePasswordFile;
    int code;
    const char* error;
  };
  const Case cases[] = {
      {"short file", {"--send", "short.ini"}, "5831\n", false, 3, "The parameter file was not loaded:"},
      {"missing file", {"--send", "none.ini"}, "5831\n", false, 3, "The parameter file was not loaded:"},
      {"wrong password", {"--send", "good.ini"}, "1234\n", false, 4, "Wrong password. Please try again."},
      {"no password", {"--identify"}, "", false, 4, "Wrong password. Please try again."},
      {"too long", {"--identify"}, "5831" + QByteArray(17, '5') + "\n", false, 4, "Wrong password."},
      {"damaged password file", {"--identify"}, "5831\n", true, 4, "is damaged: its line 37 holds no password record"},
  };
  for (const Case& c : cases) {
    if (c.damagePasswordFile) Write("pwprt.zip", damaged.join("\n").toLatin1() + "\n");
    QElapsedTimer clock;
    clock.start();
    const Result r = Run(c.args, c.input);
    // A wrong guess costs its fixed delay; a refused file does not.
    if (c.code == 4) {
      EXPECT_GE(clock.elapsed(), 1900) << c.what;
    }
    EXPECT_EQ(r.code, c.code) << c.what << ": " << qPrintable(r.err);
    EXPECT_TRUE(r.out.isEmpty()) << c.what;
    EXPECT_TRUE(r.err.startsWith("tavolux-scope: ")) << c.what << ": " << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains(QLatin1String(c.error))) << c.what << ": " << qPrintable(r.err);
    EXPECT_EQ(r.err.count('\n'), 1) << c.what << ": " << qPrintable(r.err);
    EXPECT_TRUE(frames().empty()) << c.what;
  }
}

// A wrong password tells nothing before its pause has passed: no output, no exit, and the
// connection to the sensor stays open, so a loop that watches any of them learns nothing sooner.
TEST_F(CommandLine, AWrongPasswordIsToldOnlyAfterThePause) {
  constexpr qint64 kPauseMs = 2000;
  QTcpServer sensor;  // a sensor that never answers: nothing should be asked of it anyway
  ASSERT_TRUE(sensor.listen(QHostAddress::LocalHost, 0));
  QElapsedTimer clock;
  qint64 connectedAt = -1, closedAt = -1, firstOutputAt = -1, finishedAt = -1;
  QByteArray received;
  QObject::connect(&sensor, &QTcpServer::newConnection, [&] {
    QTcpSocket* s = sensor.nextPendingConnection();
    connectedAt = clock.elapsed();
    QObject::connect(s, &QTcpSocket::readyRead, [&, s] { received += s->readAll(); });
    QObject::connect(s, &QTcpSocket::disconnected, [&] { closedAt = clock.elapsed(); });
  });
  QProcess proc;
  proc.setProcessEnvironment(Environment());
  proc.setWorkingDirectory(tmp.path());
  const auto noteOutput = [&] {
    if (firstOutputAt < 0) firstOutputAt = clock.elapsed();
  };
  QObject::connect(&proc, &QProcess::readyReadStandardOutput, noteOutput);
  QObject::connect(&proc, &QProcess::readyReadStandardError, noteOutput);
  QObject::connect(&proc, &QProcess::finished, [&] { finishedAt = clock.elapsed(); });
  proc.start(exe(), {"--identify", "--tcp", QStringLiteral("127.0.0.1:%1").arg(sensor.serverPort()), "--timeout", "5"});
  ASSERT_TRUE(proc.waitForStarted(10000));
  clock.start();
  proc.write("1234\n");
  proc.closeWriteChannel();
  // Wait on the event loop, so the times are those of the events themselves.
  QEventLoop loop;
  QObject::connect(&proc, &QProcess::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  loop.exec();
  QTimer::singleShot(200, &loop, &QEventLoop::quit);  // the close reaches the sensor a moment later
  if (closedAt < 0) loop.exec();
  ASSERT_GE(finishedAt, 0);
  EXPECT_EQ(proc.exitCode(), 4) << proc.readAllStandardError().constData();
  ASSERT_GE(connectedAt, 0) << "the connection is made while the password is checked";
  EXPECT_TRUE(received.isEmpty()) << "nothing is sent for a wrong password";
  EXPECT_GE(closedAt, kPauseMs) << "the connection was closed before the pause had passed";
  EXPECT_GE(firstOutputAt, kPauseMs) << "the first output came before the pause had passed";
  EXPECT_GE(finishedAt, kPauseMs);
}

// A Passwords.cfg without a valid access key: the shipped password applies, as in the window,
// and the window's ATTENTION! text comes first on standard error, on one line.
TEST_F(CommandLine, DamagedPasswordSettingsAreNamedOnStandardError) {
  StartSim();
  const QByteArray badKey = "access_default = not-a-record\n";
  for (const QByteArray& settings : {QByteArray("calibration = x\n"), badKey}) {
    Write("Passwords.cfg", settings);
    const Result ok = Run({"--identify"});
    ASSERT_EQ(ok.code, 0) << qPrintable(ok.err);
    EXPECT_TRUE(ok.out.startsWith("TAVOLUX3 SIM V3.4")) << qPrintable(ok.out);
    EXPECT_EQ(ok.err.count('\n'), 1) << qPrintable(ok.err);
    EXPECT_TRUE(ok.err.startsWith("tavolux-scope: ")) << qPrintable(ok.err);
    EXPECT_TRUE(ok.err.contains(settings == badKey ? "holds no valid Argon2id record" : "\"access_default\" is missing"))
        << qPrintable(ok.err);
    EXPECT_TRUE(ok.err.contains("The shipped access password stays in force.")) << qPrintable(ok.err);
  }
  // The warning comes before a refusal too.
  const Result wrong = Run({"--identify"}, "1234\n");
  EXPECT_EQ(wrong.code, 4);
  EXPECT_EQ(wrong.err.count('\n'), 2) << qPrintable(wrong.err);
  EXPECT_TRUE(wrong.err.section('\n', 1).contains("Wrong password.")) << qPrintable(wrong.err);
}

// A SEND that loses its answer half-way names the frame, exits 2 and stores nothing; a missing
// sensor is a link failure too; a FILE that cannot be written after a good GET is a file failure.
TEST_F(CommandLine, FailuresNameTheFrameThePortOrTheFile) {
  StartSim({"--fault", "noanswer:7"});  // frames: 50, 7, params 1, params 2, rows 0, 1, 2
  Write("p.ini", QByteArray("         0\n").repeated(247));
  const Result sent = Run({"--send", "p.ini", "--target", "eeprom"});
  EXPECT_EQ(sent.code, 2);
  EXPECT_EQ(sent.err, "tavolux-scope: TIMEOUT (frame 5 of 34, command 2, teach row 2: no answer)\n");
  EXPECT_EQ(frames().size(), 7u);  // nothing after the lost frame, no store
  EXPECT_EQ(frames().back()[1], 2);

  const Result json = Run({"--identify", "--json"});
  ASSERT_EQ(json.code, 0) << qPrintable(json.err);
  const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
  EXPECT_EQ(o["operation"].toString(), "identify");
  EXPECT_TRUE(o["identification"].toString().startsWith("TAVOLUX3 SIM V3.4")) << qPrintable(json.out);

  // The folder of FILE does not exist: the GET itself runs, the save is what fails.
  const Result unwritable = Run({"--get", "missing/p.ini"});
  EXPECT_EQ(unwritable.code, 3) << qPrintable(unwritable.err);
  EXPECT_TRUE(unwritable.err.contains("The parameter file could not be saved")) << qPrintable(unwritable.err);

  const QString server = QStringLiteral("(127.0.0.1:%1)").arg(sim.TcpPort());
  sim.Stop();
  const Result gone = Run({"--identify", "--json"});
  EXPECT_EQ(gone.code, 2);
  const QJsonObject g = QJsonDocument::fromJson(gone.out.toUtf8()).object();
  EXPECT_FALSE(g["ok"].toBool());
  EXPECT_EQ(g["exit"].toInt(), 2);
  EXPECT_TRUE(g["error"].toString().endsWith(server)) << qPrintable(gone.out);
  EXPECT_TRUE(gone.err.isEmpty());
}

// Recording: the recorder's header and lines; a count ends it, SIGTERM ends it cleanly with
// the file whole and triggered sending switched off.
TEST_F(CommandLine, RecordingEndsByCountOrSignalWithTheFileWhole) {
  StartSim({"--target", "white", "--noise", "0", "--trigger-ms", "50"});
  enum class End { Count, Signal, SensorGone };
  struct Case {
    const char* what;
    QStringList args;
    End end;
  };
  // The sensor going away last: the simulator is started anew after it.
  const Case cases[] = {
      {"count", {"--interval", "1", "--count", "2"}, End::Count},
      {"until stopped", {"--interval", "1", "--count", "0"}, End::Signal},
      {"triggered", {"--trigger"}, End::Signal},
      {"triggered, sensor gone", {"--trigger"}, End::SensorGone},
  };
  int n = 0;
  for (const Case& c : cases) {
    const QString file = QStringLiteral("rec%1.dat").arg(++n);
    QProcess proc;
    Launch(proc, QStringList{"--record", file} + c.args + connection, "5831\n");
    if (c.end != End::Count) {
      // Wait for two record lines, then stop the way a service manager does, or take the sensor away.
      for (int i = 0; i < 1200 && Read(file).count("\r\n") < 3; ++i) QThread::msleep(50);
      ASSERT_GE(Read(file).count("\r\n"), 3) << c.what << ": no record lines";
      if (c.end == End::Signal)
        ::kill(static_cast<pid_t>(proc.processId()), SIGTERM);
      else
        sim.Stop();
    }
    const Result r = Collect(proc);
    ASSERT_EQ(r.code, c.end == End::SensorGone ? 2 : 0) << c.what << ": " << qPrintable(r.err);
    const QList<QByteArray> lines = Read(file).split('\n');
    ASSERT_GE(lines.size(), 3) << c.what;
    EXPECT_TRUE(lines.last().isEmpty()) << c.what << ": the file ends with a whole line";
    EXPECT_EQ(lines[0], "DATE\tTIME\tRED\tGREEN\tBLUE\tX s\tY i\tINT M\tCOLOR\tdelta C\tTEMP\t\r");
    const int records = static_cast<int>(lines.size()) - 2;
    for (int i = 1; i <= records; ++i) {
      EXPECT_EQ(lines[i].count('\t'), 10) << c.what << ", line " << i;
      EXPECT_TRUE(lines[i].endsWith('\r')) << c.what << ", line " << i;
    }
    if (c.end == End::SensorGone) {
      EXPECT_TRUE(r.out.isEmpty()) << c.what;
      EXPECT_EQ(r.err, QStringLiteral("tavolux-scope: the connection to the sensor was lost after %1 lines\n").arg(records))
          << c.what;
      StartSim({"--target", "white", "--noise", "0", "--trigger-ms", "50"});
      continue;
    }
    EXPECT_EQ(r.out, QStringLiteral("recorded %1 lines into %2\n").arg(records).arg(file)) << c.what;
    if (c.end == End::Count) {
      EXPECT_EQ(records, 2);
    }
    if (QString(c.what) == "triggered") {
      const Frames f = frames();
      ASSERT_FALSE(f.empty());
      EXPECT_EQ(f.back()[1], 50);
      EXPECT_EQ(f.back()[2], 0);  // triggered sending switched off on the way out
    }
  }
  // An existing file is appended to, without a second header.
  const QByteArray before = Read("rec1.dat");
  QProcess more;
  Launch(more, QStringList{"--record", "rec1.dat", "--interval", "1", "--count", "1"} + connection, "5831\n");
  ASSERT_EQ(Collect(more).code, 0);
  const QByteArray after = Read("rec1.dat");
  EXPECT_TRUE(after.startsWith(before));
  EXPECT_EQ(after.count("DATE\t"), 1);
  EXPECT_EQ(after.count("\r\n"), before.count("\r\n") + 1);
}

// A link that another user plants in a sticky folder everyone may write (/tmp) is followed only
// where the kernel's own rule would follow it: never for a victim's --get or --record, which
// refuse with exit 3, name the file and leave everything as it was. A link of the user's own is
// still followed.
TEST_F(CommandLine, NoWriteThroughAnotherUsersLinkInAStickyFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting a link of another user needs root";
  StartSim({"--target", "white", "--noise", "0"});
  const QString shared = path("shared");
  ASSERT_TRUE(QDir().mkdir(shared));
  ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
  ASSERT_TRUE(QDir().mkdir(path("victim-folder")));
  constexpr uid_t kOther = 65534;  // nobody
  struct Case {
    const char* what;
    QStringList args;  // FILE inside the shared folder
    const char* link;  // the planted link, relative to the shared folder
    const char* target;
    uid_t owner;
    int code;
  };
  const Case cases[] = {
      {"--get over the victim's file", {"--get", "shared/p.ini"}, "p.ini", "victim.ini", kOther, 3},
      {"--record over the victim's file",
       {"--record", "shared/r.dat", "--interval", "1", "--count", "1"},
       "r.dat",
       "victim.ini",
       kOther,
       3},
      {"--record creating a file for the victim",
       {"--record", "shared/new.dat", "--interval", "1", "--count", "1"},
       "new.dat",
       "created.dat",
       kOther,
       3},
      {"--get through a linked folder",
       {"--get", "shared/dir/p.ini"},
       "dir",
       "victim-folder",
       kOther,
       3},
      {"--get over the user's own link",
       {"--get", "shared/own.ini"},
       "own.ini",
       "own-target.ini",
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The victim's files as they were, whatever an earlier case did to them.
    Write("victim.ini", "precious\n");
    QFile::remove(path("created.dat"));
    QDir(path("victim-folder")).removeRecursively();
    ASSERT_TRUE(QDir().mkdir(path("victim-folder")));
    const QString link = shared + "/" + c.link;
    ASSERT_TRUE(QFile::link(path(c.target), link));
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), c.owner, c.owner), 0);
    const QStringList before =
        QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    const Result r = Run(c.args);
    EXPECT_EQ(r.code, c.code) << qPrintable(r.err);
    EXPECT_EQ(Read("victim.ini"), "precious\n");
    EXPECT_TRUE(QDir(path("victim-folder")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path("created.dat")));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    if (c.code == 0) {
      EXPECT_EQ(FileWords(Read(c.target)).size(), 247u);
      continue;
    }
    EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
    EXPECT_TRUE(r.err.contains(QFileInfo(path(c.args[1])).absoluteFilePath())) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("link")) << qPrintable(r.err);
    EXPECT_EQ(r.err.count('\n'), 1) << qPrintable(r.err);
    // Nothing new beside the victim's files, not even a temporary file of a save.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              before);
    EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(),
              static_cast<int>(&c - cases) + 1);
  }
}

}  // namespace

namespace {

// The edges of the command line: what a script gets when it asks for something that cannot be
// done whole. Each row says what must happen and that nothing reached the sensor where that is
// the point.
TEST_F(CommandLine, EveryEdgeFailsLoudlyAndSendsNothingItShouldNot) {
  StartSim();
  ASSERT_EQ(Run({"--get", "good.ini"}).code, 0);
  QList<QByteArray> lines = Read("good.ini").split('\n');
  lines[3] = "         9";  // EVALMODE: the panel lists 0 to 3
  Write("evalmode.ini", lines.join('\n'));
  ASSERT_TRUE(QDir(tmp.path()).mkdir("folder.dat"));
  Write("notes.dat", "shopping list\r\n");
  const size_t framesBefore = frames().size();

  struct Case {
    const char* what;
    QStringList args;
    bool withConnection;
    int code;
    const char* error;  // in standard error
    bool nothingSent;
  };
  const Case cases[] = {
      {"a value the panels would not send", {"--send", "evalmode.ini"}, true, 3,
       "line 4: EVALMODE 9 is not one of 0, 1, 2, 3", true},
      {"record into a folder", {"--record", "folder.dat", "--interval", "1", "--count", "1"}, true, 3,
       "is a folder, not a record file", true},
      {"record into a file that is no record file", {"--record", "notes.dat", "--interval", "1", "--count", "1"},
       true, 3, "is not a record file", true},
      {"connection option alone", {"--tcp", "127.0.0.1:1"}, false, 1, "no operation given", true},
      {"--timeout alone", {"--timeout", "1"}, false, 1, "no operation given", true},
      {"--publish taking an option", {"--publish", "--identify"}, false, 1, "--publish wants HOST[:PORT]", true},
  };
  for (const Case& c : cases) {
    const size_t before = frames().size();
    QProcess proc;
    Launch(proc, c.withConnection ? c.args + connection + QStringList{"--timeout", "0.3"} : c.args, "5831\n");
    const Result r = Collect(proc);
    EXPECT_EQ(r.code, c.code) << c.what << ": " << qPrintable(r.err);
    EXPECT_TRUE(r.out.isEmpty()) << c.what << ": " << qPrintable(r.out);
    EXPECT_TRUE(r.err.contains(QLatin1String(c.error))) << c.what << ": " << qPrintable(r.err);
    EXPECT_EQ(r.err.count('\n'), 1) << c.what << ": " << qPrintable(r.err);
    if (c.nothingSent) EXPECT_EQ(frames().size(), before) << c.what;
  }
  EXPECT_EQ(Read("notes.dat"), "shopping list\r\n");
  EXPECT_GE(frames().size(), framesBefore);

  // A script that asked for JSON gets its usage error as JSON too.
  {
    QProcess proc;
    Launch(proc, {"--json"}, "");
    const Result r = Collect(proc);
    EXPECT_EQ(r.code, 1);
    const QJsonObject o = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(o["ok"].toBool(true), false) << qPrintable(r.out);
    EXPECT_EQ(o["exit"].toInt(), 1);
    EXPECT_TRUE(o["error"].toString().contains("no operation given")) << qPrintable(r.out);
  }

  // A result nobody can read is no success.
  {
    QProcess proc;
    proc.setStandardOutputFile("/dev/full");
    Launch(proc, QStringList{"--identify"} + connection, "5831\n");
    const Result r = Collect(proc);
    EXPECT_EQ(r.code, 1) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("could not be written to standard output")) << qPrintable(r.err);
  }

  // --help and --password-record heard by nobody are no success either.
  for (const QStringList& args : {QStringList{"--help"}, QStringList{"--password-record"}}) {
    QProcess proc;
    proc.setStandardOutputFile("/dev/full");
    Launch(proc, args, "granite-2\n");
    const Result r = Collect(proc);
    EXPECT_EQ(r.code, 1) << qPrintable(args.join(' ')) << ": " << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("could not be written to standard output")) << qPrintable(r.err);
  }

  // One line is "1 line"; a line break in a file name is shown escaped and the file is that name.
  const Result one = Run({"--record", "one.dat", "--interval", "1", "--count", "1"});
  EXPECT_EQ(one.code, 0) << qPrintable(one.err);
  EXPECT_EQ(one.out, "recorded 1 line into one.dat\n");
  const Result odd = Run({"--get", "two\nlines.ini"});
  EXPECT_EQ(odd.code, 0) << qPrintable(odd.err);
  EXPECT_EQ(odd.out, "got 247 words from RAM into two\\nlines.ini\n");
  EXPECT_EQ(Read("two\nlines.ini"), Read("good.ini"));

  // A name that is no UTF-8 would be written under other bytes: refused, and nothing is made.
  QProcess shell;
  shell.setProcessEnvironment(Environment());
  shell.setWorkingDirectory(tmp.path());
  shell.start("/bin/sh", {"-c", QStringLiteral("printf '5831\\n' | ./tavolux-scope --get \"$(printf 'caf\\351.ini')\" "
                                               "--tcp 127.0.0.1:%1").arg(sim.TcpPort())});
  const Result latin = Collect(shell);
  EXPECT_EQ(latin.code, 1) << qPrintable(latin.err);
  EXPECT_TRUE(latin.err.contains("is not valid UTF-8")) << qPrintable(latin.err);
  EXPECT_EQ(QDir(tmp.path()).entryList({"caf*"}).size(), 0);

  // A flood on standard input is no password, and the read of it is bounded.
  QElapsedTimer clock;
  clock.start();
  const Result flood = Run({"--identify"}, QByteArray(4 << 20, 'x'));
  EXPECT_EQ(flood.code, 4) << qPrintable(flood.err);
  EXPECT_LT(clock.elapsed(), 10000);
}

// Signals: while connecting the wait ends at once; a recording cut short of its --count says so.
TEST_F(CommandLine, SignalsEndTheWaitOrSayTheCountWasNotReached) {
  StartSim({"--fault", "noanswer:2", "--target", "white", "--noise", "0"});  // no identification answer
  {
    QProcess proc;
    Launch(proc, QStringList{"--identify"} + connection + QStringList{"--timeout", "30"}, "5831\n");
    QThread::msleep(1500);
    QElapsedTimer clock;
    clock.start();
    ::kill(static_cast<pid_t>(proc.processId()), SIGTERM);
    const Result r = Collect(proc);
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_EQ(r.code, 2) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("stopped while connecting")) << qPrintable(r.err);
  }
  sim.Stop();
  StartSim({"--target", "white", "--noise", "0"});
  QProcess proc;
  Launch(proc, QStringList{"--record", "cut.dat", "--interval", "1", "--count", "5"} + connection, "5831\n");
  for (int i = 0; i < 200 && Read("cut.dat").count("\r\n") < 2; ++i) QThread::msleep(50);
  ASSERT_EQ(Read("cut.dat").count("\r\n"), 2);
  ::kill(static_cast<pid_t>(proc.processId()), SIGTERM);
  const Result r = Collect(proc);
  EXPECT_EQ(r.code, 5) << qPrintable(r.err);
  EXPECT_EQ(r.err, "tavolux-scope: stopped by a signal after 1 line of 5 into cut.dat\n");
  EXPECT_TRUE(Read("cut.dat").endsWith("\r\n"));
}

}  // namespace

namespace {

// A recording exits 0 only when nothing was lost: a garbage answer is no measurement, a frame
// damaged on the line is no line, and the result says how many of each.
TEST_F(CommandLine, RecordingExitsZeroOnlyWhenNothingWasLost) {
  StartSim({"--fault", "garbage:3", "--target", "white", "--noise", "0"});  // the first live answer
  const Result garbage = Run({"--record", "g.dat", "--interval", "1", "--count", "2", "--json"});
  EXPECT_EQ(garbage.code, 2) << qPrintable(garbage.out);
  const QJsonObject g = QJsonDocument::fromJson(garbage.out.toUtf8()).object();
  EXPECT_EQ(g["lines"].toInt(), 1);
  EXPECT_EQ(g["answers_unmarked"].toInt(), 1);
  EXPECT_TRUE(g["error"].toString().contains("1 of the sensor's answers had no answer mark")) << qPrintable(garbage.out);
  EXPECT_EQ(Read("g.dat").count("\r\n"), 2);  // the header and the one measured line

  sim.Stop();
  StartSim({"--fault", "lostbyte:4", "--target", "white", "--noise", "0", "--trigger-ms", "40"});
  const Result damaged = Run({"--record", "t.dat", "--trigger", "--count", "6", "--json"});
  EXPECT_EQ(damaged.code, 2) << qPrintable(damaged.out);
  const QJsonObject d = QJsonDocument::fromJson(damaged.out.toUtf8()).object();
  EXPECT_EQ(d["lines"].toInt(), 6);
  EXPECT_GE(d["frames_damaged"].toInt(), 1) << qPrintable(damaged.out);
  EXPECT_TRUE(d["error"].toString().contains("frames were lost on the line")) << qPrintable(damaged.out);
}

}  // namespace

namespace {

struct NodeKind {
  mode_t type = 0;
  dev_t rdev = 0;
  bool operator==(const NodeKind& o) const { return type == o.type && rdev == o.rdev; }
};

NodeKind KindOf(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return {static_cast<mode_t>(st.st_mode & S_IFMT), st.st_rdev};
}

// A FIFO, a device, a folder or a link to a device given as the file is refused before the sensor
// hears a word, naming it, and left as it was; a FIFO is never waited on. The machine's /dev/full
// and /dev/null are tried only after private twins of them came through, so a fault here
// cannot replace them.
TEST_F(CommandLine, AFifoADeviceOrAFolderIsRefusedAtOnceNamingIt) {
  StartSim();
  const bool root = ::geteuid() == 0;
  // Each case has a node of its own, so no case sees what an earlier one left.
  const auto fifo = [&](const QString& name) {
    EXPECT_EQ(::mkfifo(QFile::encodeName(path(name)).constData(), 0600), 0);
    return name;
  };
  const auto device = [&](const QString& name, int minor) {
    EXPECT_EQ(::mknod(QFile::encodeName(path(name)).constData(), S_IFCHR | 0666, makedev(1, minor)), 0);
    return name;
  };
  struct Case {
    QStringList args;
    QString file;  // as the message names it
  };
  const auto record = [](const QString& name) { return QStringList{"--record", name, "--interval", "1", "--count", "1"}; };
  std::vector<Case> cases = {
      {{"--get", fifo("get-pipe.ini")}, "get-pipe.ini"},
      {{"--send", fifo("send-pipe.ini")}, "send-pipe.ini"},
      {record(fifo("pipe.dat")), "pipe.dat"},
  };
  ASSERT_TRUE(QDir(tmp.path()).mkdir("folder.ini"));
  cases.push_back({{"--get", "folder.ini"}, "folder.ini"});
  if (root) {
    cases.push_back({{"--get", device("full", 7)}, "full"});
    cases.push_back({{"--get", device("null", 3)}, "null"});
    cases.push_back({{"--send", device("send-null", 3)}, "send-null"});
    cases.push_back({record(device("record-null", 3)), "record-null"});
    ASSERT_TRUE(QDir(tmp.path()).mkdir("private"));
    ASSERT_EQ(::symlink(QFile::encodeName(path(device("linked-null", 3))).constData(),
                        QFile::encodeName(path("private/p.ini")).constData()),
              0);
    cases.push_back({{"--get", "private/p.ini"}, "private/p.ini"});
  }
  const auto run = [&](const Case& c) {
    const QString node = c.file == "private/p.ini" ? QStringLiteral("linked-null") : c.file;
    const NodeKind before = KindOf(path(node));
    const size_t sent = frames().size();
    QProcess proc;
    Launch(proc, c.args + connection + QStringList{"--timeout", "0.3"}, "5831\n");
    // Refused at once: a run that waits on the FIFO fails here instead of hanging the suite.
    if (!proc.waitForFinished(15000)) {
      proc.kill();
      proc.waitForFinished(5000);
      ADD_FAILURE() << qPrintable(c.args.join(' ')) << " still runs after 15 s";
      return false;
    }
    const QString err = QString::fromUtf8(proc.readAllStandardError());
    EXPECT_EQ(proc.exitCode(), 3) << qPrintable(c.args.join(' ')) << ": " << qPrintable(err);
    EXPECT_TRUE(err.contains(c.file) && err.contains("not a regular file")) << qPrintable(c.args.join(' ')) << ": " << qPrintable(err);
    EXPECT_EQ(frames().size(), sent) << qPrintable(c.args.join(' ')) << ": the sensor was asked";
    const bool untouched = KindOf(path(node)) == before;
    EXPECT_TRUE(untouched) << qPrintable(c.args.join(' ')) << ": " << qPrintable(node) << " was replaced";
    return untouched && proc.exitCode() == 3;
  };
  bool twinsSurvived = root;
  for (const Case& c : cases) twinsSurvived = run(c) && twinsSurvived;
  if (!root) return;
  ASSERT_TRUE(twinsSurvived) << "the machine's own devices are not tried";
  for (const char* device : {"/dev/full", "/dev/null"}) {
    const NodeKind before = KindOf(device);
    ASSERT_EQ(before.type, S_IFCHR);
    QProcess proc;
    Launch(proc, QStringList{"--get", device} + connection + QStringList{"--timeout", "0.3"}, "5831\n");
    const Result r = Collect(proc);
    EXPECT_EQ(r.code, 3) << device << ": " << qPrintable(r.err);
    EXPECT_EQ(r.err, QStringLiteral("tavolux-scope: %1 is not a regular file; refused; nothing was sent\n").arg(device));
    EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
    EXPECT_TRUE(KindOf(device) == before) << device << " was replaced";
  }
}

}  // namespace
