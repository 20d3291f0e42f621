/*
 * Runs the service as a child process and gives tests what they need to drive and observe it: a
 * config writer, a broker, log capture and readers for the record and state files. A test usually
 * starts the broker first, because Head() puts its port into the config, then joins Head() and
 * sections into a file with WriteConfig() and hands that path to ServiceProcess::Start(). Config,
 * state and records share one temporary folder per test.
 */
#pragma once
// The real service executable against real simulators and a real mosquitto, each test in its
// own folder with its own ports.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <signal.h>
#include <sys/stat.h>

#include "core/files/record_position.h"
#include "support/mqtt_broker.h"
#include "support/sim_process.h"

namespace tavolux::test {

// The condition is tested before the clock, so one that already holds succeeds even with ms = 0.
// Events are processed between tests, so Qt objects in the test's thread keep working while it
// waits.
inline bool WaitUntil(const std::function<bool()>& cond, int ms) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
  return true;
}

inline QJsonObject JsonOf(const QByteArray& bytes) { return QJsonDocument::fromJson(bytes).object(); }

// tavolux-scope --serve FILE, its standard error collected.
class ServiceProcess {
 public:
  // A test that fails halfway leaves no service running behind it; the wait reaps the killed child
  // before proc is destroyed.
  ~ServiceProcess() {
    if (proc.state() != QProcess::NotRunning) {
      proc.kill();
      proc.waitForFinished(3000);
    }
  }
  bool Start(const QString& file, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    // Start() can be used again on the same object for a restart; WaitLog() then sees only the new
    // run's output.
    log_.clear();
    proc.setProgram(QStringLiteral(TAVOLUX_BIN_DIR "/tavolux-scope"));
    proc.setArguments({QStringLiteral("--serve"), file});
    proc.setProcessEnvironment(env);
    proc.setProcessChannelMode(QProcess::SeparateChannels);
    proc.start();
    return proc.waitForStarted(5000);
  }
  void Signal(int sig) { ::kill(static_cast<pid_t>(proc.processId()), sig); }
  // The state is asked first because waitForFinished() returns false for a process that has
  // already ended.
  bool Exited(int ms) { return proc.state() == QProcess::NotRunning || proc.waitForFinished(ms); }
  QString Log() {
    // Reading empties the channel, so the pieces are gathered in log_. Decoding the whole of it
    // each time keeps a UTF-8 character split between two reads intact.
    log_ += proc.readAllStandardError();
    return QString::fromUtf8(log_);
  }
  bool WaitLog(const QString& text, int ms) {
    // Searches everything since Start(), so text logged earlier matches at once.
    return WaitUntil([&] { return Log().contains(text); }, ms);
  }
  QProcess proc;

 private:
  QByteArray log_;
};

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(tmp->isValid());
  }
  QString dir() const { return tmp->path(); }
  QString state() const { return dir() + "/state"; }

  void StartBroker() {
    // Skipping, like a failed ASSERT, returns from this function only; the caller's own code goes
    // on.
    if (!MqttBroker::Available()) GTEST_SKIP() << "mosquitto is not installed (scripts/deps.sh)";
    ASSERT_TRUE(broker.Start(dir())) << qPrintable(broker.Error());
  }
  // The head with the waits short, so a failure and a retry take milliseconds.
  QByteArray Head(const QByteArray& extra = {}) const {
    // extra lands after the head's keys and before any section, so it can add further head
    // settings.
    return "broker = 127.0.0.1:" + QByteArray::number(broker.Port()) + "\ntopic = plant/t\nstate = " +
           state().toUtf8() + "\ntimeout = 0.3\nconnect_timeout = 0.5\nretry_min = 0.05\nretry_max = 0.2\n" + extra;
  }
  static QByteArray TcpSection(const char* name, quint16 port, const QByteArray& extra = {}) {
    return "\n[" + QByteArray(name) + "]\ntcp = 127.0.0.1:" + QByteArray::number(port) + "\n" + extra;
  }
  QString WriteConfig(const QByteArray& text, const QString& name = QStringLiteral("serve.cfg")) {
    const QString path = dir() + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    ::chmod(QFile::encodeName(path).constData(), 0600);
    return path;
  }
  // Live messages of one sensor per second, from their own time stamps.
  static double Rate(const std::vector<MqttSubscriber::Message>& m, size_t from = 0) {
    // A rate needs two messages at least. It counts gaps, not messages: 11 messages over 2000 ms
    // are 10 gaps, so 5 per second. from leaves out the first messages.
    if (m.size() < from + 2) return 0;
    const auto t = [&](size_t i) {
      return QDateTime::fromString(JsonOf(m[i].payload)["time"].toString(), Qt::ISODateWithMs).toMSecsSinceEpoch();
    };
    const qint64 span = t(m.size() - 1) - t(from);
    return span > 0 ? 1000.0 * static_cast<double>(m.size() - 1 - from) / static_cast<double>(span) : 0;
  }
  static std::vector<QByteArray> RecordLines(const QString& path) {
    QFile f(path);
    std::vector<QByteArray> lines;
    if (!f.open(QIODevice::ReadOnly)) return lines;
    // Empty pieces are dropped and the newline put back, so "a\n\nb\n" gives "a\n" and "b\n". A
    // file that cannot be opened gives no lines.
    for (const QByteArray& l : f.readAll().split('\n'))
      if (!l.isEmpty()) lines.push_back(l + '\n');
    return lines;
  }
  // The position the service keeps for a sensor, from its state file.
  bool KeptPosition(const QString& name, RecordPosition* p) const {
    RecordPositions all;
    // On false, *p is left as it was.
    if (!LoadRecordPositions(RecordPositionsFile(state()), &all) || !all.count(name)) return false;
    *p = all.at(name);
    return true;
  }
  QString TodaysFile(const char* name) const {
    return state() + "/" + name + "-" + QDate::currentDate().toString("yyyy-MM-dd") + ".dat";
  }

  // Declared before broker and so destroyed after it: the folder stays until the broker's
  // destructor has run.
  std::unique_ptr<QTemporaryDir> tmp;
  MqttBroker broker;
};

}  // namespace tavolux::test
