/*
 * Runs a broker and a subscriber as child processes and turns their start into calls that block
 * until the process is usable or a deadline passes. The broker side writes a configuration file,
 * launches the program on it and probes the port. The subscriber side launches a command-line
 * client, gathers its output in one buffer and cuts complete lines out of it as messages. Both
 * hold a single process, so a new Start first stops the previous run, and a failed Start leaves
 * its reason in the error text.
 */
#include "support/mqtt_broker.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

namespace tavolux::test {

namespace {
const char* const kBroker = "/usr/sbin/mosquitto";
const char* const kSub = "/usr/bin/mosquitto_sub";
}  // namespace

// Port 0 lets the system pick an unused port. The server goes out of scope on return and releases
// it, so the caller can bind the number; 0 means that listening failed.
quint16 FreeLoopbackPort() {
  QTcpServer s;
  if (!s.listen(QHostAddress::LocalHost, 0)) return 0;
  return s.serverPort();
}

bool MqttBroker::Available() { return QFileInfo::exists(kBroker) && QFileInfo::exists(kSub); }

bool MqttBroker::Start(const QString& dir, const QByteArray& extraConfig, quint16 port) {
  Stop();
  error_.clear();
  port_ = port != 0 ? port : FreeLoopbackPort();
  // The port in the name keeps the files of two brokers in one folder apart.
  const QString conf = dir + QStringLiteral("/mosquitto-%1.conf").arg(port_);
  QFile f(conf);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    error_ = f.errorString();
    return false;
  }
  f.write("persistence false\nlog_dest stderr\nlog_type error\nlog_type warning\n");
  // Started as root, mosquitto would become the user "mosquitto", who cannot read this test's
  // private folder (password file, certificates): it stays who started it.
  if (const passwd* pw = ::getpwuid(::getuid())) f.write("user " + QByteArray(pw->pw_name) + "\n");
  f.write("listener " + QByteArray::number(port_) + " 127.0.0.1\n");
  // Naming a password_file in the extra lines is what turns anonymous clients away; without it no
  // login is needed.
  f.write(extraConfig.contains("password_file") ? "allow_anonymous false\n" : "allow_anonymous true\n");
  f.write(extraConfig);
  // Closing flushes the buffered text, so the broker finds the whole configuration when it reads
  // the file.
  f.close();
  proc_.setProgram(QString::fromLatin1(kBroker));
  proc_.setArguments({QStringLiteral("-c"), conf});
  proc_.start();
  if (!proc_.waitForStarted(5000)) {
    error_ = proc_.errorString();
    return false;
  }
  // Up when the port takes a connection.
  QDeadlineTimer deadline(10000);
  while (!deadline.hasExpired()) {
    if (proc_.state() == QProcess::NotRunning) {
      error_ = QStringLiteral("mosquitto ended: %1").arg(QString::fromLocal8Bit(proc_.readAllStandardError()));
      return false;
    }
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port_);
    if (probe.waitForConnected(200)) return true;
    QThread::msleep(20);
  }
  error_ = QStringLiteral("mosquitto did not open port %1").arg(port_);
  return false;
}

void MqttBroker::Stop() {
  if (proc_.state() == QProcess::NotRunning) return;
  proc_.terminate();
  if (!proc_.waitForFinished(5000)) {
    proc_.kill();
    proc_.waitForFinished(2000);
  }
}

void MqttBroker::Kill() {
  if (proc_.state() == QProcess::NotRunning) return;
  proc_.kill();
  proc_.waitForFinished(5000);
}

bool MqttSubscriber::Start(quint16 port, const QString& topicFilter, const QStringList& extra) {
  // Stop must come before the clearing: it parses the last output of the old run into messages_,
  // which would otherwise turn up in the new one.
  Stop();
  messages_.clear();
  pending_.clear();
  // Line-buffered: into a pipe mosquitto_sub would hold its debug lines back.
  proc_.setProgram(QStringLiteral("stdbuf"));
  // Every message on one line, marked, so the debug lines (which tell when the subscription
  // stands) are told apart; payloads here never hold a line break.
  proc_.setArguments(QStringList{"-oL", QString::fromLatin1(kSub), "-h", "127.0.0.1", "-p", QString::number(port), "-t", topicFilter, "-q", "1", "-d",
                                 "-F", "MQTTMSG %r %t %p"} +
                     extra);
  proc_.setProcessChannelMode(QProcess::MergedChannels);
  proc_.start();
  if (!proc_.waitForStarted(5000)) {
    error_ = proc_.errorString();
    return false;
  }
  QDeadlineTimer deadline(10000);
  // Holds all output since the start, so the SUBACK text is found even when two reads split it.
  // The same bytes go to pending_, because a retained message can arrive together with the
  // confirmation.
  QByteArray seen;
  while (!deadline.hasExpired() && proc_.state() != QProcess::NotRunning) {
    proc_.waitForReadyRead(100);
    const QByteArray chunk = proc_.readAll();
    seen += chunk;
    pending_ += chunk;
    if (seen.contains("received SUBACK")) {
      ReadLines();
      return true;
    }
  }
  error_ = QStringLiteral("mosquitto_sub did not subscribe: %1").arg(QString::fromLocal8Bit(seen));
  return false;
}

void MqttSubscriber::Stop() {
  if (proc_.state() == QProcess::NotRunning) return;
  // Output is taken before and after the termination, so messages printed until the client ends
  // still reach messages_.
  pending_ += proc_.readAll();
  ReadLines();
  proc_.terminate();
  if (!proc_.waitForFinished(3000)) {
    proc_.kill();
    proc_.waitForFinished(2000);
  }
  pending_ += proc_.readAll();
  ReadLines();
}

// Takes complete lines only; a tail without a line break stays in pending_ until a later read
// completes it. In "MQTTMSG 1 a/b hi there" the flag is at index 8, the topic runs from 10 to the
// space at 13, and the rest, spaces included, is the payload.
void MqttSubscriber::ReadLines() {
  qsizetype end;
  while ((end = pending_.indexOf('\n')) >= 0) {
    const QByteArray line = pending_.left(end);
    pending_.remove(0, end + 1);
    if (!line.startsWith("MQTTMSG ")) continue;
    // "MQTTMSG r topic payload"
    const qsizetype topicAt = 10, space = line.indexOf(' ', topicAt);
    if (space < 0) continue;
    Message m;
    m.retained = line.at(8) == '1';
    m.topic = QString::fromUtf8(line.mid(topicAt, space - topicAt));
    m.payload = line.mid(space + 1);
    messages_.push_back(m);
  }
}

// Polls without waiting, so a test that expects a message has to call again until it arrives. The
// reference is to the live list, which later calls extend and Start empties.
const std::vector<MqttSubscriber::Message>& MqttSubscriber::Messages() {
  if (proc_.state() != QProcess::NotRunning) {
    proc_.waitForReadyRead(0);
    pending_ += proc_.readAll();
    ReadLines();
  }
  return messages_;
}

std::vector<MqttSubscriber::Message> MqttSubscriber::On(const QString& topic) {
  std::vector<Message> out;
  for (const Message& m : Messages())
    if (m.topic == topic) out.push_back(m);
  return out;
}

}  // namespace tavolux::test
