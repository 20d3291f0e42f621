// What the service shows and leaves on the machine: its log lines, the modes of the files it
// makes, and a file name it cannot take.
#include <QDirIterator>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "serve/serve_fixture.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

// Bytes a terminal would act on: every C0 control but the line end, DEL, and C1 in UTF-8.
QString ControlsIn(const QByteArray& log) {
  QString found;
  for (qsizetype i = 0; i < log.size(); ++i) {
    const auto b = static_cast<unsigned char>(log[i]);
    const bool c1 = b == 0xc2 && i + 1 < log.size() && static_cast<unsigned char>(log[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(log[i + 1]) <= 0x9f;
    if ((b < 0x20 && b != '\n') || b == 0x7f || c1) found += QStringLiteral(" 0x%1@%2").arg(b, 2, 16, QLatin1Char('0')).arg(i);
  }
  return found;
}

// A sensor's identification and a key of the service's file reach the log with their control
// characters escaped, so neither can steer the terminal that shows the log; a line break is still
// a blank.
TEST_F(ServeTest, LogLinesEscapeControlCharacters) {
  const QString cfg = WriteConfig("bro\x1b[2Jker\x07 = 127.0.0.1:1\n");
  ServiceProcess bad;
  ASSERT_TRUE(bad.Start(cfg));
  ASSERT_TRUE(bad.Exited(10000));
  EXPECT_EQ(bad.proc.exitCode(), 3);
  const QByteArray badLog = bad.Log().toUtf8();
  EXPECT_TRUE(badLog.contains("unknown key \"bro\\x1b[2Jker\\x07\"")) << badLog.constData();
  EXPECT_TRUE(ControlsIn(badLog).isEmpty()) << qPrintable(ControlsIn(badLog));

  StartBroker();
  SimProcess a;
  ASSERT_TRUE(a.StartTcp({"--ident", QString::fromUtf8("EVIL\x1b]0;owned\x07 \xc2\x9b" "1m\x7f SEN\rSOR")}))
      << qPrintable(a.Error());
  ServiceProcess svc;
  ASSERT_TRUE(svc.Start(WriteConfig(Head() + TcpSection("a", a.TcpPort()))));
  ASSERT_TRUE(svc.WaitLog("a: connected to", 10000)) << qPrintable(svc.Log());
  svc.Signal(SIGTERM);
  ASSERT_TRUE(svc.Exited(5000));
  const QByteArray log = svc.Log().toUtf8();
  // The sensor's text is Latin-1: the UTF-8 bytes of U+009B arrive as U+00C2 and the C1 control.
  EXPECT_TRUE(log.contains(": EVIL\\x1b]0;owned\\x07 \xc3\x82\\x9b1m\\x7f SEN SOR")) << log.constData();
  EXPECT_TRUE(ControlsIn(log).isEmpty()) << qPrintable(ControlsIn(log));
}

// Run by hand under a umask of 022, the service still makes its state folder, its record files
// and its record positions for its user and group alone, as the unit's UMask=0027 does.
TEST_F(ServeTest, FilesTheServiceMakesAreNotReadableByOthers) {
  StartBroker();
  SimProcess a;
  ASSERT_TRUE(a.StartTcp()) << qPrintable(a.Error());
  MqttSubscriber sub;
  ASSERT_TRUE(sub.Start(broker.Port(), "plant/t/a/record")) << qPrintable(sub.Error());
  ServiceProcess svc;
  svc.proc.setChildProcessModifier([] { ::umask(022); });
  ASSERT_TRUE(svc.Start(
      WriteConfig(Head() + TcpSection("a", a.TcpPort(), "record = a-%Y-%m-%d.dat\ninterval = 0.05\nlive = off\n"))));
  ASSERT_TRUE(WaitUntil([&] { return sub.Messages().size() >= 5; }, 10000)) << qPrintable(svc.Log());
  svc.Signal(SIGTERM);
  ASSERT_TRUE(svc.Exited(5000));
  EXPECT_EQ(svc.proc.exitCode(), 0) << qPrintable(svc.Log());

  QStringList made{state()};
  for (QDirIterator it(state(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
       it.hasNext();)
    made << it.next();
  EXPECT_TRUE(made.contains(TodaysFile("a"))) << qPrintable(made.join(' '));
  EXPECT_GE(made.size(), 3) << "the folder, the record file and its position: " << qPrintable(made.join(' '));
  for (const QString& path : made) {
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << qPrintable(path);
    EXPECT_EQ(st.st_mode & 07, 0u) << qPrintable(path) << " has mode " << std::oct << (st.st_mode & 07777);
  }
}

// A file name that is no UTF-8 would be read under other bytes: refused as the command line
// refuses it, with the usage exit code, though the file is there.
TEST_F(ServeTest, AFileNameThatIsNoUtf8IsRefused) {
  const QByteArray name = QFile::encodeName(dir()) + "/caf\xe9.cfg";
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  const QByteArray text = "broker = 127.0.0.1:1\nstate = " + QFile::encodeName(state()) + "\n";
  ASSERT_EQ(::write(fd, text.constData(), static_cast<size_t>(text.size())), text.size());
  ::close(fd);
  QProcess shell;
  shell.setWorkingDirectory(dir());
  shell.start("/bin/sh", {"-c", "exec \"$0\" --serve \"$(printf 'caf\\351.cfg')\"", TAVOLUX_BIN_DIR "/tavolux-scope"});
  ASSERT_TRUE(shell.waitForFinished(10000));
  const QString err = QString::fromUtf8(shell.readAllStandardError());
  EXPECT_EQ(shell.exitCode(), 1) << qPrintable(err);
  EXPECT_TRUE(err.contains("is not valid UTF-8")) << qPrintable(err);
  EXPECT_EQ(err.count('\n'), 1) << qPrintable(err);
  ::unlink(name.constData());  // a name QTemporaryDir could not remove
}

}  // namespace
