// The sensor's object as the service holds it: its thread's start and end, and the stop.
#include "serve/sensor_worker.h"

#include <QHostInfo>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/publish/payload.h"
#include "core/publish/publisher.h"
#include "core/session/session.h"
#include "serve/position_keeper.h"
#include "serve/service_log.h"

namespace tavolux {

int64_t SensorWorker::MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

SensorWorker::SensorWorker(const ServeSettings& head, const ServeSensor& sensor,
                           std::shared_ptr<PositionKeeper> positions)
    : head_(head), sensor_(sensor), lastBeat_(MonotonicMs()), hall_(head.sensors), positions_(std::move(positions)) {}

SensorWorker::~SensorWorker() = default;

void SensorWorker::RequestStop() {
  stopAsked_ = true;
  QMetaObject::invokeMethod(this, [this] { Stop(); }, Qt::QueuedConnection);
}

void SensorWorker::SetHall(const std::vector<ServeSensor>& sensors) {
  QMetaObject::invokeMethod(
      this,
      [this, sensors] {
        hall_ = sensors;
        // A sensor whose file another one met may be free again, or newly met.
        if (!sensor_.record.isEmpty() && meetCheckedOn_.isValid()) CheckFilesMeet(QDate::currentDate());
      },
      Qt::QueuedConnection);
}

void SensorWorker::Stop() {
  if (stopping_) return;
  stopping_ = true;
  if (session_) session_->Running = 0;
  // A frame under way gets its answer; a sensor that stays silent is not waited for.
  if (grace_) grace_->start(kGraceMs);
}

void SensorWorker::Run() {
  session_ = std::make_unique<Session>();
  publisher_ = std::make_unique<Publisher>(*session_);
  beat_ = std::make_unique<QTimer>();
  grace_ = std::make_unique<QTimer>();
  stateWatch_ = std::make_unique<QTimer>();
  replayTimer_ = std::make_unique<QTimer>();
  beat_->setInterval(kBeatMs);
  connect(beat_.get(), &QTimer::timeout, this, [this] { lastBeat_ = MonotonicMs(); });
  beat_->start();
  grace_->setSingleShot(true);
  connect(grace_.get(), &QTimer::timeout, this, [this] { abandon_ = true; });
  connect(stateWatch_.get(), &QTimer::timeout, this, [this] { WatchStateFile(); });
  connect(replayTimer_.get(), &QTimer::timeout, this, [this] { ReplayChunk(); });
  if (stopAsked_) Stop();

  ConfigureLink();
  // Often run as root: record lines go only into files of the service's own.
  session_->RecordTrust = AppendTrust::OwnFileOnly;
  QObject::connect(session_.get(), &Session::LinkLost, this, [this] { serverClosed_ = true; });

  PublishSettings ps = head_.publish;
  ps.topic = head_.publish.topic + QLatin1Char('/') + sensor_.name;
  // One connection per sensor: each needs its own client id, and a steady one.
  ps.clientId = (head_.publish.clientId.isEmpty()
                     ? QStringLiteral("tavolux-scope-") + TopicSafe(QHostInfo::localHostName())
                     : head_.publish.clientId) +
                QLatin1Char('-') + sensor_.name;
  ps.live = sensor_.live;
  publisher_->minRetryMs = static_cast<int>(std::lround(head_.retryMinS * 1000.0));
  publisher_->maxRetryMs = static_cast<int>(std::lround(head_.retryMaxS * 1000.0));
  publisher_->queueBytes = head_.recordQueueBytes;
  // The topic is the file's: a sensor that never answers is said to be down all the same.
  publisher_->connectBeforeIdentified = true;
  publisher_->Start(ps);
  QObject::connect(publisher_.get(), &Publisher::RecordAcknowledged, this,
                   [this](qint64 line, const QString& file) { OnAcknowledged(line, file); });
  QObject::connect(session_.get(), &Session::RecordLineWritten, this,
                   [this](qint64 line, const QString& file, qint64) { OnRecordLineWritten(line, file); });
  QObject::connect(publisher_.get(), &Publisher::RecordsDropped, this, [this](quint64 n) {
    SetWarning(&brokerWarning_, QStringLiteral("record queue: full, %1 record messages dropped; they go again "
                                               "from the file after a restart")
                                    .arg(publisher_->queue().droppedTotal()));
    (void)n;
  });
  QObject::connect(publisher_.get(), &Publisher::StateChanged, this, [this, last = Publisher::State::Off]() mutable {
    const Publisher::State s = publisher_->state();
    if (s == last) return;
    if (s == Publisher::State::Connected || (s == Publisher::State::Down && last != Publisher::State::Connecting))
      Log(QStringLiteral("broker %1").arg(publisher_->StateText().section(QLatin1Char('\n'), 0, 0)));
    else if (s == Publisher::State::Down)
      Log(QStringLiteral("broker %1").arg(publisher_->StateText()));
    last = s;
  });
  if (!sensor_.record.isEmpty()) LoadPosition();
  RunCourse();

  stateWatch_->stop();
  replayTimer_->stop();
  SavePosition();
  publisher_->Shutdown();
  session_->link.DisconnectTcpServer();
  session_->link.CloseSerialPort();
  publisher_.reset();
  session_.reset();
  beat_.reset();
  grace_.reset();
  stateWatch_.reset();
  replayTimer_.reset();
  Log(QStringLiteral("stopped"));
  emit Finished(sensor_.name);
}

}  // namespace tavolux
