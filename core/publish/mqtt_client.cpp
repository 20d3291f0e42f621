#include "core/publish/mqtt_client.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <mosquitto.h>
#include <mutex>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tavolux {

namespace {

void InitLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

QString RefusalText(int code) {
  switch (code) {
    case 1: return QStringLiteral("refused: the broker does not speak MQTT 3.1.1");
    case 2: return QStringLiteral("refused: client_id not accepted");
    case 3: return QStringLiteral("refused: broker unavailable");
    case 4: return QStringLiteral("refused: wrong username or password");
    case 5: return QStringLiteral("refused: not authorised (username or password wrong?)");
    default: return QStringLiteral("refused (code %1)").arg(code);
  }
}

}  // namespace

MqttClient::MqttClient(QObject* parent) : QObject(parent) {
  InitLibraryOnce();
  miscTimer_.setInterval(1000);
  connect(&miscTimer_, &QTimer::timeout, this, [this] {
    if (mosq_) AfterLoop(mosquitto_loop_misc(mosq_));
  });
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, [this] { Fail(QStringLiteral("no answer from the broker")); });
  retryTimer_.setSingleShot(true);
  connect(&retryTimer_, &QTimer::timeout, this, [this] { Attempt(); });
}

MqttClient::~MqttClient() {
  Teardown();
  opt_.password.fill('\0');
}

void MqttClient::Open(const Options& options) {
  Teardown();
  opt_ = options;
  retryMs_ = opt_.minRetryMs;
  downSince_ = QDateTime();
  reason_.clear();
  state_ = State::Idle;
  Attempt();
}

void MqttClient::SetState(State s) {
  if (s == state_) return;
  state_ = s;
  if (s == State::Down && downSince_.isNull()) downSince_ = QDateTime::currentDateTime();
  if (s == State::Connected) downSince_ = QDateTime();
  if (onStateChanged) onStateChanged();
}

void MqttClient::Attempt() {
  Teardown();
  ++attempt_;
  SetState(state_ == State::Down ? State::Down : State::Connecting);
  if (!QHostAddress(opt_.host).isNull()) {
    ConnectTo(opt_.host);
    return;
  }
  // libmosquitto would look the name up itself and block the event loop while the resolver
  // thinks; Qt looks it up beside the loop.
  const uint64_t attempt = attempt_;
  QHostInfo::lookupHost(opt_.host, this, [this, attempt](const QHostInfo& info) {
    if (attempt != attempt_ || state_ == State::Idle) return;
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
      Fail(QStringLiteral("broker host %1 not found").arg(opt_.host));
      return;
    }
    // With TLS the name itself goes to the library: the certificate is checked against it.
    // The system resolver has just answered for it, so its second look-up is quick.
    ConnectTo(opt_.tlsCa.isEmpty() ? info.addresses().first().toString() : opt_.host);
  });
}

