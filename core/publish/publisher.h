#pragma once
// Publishing to the plant network: every live frame, every record line written, the sensor's
// status and every parameter image go to an MQTT broker named in Publish.cfg (or --publish).
// The hooks are cheap and never wait: a frame that cannot go out at once is skipped (live data
// is a view), a record line waits in a bounded queue until the broker has acknowledged it.
#include <QByteArray>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>

#include "core/files/publish_settings.h"
#include "core/publish/mqtt_client.h"
#include "core/publish/record_queue.h"

class QObject;

namespace tavolux {

class Session;

// Subscribes to one session's events (identification, frames, record lines, parameter images);
// nobody calls it for them. A front end starts it, shows its state, and shuts it down.
class Publisher : public QObject {
  Q_OBJECT

 public:
  enum class State { Off, Waiting, Connecting, Connected, Down };

  explicit Publisher(Session& session);
  ~Publisher() override;
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  // `--publish HOST[:PORT]`: replaces the broker of Publish.cfg. Set before Start.
  void SetBrokerOverride(const QString& hostPort) { override_ = hostPort; }
  // Reads Publish.cfg from `settingsDir` and starts connecting. A damaged file (or a bad
  // override) leaves publishing off; false then, with the message naming the file and the line
  // in *problem.
  bool Start(const QString& settingsDir, QString* problem);
  // Starts with settings read elsewhere (the service's file).
  void Start(const PublishSettings& settings);
  // "offline" on the status topic, then a clean disconnect.
  void Shutdown();

  // The sensor answered its identification: the default topic is made from it, and the status
  // (online, the will's offline, the clean end's offline) names it. Until then nothing connects.
  void SensorIdentified(const QString& ident);
  // One live frame, the MeasurementFrame just decoded: O(1), no allocation, never waits.
  void PublishFrame();
  // A record line just written: its number in the file, the file, the time written into it.
  void PublishRecordLine(int64_t line, const QString& file, int64_t msecsUtc);
  // A record line read back from its file (the service sends again what the broker had not
  // acknowledged): queued behind what waits, like a new line.
  void PublishReplayedRecord(const QByteArray& payload, int64_t line, const QString& file);
  // While set, record lines the session writes are not queued here: the service reads them
  // back from the file instead, in order behind the lines it is sending again.
  bool holdRecordLines = false;
  // The service says what the sensor is doing: "online", or "down" with the reason; a warning
  // tells of trouble while it runs. Retained on the status topic now and on every connection
  // (the window leaves it alone: its status is "online" once connected).
  void SetSensorStatus(const QString& state, const QString& reason, const QString& warning);
  // The 247 words after a successful GET or SEND. `op` "GET"/"SEND"; target 1 RAM, 2 EEPROM, 3 FILE.
  void PublishParameters(const char* op, uint16_t target);

  bool on() const { return state_ != State::Off; }
  State state() const { return state_; }
  QString prefix() const { return prefix_; }
  QString StateText() const;
  // A username and password go to a broker without TLS: the panel says so under the state.
  bool CredentialsInTheClear() const { return !settings_.password.isEmpty() && settings_.tlsCa.isEmpty(); }
  uint64_t sent() const { return sent_; }
  uint64_t liveSkipped() const { return liveSkipped_; }
  const RecordQueue& queue() const { return *queue_; }

  // Connects at Start, not only once the sensor has said who it is: for a topic fixed by the
  // settings (the service's), so a sensor that never answers can still be said to be down.
  // The status names the sensor once it is known (the connection is made anew for its will).
  bool connectBeforeIdentified = false;
  // Tests and the benchmark shorten these before Start.
  int connectTimeoutMs = 10000;
  int minRetryMs = 1000;
  int maxRetryMs = 16000;
  size_t queueBytes = RecordQueue::kDefaultMaxBytes;
  // Record messages in flight at once: enough to keep a distant broker busy, few enough that a
  // burst of acknowledgements never holds a frame back.
  static constexpr size_t kWindow = 256;

 signals:
  // The state or its text changed; the counters changed (told a few times a second at most).
  void StateChanged();
  void CountsChanged();
  // The broker has acknowledged every record message up to this one's line of `file`.
  void RecordAcknowledged(qint64 line, const QString& file);
  // The full queue let `count` record messages go unacknowledged.
  void RecordsDropped(quint64 count);

 private:
  void Connect();
  void Connected();
  void Drain();
  void SetPrefix(const QString& prefix);
  QString PrefixFor(const QString& ident) const;
  void ClientStateChanged();
  void ShowState() { emit StateChanged(); }
  void ShowCountsSoon();
  QByteArray SensorStatusPayload() const;
  void QueueRecord(const QByteArray& payload, int64_t line, const QString& file);

  Session& session_;
  QString override_;
  PublishSettings settings_;
  QString damaged_;  // why publishing is off, when the file was at fault
  State state_ = State::Off;
  bool identified_ = false;  // the sensor has answered its identification (its text may be empty)
  QString ident_;
  QString prefix_;
  QByteArray liveTopic_, recordTopic_, statusTopic_, parametersTopic_, droppedTopic_;
  QByteArray pendingParameters_;  // the latest image: retained, sent again on every connection
  std::unique_ptr<MqttClient> client_;
  std::unique_ptr<RecordQueue> queue_;
  uint64_t sent_ = 0, liveSkipped_ = 0;
  std::array<char, 256> frameBuffer_{};
  QTimer countsTimer_;
  bool managedStatus_ = false;
  QString sensorState_ = QStringLiteral("online"), sensorReason_, sensorWarning_;
  int64_t sensorSince_ = 0;
  uint64_t acknowledgedSeq_ = 0;
};

}  // namespace tavolux
