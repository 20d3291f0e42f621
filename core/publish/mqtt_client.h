#pragma once
// An MQTT client on the Qt event loop: libmosquitto does the protocol, the event loop does the
// waiting. Its socket is watched by notifiers (read always, write while the library has bytes to
// send), a 1 s timer runs the library's keep-alive step, and a lost or refused connection is
// tried again after a growing pause. Nothing here blocks: a slow, absent or stalled broker costs
// the caller nothing but a message that does not go out.
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <unordered_set>
#include <cstdint>
#include <functional>

class QSocketNotifier;
struct mosquitto;

namespace tavolux {

class MqttClient : public QObject {
 public:
  struct Options {
    QString host;
    uint16_t port = 1883;
    QByteArray clientId;
    QByteArray username;
    QByteArray password;  // kept only as long as the client lives; never logged
    QString tlsCa;        // TLS with this CA; the broker's certificate and host name are checked
    QByteArray willTopic, willPayload;  // retained, sent by the broker if we vanish
    int keepAliveS = 30;
    int connectTimeoutMs = 10000;  // TCP, TLS and CONNACK together
    int minRetryMs = 1000;
    int maxRetryMs = 16000;
  };
  enum class State { Idle, Connecting, Connected, Down };

  explicit MqttClient(QObject* parent = nullptr);
  ~MqttClient() override;

  // Starts connecting; from now on the client reconnects by itself until Close.
  void Open(const Options& options);
  // A clean end: `lastPayload` on `lastTopic` (retained; none when the topic is empty), the
  // broker's acknowledgement of everything in flight, DISCONNECT; at most `waitMs` in all. Then
  // the client is idle and the broker has dropped the will.
  void Close(const QByteArray& lastTopic, const QByteArray& lastPayload, int waitMs = 500);

  // Only while connected. `mid` receives the message id (QoS 1: acknowledged through onPublished).
  bool Publish(const QByteArray& topic, const char* payload, int length, int qos, bool retain, int* mid = nullptr);
  // Bytes are waiting for the socket: the broker (or the network) is not keeping up.
  bool Backlogged() const;

  State state() const { return state_; }
  // Why the last connection ended or was refused; empty while all is well.
  QString reason() const { return reason_; }
  QDateTime downSince() const { return downSince_; }  // local time, null unless Down

  std::function<void()> onConnected;           // CONNACK accepted
  std::function<void(int mid)> onPublished;    // PUBACK of a QoS 1 message
  std::function<void()> onLost;                // the connection is gone: in-flight messages are void
  std::function<void()> onStateChanged;

 private:
  static void ConnectCallback(mosquitto*, void* self, int rc);
  static void PublishCallback(mosquitto*, void* self, int mid);
  static void LogCallback(mosquitto*, void* self, int level, const char* text);

  void Attempt();
  void ConnectTo(const QString& address);
  void AfterLoop(int rc);
  void Fail(const QString& why);
  void Teardown();
  void UpdateWriteNotifier();
  void SetState(State s);
  bool CloseStep(int waitMs);  // one wait on the socket while closing; false when it is gone

  Options opt_;
  mosquitto* mosq_ = nullptr;
  QSocketNotifier* readNotifier_ = nullptr;
  QSocketNotifier* writeNotifier_ = nullptr;
  QTimer miscTimer_, deadline_, retryTimer_;
  State state_ = State::Idle;
  QString reason_;
  QString tlsError_;   // the library's last TLS complaint during a handshake
  int refused_ = -1;   // CONNACK code other than 0, until handled
  int retryMs_ = 0;
  bool closing_ = false;  // in Close: acknowledgements are taken, nothing new goes out
  std::unordered_set<int> qos1InFlight_;  // ids of QoS 1 messages the broker has not acknowledged
  uint64_t attempt_ = 0;
  QDateTime downSince_;
};

}  // namespace tavolux