void MqttClient::ConnectTo(const QString& address) {
  mosq_ = mosquitto_new(opt_.clientId.isEmpty() ? nullptr : opt_.clientId.constData(), true, this);
  if (!mosq_) {
    Fail(QStringLiteral("out of memory"));
    return;
  }
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
  // Our record queue decides how much is in flight; the library sends what it is given.
  mosquitto_max_inflight_messages_set(mosq_, 0);
  mosquitto_connect_callback_set(mosq_, &MqttClient::ConnectCallback);
  mosquitto_publish_callback_set(mosq_, &MqttClient::PublishCallback);
  // Only while connecting: the library formats a line for every packet when a log callback is
  // set, and all we want from it is the reason a TLS handshake failed.
  mosquitto_log_callback_set(mosq_, &MqttClient::LogCallback);
  if (!opt_.username.isEmpty())
    mosquitto_username_pw_set(mosq_, opt_.username.constData(),
                              opt_.password.isEmpty() ? nullptr : opt_.password.constData());
  if (!opt_.willTopic.isEmpty())
    mosquitto_will_set(mosq_, opt_.willTopic.constData(), static_cast<int>(opt_.willPayload.size()),
                       opt_.willPayload.constData(), 1, true);
  if (!opt_.tlsCa.isEmpty()) {
    const QByteArray ca = QFile::encodeName(opt_.tlsCa);
    int rc = mosquitto_tls_set(mosq_, ca.constData(), nullptr, nullptr, nullptr, nullptr);
    // Peer verification on (1 = SSL_VERIFY_PEER) and the host name checked: a broker that
    // cannot prove who it is gets nothing.
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_opts_set(mosq_, 1, nullptr, nullptr);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_tls_insecure_set(mosq_, false);
    if (rc != MOSQ_ERR_SUCCESS) {
      Fail(QStringLiteral("TLS set-up failed: %1").arg(QString::fromUtf8(mosquitto_strerror(rc))));
      return;
    }
  }
  tlsError_.clear();
  refused_ = -1;
  const QByteArray host = address.toUtf8();
  const int rc = mosquitto_connect_async(mosq_, host.constData(), opt_.port, opt_.keepAliveS);
  if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_CONN_PENDING) {
    Fail(rc == MOSQ_ERR_ERRNO ? QString::fromLocal8Bit(strerror(errno))
                              : QString::fromUtf8(mosquitto_strerror(rc)));
    return;
  }
  const int fd = mosquitto_socket(mosq_);
  if (fd < 0) {
    Fail(tlsError_.isEmpty() ? QStringLiteral("no connection to the broker")
                             : QStringLiteral("TLS handshake refused: %1").arg(tlsError_));
    return;
  }
  readNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(readNotifier_, &QSocketNotifier::activated, this, [this] {
    if (mosq_) AfterLoop(mosquitto_loop_read(mosq_, 1));
  });
  writeNotifier_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
  connect(writeNotifier_, &QSocketNotifier::activated, this, [this] {
    if (mosq_) AfterLoop(mosquitto_loop_write(mosq_, 1));
  });
  UpdateWriteNotifier();
  miscTimer_.start();
  deadline_.start(opt_.connectTimeoutMs);
}

void MqttClient::ConnectCallback(mosquitto* m, void* self, int rc) {
  auto* c = static_cast<MqttClient*>(self);
  if (rc != 0) {
    c->refused_ = rc;  // handled once the library's step has returned
    return;
  }
  mosquitto_log_callback_set(m, nullptr);
  c->deadline_.stop();
  c->retryMs_ = c->opt_.minRetryMs;
  c->reason_.clear();
  c->SetState(State::Connected);
  if (c->onConnected) c->onConnected();
}

void MqttClient::PublishCallback(mosquitto*, void* self, int mid) {
  auto* c = static_cast<MqttClient*>(self);
  // The library reports QoS 0 messages too, from the same id counter: only an acknowledged
  // QoS 1 message may count as delivered.
  if (c->qos1InFlight_.erase(mid) == 0) return;
  if (c->onPublished) c->onPublished(mid);
}

void MqttClient::LogCallback(mosquitto*, void* self, int level, const char* text) {
  if (!(level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING))) return;
  const QString line = QString::fromUtf8(text);
  if (line.contains(QLatin1String("SSL"), Qt::CaseInsensitive) || line.contains(QLatin1String("certificate")))
    static_cast<MqttClient*>(self)->tlsError_ = line;
}

void MqttClient::AfterLoop(int rc) {
  if (!mosq_) return;
  if (refused_ > 0) {
    Fail(RefusalText(refused_));
    return;
  }
  if (rc != MOSQ_ERR_SUCCESS || mosquitto_socket(mosq_) < 0) {
    QString why;
    if (!tlsError_.isEmpty() || (rc == MOSQ_ERR_TLS && state_ != State::Connected))
      why = QStringLiteral("TLS handshake refused: %1")
                .arg(tlsError_.isEmpty() ? QString::fromUtf8(mosquitto_strerror(rc)) : tlsError_);
    else if (rc == MOSQ_ERR_ERRNO && errno != 0)
      why = QString::fromLocal8Bit(strerror(errno));
    else if (rc == MOSQ_ERR_KEEPALIVE)
      why = QStringLiteral("the broker stopped answering");
    else
      why = QStringLiteral("connection lost");
    Fail(why);
    return;
  }
  UpdateWriteNotifier();
}

void MqttClient::UpdateWriteNotifier() {
  if (writeNotifier_ && mosq_) writeNotifier_->setEnabled(mosquitto_want_write(mosq_));
}

