/*
 * Turns the session's signals into MQTT messages on topics under one prefix. Live frames go
 * straight to the client and are skipped while it is behind; record lines pass through queue_,
 * from which Drain hands over messages until kWindow are in flight, and every client
 * acknowledgement calls Drain again. Start decides between off, waiting for the identification and
 * connecting, and Connected sends what a new connection needs before the queue moves. Topics and
 * the will are fixed when Connect runs, so SetPrefix has to come before it.
 */
#include "core/publish/publisher.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QSysInfo>

#include "core/files/parameter_file.h"
#include "core/model/parameter_block.h"
#include "core/publish/payload.h"
#include "core/session/session.h"

namespace tavolux {

namespace {

// Counters change with every frame; the panel follows a few times a second.
constexpr int kCountsPeriodMs = 250;

int64_t NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

const QString kPasswordInTheClear = QStringLiteral("password sent in the clear (no tls_ca)");

// Target 1 takes the default branch, as does any value other than 2 and 3.
const char* TargetName(uint16_t target) {
  switch (target) {
    case 2: return "EEPROM";
    case 3: return "FILE";
    default: return "RAM";
  }
}

}  // namespace

// The queue exists from construction, so queue() can be dereferenced before Start, which replaces
// it with one of the configured size.
Publisher::Publisher(Session& session) : session_(session), queue_(std::make_unique<RecordQueue>()) {
  countsTimer_.setSingleShot(true);
  countsTimer_.setInterval(kCountsPeriodMs);
  QObject::connect(&countsTimer_, &QTimer::timeout, this, &Publisher::CountsChanged);
  // The session's events; the timer is only the receiver's lifetime, so they end with this.
  QObject::connect(&session_, &Session::Identified, this,
                   [this](const QString& ident) { SensorIdentified(ident); });
  QObject::connect(&session_, &Session::ImageTransferred, this,
                   [this](const QString& op, int target) {
                     // PublishParameters takes a C string, so the signal's text is mapped to one
                     // of two literals; whatever is not "GET" is sent as "SEND".
                     PublishParameters(op == QLatin1String("GET") ? "GET" : "SEND", static_cast<uint16_t>(target));
                   });
  QObject::connect(&session_, &Session::FrameTaken, this, [this] { PublishFrame(); });
  QObject::connect(&session_, &Session::RecordLineWritten, this,
                   [this](qint64 line, const QString& file, qint64 msecsUtc) {
                     if (on() && !holdRecordLines) PublishRecordLine(line, file, msecsUtc);
                   });
}

Publisher::~Publisher() = default;

bool Publisher::Start(const QString& settingsDir, QString* problem) {
  const QString path = settingsDir + QDir::separator() + QLatin1String(kPublishSettingsFile);
  PublishSettingsProblem damaged;
  PublishSettings settings;
  if (!ReadPublishSettings(path, settingsDir, &settings, &damaged)) {
    damaged_ = damaged.line > 0 ? QStringLiteral("%1, line %2").arg(kPublishSettingsFile).arg(damaged.line)
                                : QString::fromLatin1(kPublishSettingsFile);
    *problem = damaged.line > 0 ? QStringLiteral("The file %1 is damaged in line %2:\n%3\n\n"
                                                 "Publishing to the plant network is off.")
                                      .arg(path)
                                      .arg(damaged.line)
                                      .arg(damaged.reason)
                                : QStringLiteral("The file %1 cannot be read:\n%2\n\n"
                                                 "Publishing to the plant network is off.")
                                      .arg(path, damaged.reason);
    settings_ = PublishSettings();
    state_ = State::Off;
    ShowState();
    return false;
  }
  // The override changes the settings just read, so the file must be readable even when the broker
  // comes from the command line.
  if (!override_.isEmpty()) {
    QString reason;
    if (!ApplyBrokerOverride(override_, &settings, &reason)) {
      *problem = QStringLiteral("--publish %1: %2\n\nPublishing to the plant network is off.").arg(override_, reason);
      damaged_ = QStringLiteral("--publish");
      settings_ = PublishSettings();
      state_ = State::Off;
      ShowState();
      return false;
    }
  }
  Start(settings);
  return true;
}

void Publisher::Start(const PublishSettings& settings) {
  settings_ = settings;
  if (!settings_.enabled) {
    state_ = State::Off;
    ShowState();
    return;
  }
  // Made anew because queueBytes may have been set after construction. Messages still in the
  // previous queue are discarded with it.
  queue_ = std::make_unique<RecordQueue>(queueBytes);
  // A record message names its line in the file: worth counting only while publishing.
  session_.CountRecordLines = true;
  SetPrefix(PrefixFor(ident_));
  if (identified_ || connectBeforeIdentified) {
    Connect();
  } else {
    // The status names the sensor, the will too, and the will goes to the broker with the
    // connection: nothing connects before the sensor has said who it is.
    state_ = State::Waiting;
    ShowState();
  }
}

// A topic from the settings wins and is used as it stands, whatever the sensor; otherwise the
// prefix changes with the identification.
QString Publisher::PrefixFor(const QString& ident) const {
  return settings_.topic.isEmpty() ? QStringLiteral("tavolux/") + TopicSafe(ident) : settings_.topic;
}

void Publisher::SetPrefix(const QString& prefix) {
  prefix_ = prefix;
  const QByteArray p = prefix.toUtf8();
  liveTopic_ = p + "/live";
  recordTopic_ = p + "/record";
  statusTopic_ = p + "/status";
  parametersTopic_ = p + "/parameters";
  droppedTopic_ = p + "/dropped";
}

// Reached from Start and again from SensorIdentified. The client and its callbacks are made once
// and reused; the options are filled in each time, since the will depends on the current topic and
// identification.
void Publisher::Connect() {
  if (!client_) {
    client_ = std::make_unique<MqttClient>();
    client_->onConnected = [this] { Connected(); };
    client_->onPublished = [this](int mid) {
      // Record messages count as sent here, when acknowledged. Other messages were counted when
      // handed over, and the queue answers false for their ids, so nothing counts twice.
      if (queue_->Acknowledge(mid)) ++sent_;
      const RecordQueue::Acknowledged& a = queue_->acknowledged();
      // An acknowledgement out of order leaves the unbroken run where it was, so the signal goes
      // out only when the run's end has moved. Messages queued without a record line carry -1 and
      // are not announced.
      if (a.seq != acknowledgedSeq_) {
        acknowledgedSeq_ = a.seq;
        if (a.line >= 0) emit RecordAcknowledged(a.line, a.file);
      }
      Drain();
      ShowCountsSoon();
    };
    client_->onLost = [this] { queue_->ResetInFlight(); };
    client_->onStateChanged = [this] { ClientStateChanged(); };
  }
  MqttClient::Options o;
  o.host = settings_.host;
  o.port = settings_.port;
  // An MQTT broker drops an existing client when another connects under the same id; the process
  // number keeps two instances on one host apart.
  o.clientId = settings_.clientId.isEmpty()
                   ? (QStringLiteral("tavolux-scope-") + TopicSafe(QSysInfo::machineHostName()) +
                      QLatin1Char('-') + QString::number(QCoreApplication::applicationPid()))
                         .toUtf8()
                   : settings_.clientId.toUtf8();
  o.username = settings_.username.toUtf8();
  o.password = settings_.password;
  o.tlsCa = settings_.tlsCa;
  o.willTopic = statusTopic_;
  o.willPayload = StatusPayload("offline", ident_, -1);
  o.connectTimeoutMs = connectTimeoutMs;
  o.minRetryMs = minRetryMs;
  o.maxRetryMs = maxRetryMs;
  // Set before Open, so that a state the client reports from within Open is not overwritten by
  // Connecting.
  state_ = State::Connecting;
  client_->Open(o);
  ShowState();
}

// A managed status carries the time its state began, so a reconnection repeats the original time;
// the unmanaged one carries the time of sending.
QByteArray Publisher::SensorStatusPayload() const {
  if (!managedStatus_) return StatusPayload("online", ident_, NowMs());
  return StatusPayload(sensorState_.toUtf8().constData(), ident_, sensorSince_, sensorReason_, sensorWarning_);
}

// A change of the warning alone keeps sensorSince_: down since 10:00 with a new warning at 10:05
// still says 10:00. Without a connection the values are only stored, and Connected sends them
// later.
void Publisher::SetSensorStatus(const QString& state, const QString& reason, const QString& warning) {
  if (managedStatus_ && state == sensorState_ && reason == sensorReason_ && warning == sensorWarning_) return;
  // The first status is a change too, even when it is the "online" a publisher starts with.
  if (!managedStatus_ || state != sensorState_ || reason != sensorReason_) sensorSince_ = NowMs();
  managedStatus_ = true;
  sensorState_ = state;
  sensorReason_ = reason;
  sensorWarning_ = warning;
  if (!client_ || client_->state() != MqttClient::State::Connected) return;
  const QByteArray status = SensorStatusPayload();
  if (client_->Publish(statusTopic_, status.constData(), static_cast<int>(status.size()), 1, true)) ++sent_;
}

void Publisher::Connected() {
  // Connected early, nothing is known yet: the retained status of before stays until it is.
  if (managedStatus_ || (identified_ && !connectBeforeIdentified)) {
    const QByteArray status = SensorStatusPayload();
    if (client_->Publish(statusTopic_, status.constData(), static_cast<int>(status.size()), 1, true)) ++sent_;
  }
  if (!pendingParameters_.isEmpty() &&
      client_->Publish(parametersTopic_, pendingParameters_.constData(), static_cast<int>(pendingParameters_.size()),
                       1, true))
    ++sent_;
  // Said once, when the broker is back: how many record messages the full queue let go.
  if (queue_->unreportedDrops() > 0) {
    const QByteArray dropped = DroppedPayload(queue_->unreportedDrops(), queue_->droppedTotal(), NowMs());
    if (client_->Publish(droppedTopic_, dropped.constData(), static_cast<int>(dropped.size()), 1, false)) {
      // Cleared only once the client has taken the message; if Publish fails, the count stays and
      // is reported on the next connection.
      queue_->TakeUnreportedDrops();
      ++sent_;
    }
  }
  Drain();
}

// Fills the window from the queue after a push, an acknowledgement or a connection. A message the
// client refuses is not marked sent, so it remains the next one and order is kept.
void Publisher::Drain() {
  if (!client_ || client_->state() != MqttClient::State::Connected) return;
  while (queue_->inFlight() < kWindow) {
    const RecordQueue::Message* m = queue_->NextToSend();
    if (!m) break;
    int mid = 0;
    if (!client_->Publish(m->topic, m->payload.constData(), static_cast<int>(m->payload.size()), 1, false, &mid))
      break;
    queue_->MarkSent(mid);
  }
}

void Publisher::ClientStateChanged() {
  if (!client_) return;
  switch (client_->state()) {
    case MqttClient::State::Connecting: state_ = State::Connecting; break;
    case MqttClient::State::Connected: state_ = State::Connected; break;
    case MqttClient::State::Down: state_ = State::Down; break;
    case MqttClient::State::Idle: break;
  }
  ShowState();
}

void Publisher::SensorIdentified(const QString& ident) {
  const QString text = ident.trimmed();
  // identified_ is tested as well because a first identification may be empty and would otherwise
  // equal the initial ident_.
  if (identified_ && text == ident_) return;
  identified_ = true;
  const QString before = ident_;
  ident_ = text;
  if (state_ == State::Off) return;
  const QString prefix = PrefixFor(ident_);
  if (state_ != State::Waiting && client_) {
    // Another sensor: the will made with the connection names the old one, so the connection is
    // made anew. A topic of the old sensor's own is left saying that it is offline; a topic
    // that stays (a station's, from Publish.cfg) gets the new sensor's online at once.
    const bool sameTopic = prefix == prefix_;
    if (client_->state() == MqttClient::State::Connected)
      client_->Close(sameTopic ? QByteArray() : statusTopic_,
                     sameTopic ? QByteArray() : StatusPayload("offline", before, NowMs()));
    // Records in flight on the old connection can no longer be acknowledged there; they go again
    // once the new one is up.
    queue_->ResetInFlight();
  }
  // Only now, since Close above still needed the old statusTopic_, and before Connect, which puts
  // the new one into the will.
  SetPrefix(prefix);
  Connect();
}

// Reads session_.frame in place, so it has to run before the next frame is decoded. Frames
// arriving without a connection are not counted in liveSkipped_.
void Publisher::PublishFrame() {
  if (state_ != State::Connected || !settings_.live) return;
  // Bytes still waiting for the socket: the broker is behind, and a frame is only a view.
  if (client_->Backlogged()) {
    ++liveSkipped_;
    return;
  }
  const int n = WriteFramePayload(frameBuffer_.data(), frameBuffer_.size(), session_.frame,
                                  session_.image.params[kCalcmode], NowMs());
  if (n > 0 && client_->Publish(liveTopic_, frameBuffer_.data(), n, 0, false)) ++sent_;
  ShowCountsSoon();
}

// The fields come from session_.frame, which must still hold the recorded frame; the time is the
// one written into the file, not the time of sending.
void Publisher::PublishRecordLine(int64_t line, const QString& file, int64_t msecsUtc) {
  if (state_ == State::Off) return;
  QueueRecord(RecordPayload(session_.frame, session_.image.params[kCalcmode], msecsUtc, line, file), line, file);
}

void Publisher::PublishReplayedRecord(const QByteArray& payload, int64_t line, const QString& file) {
  if (state_ == State::Off) return;
  QueueRecord(payload, line, file);
}

void Publisher::QueueRecord(const QByteArray& payload, int64_t line, const QString& file) {
  // The topic is stored with the message, so records waiting when the sensor changes still go out
  // under the prefix they were recorded with.
  const size_t dropped = queue_->Push(recordTopic_, payload, line, file);
  if (dropped > 0) emit RecordsDropped(dropped);
  Drain();
  ShowCountsSoon();
}

void Publisher::PublishParameters(const char* op, uint16_t target) {
  if (state_ == State::Off) return;
  // The image as the working copy holds it: after a GET the block's first words hold the last
  // answer frame, not the parameters.
  WorkingCopy wc = session_.image;
  // Packing rewrites the block, hence the copy: the session's own image stays untouched.
  PackParameterBlock(wc);
  const ParameterFileWords words = FileWordsOf(wc.block);
  pendingParameters_ = ParametersPayload(words.data(), static_cast<int>(words.size()), op, TargetName(target), NowMs());
  if (client_ && client_->Publish(parametersTopic_, pendingParameters_.constData(),
                                  static_cast<int>(pendingParameters_.size()), 1, true))
    ++sent_;
  ShowCountsSoon();
}

// A clean MQTT disconnect makes the broker discard the will, so "offline" has to be published
// explicitly.
void Publisher::Shutdown() {
  if (client_) client_->Close(statusTopic_, StatusPayload("offline", ident_, NowMs()));
  countsTimer_.stop();
}

QString Publisher::StateText() const {
  const QString broker = QStringLiteral("%1:%2").arg(settings_.host).arg(settings_.port);
  QString text;
  switch (state_) {
    case State::Off:
      // Returns at once, so the password line below is added only to states in which publishing is
      // on.
      return damaged_.isEmpty() ? QStringLiteral("off") : QStringLiteral("off (%1 damaged)").arg(damaged_);
    case State::Waiting: text = QStringLiteral("waiting for the sensor's identification"); break;
    case State::Connecting: text = QStringLiteral("connecting to %1").arg(broker); break;
    case State::Connected: text = QStringLiteral("connected to %1\n%2/#").arg(broker, prefix_); break;
    case State::Down: {
      const QDateTime since = client_ ? client_->downSince() : QDateTime();
      text = QStringLiteral("down since %1: %2")
                 .arg(since.toString(QStringLiteral("HH:mm:ss")), client_ ? client_->reason() : QString());
      break;
    }
  }
  // Publishing as configured, but whoever can watch the plant network can read the password.
  if (CredentialsInTheClear()) text += QStringLiteral("\n") + kPasswordInTheClear;
  return text;
}

void Publisher::ShowCountsSoon() {
  // A running timer is left alone: restarting it on every frame would push the deadline back, and
  // with frames less than 250 ms apart it would never fire.
  if (!countsTimer_.isActive()) countsTimer_.start();
}

}  // namespace tavolux
