#pragma once
// Runs the real simulator executable for end-to-end tests: over TCP on a free loopback port
// and/or on a pseudo-terminal, with its frame log in a file the test can read.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace tavolux::test {

class SimProcess {
 public:
  SimProcess() = default;
  ~SimProcess() { Stop(); }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // Starts TAVOLUX_BIN_DIR/tavolux-sim with `args` and waits until it has announced every
  // front it was asked for. False (with the reason in Error()) when it does not come up.
  bool Start(const QStringList& args);
  // Shorthands: TCP on 127.0.0.1 with a free port, or a pseudo-terminal linked at `link`.
  bool StartTcp(const QStringList& extra = {});
  bool StartPty(const QString& link, const QStringList& extra = {});
  // SIGTERM, so the simulator removes its pseudo-terminal link; killed if it lingers.
  void Stop();
  bool Running() const { return proc_.state() != QProcess::NotRunning; }

  quint16 TcpPort() const { return tcpPort_; }
  QString PtyDevice() const { return ptyDevice_; }
  QString Error() const { return error_; }
  QString StandardError();

  // A pseudo-terminal link name no other test uses (serial ports are locked by name).
  static QString UniqueLinkPath(const QString& dir);
  // The frames the simulator logged (--log FILE), each as its 18 words.
  static std::vector<std::vector<uint16_t>> LoggedFrames(const QString& logPath);

 private:
  QProcess proc_;
  quint16 tcpPort_ = 0;
  QString ptyDevice_;
  QString error_;
  QByteArray stderr_;
};

}  // namespace tavolux::test
