/*
 * Launches the simulator and learns from its standard output where it can be reached. Start clears
 * the results of the previous run, then reads announce lines until each requested front has
 * reported; the TCP and pseudo-terminal shorthands only build its argument list. The frame log is
 * read separately, from a file, and needs no running process.
 */
#include "support/sim_process.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <signal.h>

namespace tavolux::test {

bool SimProcess::Start(const QStringList& args) {
  Stop();
  // Port 0 and an empty device mean "not announced yet" in the loop below, so values left from an
  // earlier run would end the wait too soon.
  tcpPort_ = 0;
  ptyDevice_.clear();
  error_.clear();
  const bool wantTcp = args.contains(QStringLiteral("--tcp"));
  const bool wantPty = args.contains(QStringLiteral("--pty"));
  proc_.setProgram(QStringLiteral(TAVOLUX_BIN_DIR "/tavolux-sim"));
  proc_.setArguments(args);
  proc_.setProcessChannelMode(QProcess::SeparateChannels);
  proc_.start();
  if (!proc_.waitForStarted(5000)) {
    error_ = QStringLiteral("cannot start %1: %2").arg(proc_.program(), proc_.errorString());
    return false;
  }
  // The announce lines: "tcp-port N" and "pty DEVICE".
  QDeadlineTimer deadline(10000);
  QByteArray out;
  // With neither option among the arguments there is nothing to wait for, and Start succeeds as
  // soon as the process runs.
  while ((wantTcp && tcpPort_ == 0) || (wantPty && ptyDevice_.isEmpty())) {
    if (deadline.hasExpired() || proc_.state() == QProcess::NotRunning) {
      error_ = QStringLiteral("simulator did not come up: %1").arg(StandardError());
      return false;
    }
    // Only whole lines are parsed; half of "tcp-port 40123" could otherwise pass as port 401.
    if (!proc_.canReadLine()) {
      proc_.waitForReadyRead(100);
      continue;
    }
    const QByteArray line = proc_.readLine().trimmed();
    if (line.startsWith("tcp-port ")) tcpPort_ = static_cast<quint16>(line.mid(9).toUInt());
    if (line.startsWith("pty ")) ptyDevice_ = QString::fromLocal8Bit(line.mid(4));
  }
  return true;
}

bool SimProcess::StartTcp(const QStringList& extra) {
  return Start(QStringList{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0")} + extra);
}

bool SimProcess::StartPty(const QString& link, const QStringList& extra) {
  return Start(QStringList{QStringLiteral("--pty"), link} + extra);
}

void SimProcess::Stop() {
  if (proc_.state() == QProcess::NotRunning) return;
  ::kill(static_cast<pid_t>(proc_.processId()), SIGTERM);
  if (!proc_.waitForFinished(5000)) {
    proc_.kill();
    proc_.waitForFinished(2000);
  }
}

QString SimProcess::StandardError() {
  // Reading drains the process's buffer, so the text is accumulated and each call returns all of
  // it, not just the newest part.
  stderr_ += proc_.readAllStandardError();
  return QString::fromLocal8Bit(stderr_);
}

// The process id separates programs running side by side, the counter separates calls within one:
// the third call in process 4711 gives "ttySIM4711x2".
QString SimProcess::UniqueLinkPath(const QString& dir) {
  static QAtomicInt counter;
  return QStringLiteral("%1/ttySIM%2x%3")
      .arg(dir)
      .arg(QCoreApplication::applicationPid())
      .arg(counter.fetchAndAddRelaxed(1));
}

std::vector<std::vector<uint16_t>> SimProcess::LoggedFrames(const QString& logPath) {
  std::vector<std::vector<uint16_t>> frames;
  QFile f(logPath);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return frames;
  while (!f.atEnd()) {
    const QList<QByteArray> cols = f.readLine().trimmed().split(' ');
    // A received frame is "rx" plus 18 hexadecimal words, 19 columns in all; other lines, and
    // lines cut short, are skipped. A log that cannot be opened gives an empty list.
    if (cols.size() != 19 || cols[0] != "rx") continue;
    std::vector<uint16_t> words;
    for (int i = 1; i < cols.size(); ++i) words.push_back(static_cast<uint16_t>(cols[i].toUInt(nullptr, 16)));
    frames.push_back(std::move(words));
  }
  return frames;
}

}  // namespace tavolux::test