void MqttClient::Fail(const QString& why) {
  const bool wasConnected = state_ == State::Connected;
  Teardown();
  reason_ = why;
  state_ = State::Down;
  if (downSince_.isNull()) downSince_ = QDateTime::currentDateTime();
  if (wasConnected && onLost) onLost();
  if (onStateChanged) onStateChanged();
  retryTimer_.start(retryMs_);
  retryMs_ = std::min(retryMs_ * 2, opt_.maxRetryMs);
}

void MqttClient::Teardown() {
  qos1InFlight_.clear();
  miscTimer_.stop();
  deadline_.stop();
  retryTimer_.stop();
  // The notifiers go before the library closes their descriptor; they may be the ones calling.
  for (QSocketNotifier* n : {readNotifier_, writeNotifier_}) {
    if (!n) continue;
    n->setEnabled(false);
    n->deleteLater();
  }
  readNotifier_ = writeNotifier_ = nullptr;
  if (mosq_) {
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
  }
}

bool MqttClient::Publish(const QByteArray& topic, const char* payload, int length, int qos, bool retain, int* mid) {
  if (state_ != State::Connected || !mosq_ || closing_) return false;
  int id = 0;
  const int rc = mosquitto_publish(mosq_, &id, topic.constData(), length, payload, qos, retain);
  if (rc != MOSQ_ERR_SUCCESS) return false;
  if (mid) *mid = id;
  if (qos > 0) {
    qos1InFlight_.insert(id);
  } else if (qos1InFlight_.count(id) != 0) {
    // The id counter came round while a QoS 1 message still waits for its acknowledgement: the
    // two reports could not be told apart. Start the connection anew so everything not
    // acknowledged goes again.
    Fail(QStringLiteral("no acknowledgement for a long time"));
    return false;
  }
  UpdateWriteNotifier();
  return true;
}

bool MqttClient::Backlogged() const { return mosq_ && mosquitto_want_write(mosq_); }

void MqttClient::Close(const QByteArray& lastTopic, const QByteArray& lastPayload, int waitMs) {
  if (mosq_ && state_ == State::Connected) {
    QElapsedTimer t;
    t.start();
    closing_ = true;
    if (!lastTopic.isEmpty()) {
      int mid = 0;
      if (mosquitto_publish(mosq_, &mid, lastTopic.constData(), static_cast<int>(lastPayload.size()),
                            lastPayload.constData(), 1, true) == MOSQ_ERR_SUCCESS)
        qos1InFlight_.insert(mid);
    }
    // The broker acknowledges in order: once nothing is in flight, nothing more is on its way.
    // A socket closed with an acknowledgement still unread is reset, the DISCONNECT is lost with
    // it, and the broker publishes the will after all.
    bool up = true;
    while (up && !qos1InFlight_.empty() && t.elapsed() < waitMs) up = CloseStep(static_cast<int>(waitMs - t.elapsed()));
    if (up) {
      mosquitto_disconnect(mosq_);
      // The program is ending: a bounded wait for the last bytes, on the socket, not a spin.
      while (mosquitto_socket(mosq_) >= 0 && mosquitto_want_write(mosq_) && t.elapsed() < waitMs) {
        pollfd p{mosquitto_socket(mosq_), POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(waitMs - t.elapsed())) <= 0) break;
        if (mosquitto_loop_write(mosq_, 1) != MOSQ_ERR_SUCCESS) break;
      }
    }
    closing_ = false;
  }
  Teardown();
  reason_.clear();
  downSince_ = QDateTime();
  SetState(State::Idle);
}

bool MqttClient::CloseStep(int waitMs) {
  const int fd = mosquitto_socket(mosq_);
  if (fd < 0) return false;
  pollfd p{fd, static_cast<short>(POLLIN | (mosquitto_want_write(mosq_) ? POLLOUT : 0)), 0};
  if (::poll(&p, 1, std::max(waitMs, 0)) < 0) return false;
  if ((p.revents & POLLOUT) && mosquitto_loop_write(mosq_, 1) != MOSQ_ERR_SUCCESS) return false;
  if ((p.revents & (POLLIN | POLLHUP | POLLERR)) && mosquitto_loop_read(mosq_, 1) != MOSQ_ERR_SUCCESS) return false;
  return mosquitto_socket(mosq_) >= 0;
}

}  // namespace tavolux
