#pragma once
// A real mosquitto broker for one test, on a free loopback port with its configuration in the
// test's own folder, and mosquitto_sub as a subscriber that collects what arrives.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <vector>

namespace tavolux::test {

class MqttBroker {
 public:
  MqttBroker() = default;
  ~MqttBroker() { Stop(); }
  MqttBroker(const MqttBroker&) = delete;
  MqttBroker& operator=(const MqttBroker&) = delete;

  // mosquitto and mosquitto_sub are installed (scripts/deps.sh puts them there).
  static bool Available();

  // Starts /usr/sbin/mosquitto listening on 127.0.0.1: on `port`, or a free one when 0, with
  // `extraConfig` appended to the listener's lines (TLS files, password file). Returns once the
  // port accepts connections; false with the reason in Error().
  bool Start(const QString& dir, const QByteArray& extraConfig = {}, quint16 port = 0);
  void Stop();   // SIGTERM
  void Kill();   // SIGKILL: a broker that vanishes without a word
  bool Running() const { return proc_.state() != QProcess::NotRunning; }
  quint16 Port() const { return port_; }
  qint64 Pid() const { return proc_.processId(); }
  QString Error() const { return error_; }

 private:
  QProcess proc_;
  quint16 port_ = 0;
  QString error_;
};

// mosquitto_sub on one topic filter; Start returns once the broker has confirmed the
// subscription, so nothing published afterwards is missed.
class MqttSubscriber {
 public:
  struct Message {
    QString topic;
    QByteArray payload;
    bool retained = false;
  };
  ~MqttSubscriber() { Stop(); }
  bool Start(quint16 port, const QString& topicFilter, const QStringList& extra = {});
  void Stop();
  // Everything received so far, in order of arrival.
  const std::vector<Message>& Messages();
  std::vector<Message> On(const QString& topic);
  QString Error() const { return error_; }

 private:
  void ReadLines();
  QProcess proc_;
  QByteArray pending_;
  std::vector<Message> messages_;
  QString error_;
};

// A free loopback port, found by binding port 0.
quint16 FreeLoopbackPort();

}  // namespace tavolux::test
