#pragma once
// One sensor of the service, on a thread of its own: its session, its publisher and its timers
// live there, so the waits of a silent sensor hold no other back. It connects, identifies,
// reads the image, then runs the live loop (or the triggered recording) until the link fails,
// says "down" and tries again after a growing pause, until it is told to stop.
// Its parts each have a file: the thread's start and end here (sensor_worker.cpp), the course
// (sensor_course.cpp), the record files and their replay (sensor_records.cpp), the status and
// its warnings (sensor_status.cpp).
#include <QDate>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/files/record_position.h"
#include "core/files/serve_file.h"

class QFile;
class QTimer;

namespace tavolux {

class Session;
class Publisher;
class PositionKeeper;

class SensorWorker : public QObject {
  Q_OBJECT

 public:
  // `head`: the file's head (its sensors are not looked at). `positions` keeps the positions of
  // the head's state folder.
  SensorWorker(const ServeSettings& head, const ServeSensor& sensor, std::shared_ptr<PositionKeeper> positions);
  ~SensorWorker() override;

  const ServeSensor& sensor() const { return sensor_; }
  // From any thread: the loop ends after its frame (a silent sensor's wait after a short
  // grace), the position is kept, "offline" published; then Finished.
  void RequestStop();
  // Milliseconds on the monotonic clock when the thread's event loop last turned.
  int64_t LastBeatMs() const { return lastBeat_.load(); }
  static int64_t MonotonicMs();
  // From any thread: the sensors of the file as read last, whose files this one's must not meet.
  void SetHall(const std::vector<ServeSensor>& sensors);

  static constexpr int kGraceMs = 250;
  // How often the thread says its loop turns.
  static constexpr int kBeatMs = 250;

 public slots:
  // On the worker's thread; returns once stopped.
  void Run();

 signals:
  // The first attempt to reach the sensor has ended, either way.
  void Tried(const QString& name);
  void Finished(const QString& name);

 private:
  void Stop();

  // The course (sensor_course.cpp): connect, identify, read the image, the loop, down and back.
  void RunCourse();
  void ConfigureLink();
  bool ConnectSensor(QString* why);
  QString RunLoop();
  void FrameStep();
  QString FailureText(const QString& what) const;
  QString LinkLostText() const;
  QString Where() const;

  // Record files, positions and the replay (sensor_records.cpp).
  void WriteRecordLine();
  void AfterLine();
  QString CurrentRecordFile();
  void CheckFilesMeet(const QDate& day);
  bool OpenForReplay(QFile& f, const QString& file);
  void LoadPosition();
  void OnRecordLineWritten(qint64 line, const QString& file);
  void OnAcknowledged(qint64 line, const QString& file);
  void SavePosition();
  void WatchStateFile();
  void BeginReplay(const RecordPosition& from);
  void ReplayChunk();
  void ReplayPass();
  void Damaged(const QString& file, int64_t line, const QString& why);
  bool FromBeforeStart(const QString& file, int64_t line) const;
  uint16_t CalcmodeOf(const QString& file, int64_t line) const;
  int PositionCalcmode(const QString& file, int64_t line) const;

  // The status and its warnings (sensor_status.cpp).
  void SetStatus(const QString& state, const QString& reason);
  void SetWarning(QString* slot, const QString& text);
  void PublishStatus();
  void Log(const QString& text) const;

  const ServeSettings head_;
  const ServeSensor sensor_;
  std::atomic<int64_t> lastBeat_;
  std::atomic<bool> stopAsked_{false};
  bool stopping_ = false;
  bool abandon_ = false;

  std::unique_ptr<Session> session_;
  std::unique_ptr<Publisher> publisher_;
  std::unique_ptr<QTimer> beat_, grace_, stateWatch_, replayTimer_;

  // The course.
  bool everOnline_ = false;
  QString ident_;
  int32_t failedMissing_ = 0;
  bool serverClosed_ = false;
  QString endReason_;
  int garbled_ = 0;
  int64_t nextLineNs_ = 0;

  // The status.
  QString state_, reason_;
  QString diskWarning_, stateWarning_, brokerWarning_, positionWarning_, replayWarning_;
  // The day's record file is another sensor's file too: no lines until the names part again.
  QString meetWarning_;
  // A record file that cannot be read back (no regular file, another user's).
  QString readWarning_;
  QString lastLoggedDown_;

  // The record files.
  std::vector<ServeSensor> hall_;
  QDate meetCheckedOn_;  // the day CheckFilesMeet last looked at
  int linesLostSeen_ = 0;
  QString recordFile_;  // the file lines go to now
  QHash<QString, QDate> fileDates_;
  bool stateTrusted_ = true;
  std::shared_ptr<PositionKeeper> positions_;
  uint64_t stateWrites_ = 0;  // the keeper's writes seen by WatchStateFile

  RecordPosition saved_, pending_;
  bool havePosition_ = false;
  // The lines that were in the record file when this run began were recorded under the
  // position's CALCMODE; those after it under the image this run reads.
  QString startFile_;
  QDate startDate_;
  int64_t startLines_ = 0;
  int loadedCalcmode_ = -1;
  bool imageRead_ = false;
  // Lines of the record file that are no record line (a power cut's zero bytes), skipped.
  uint64_t damagedLines_ = 0;
  QString firstDamage_;

  struct Replay {
    bool active = false;
    QStringList files;
    QList<QDate> dates;
    int index = 0;
    qint64 offset = 0;   // bytes of files[index] already read
    int64_t lineNo = 0;  // lines of files[index] already read
    int64_t skipTo = 0;  // lines up to this one were acknowledged already
    uint64_t sent = 0;
    uint64_t damaged = 0;
  } replay_;
};

}  // namespace tavolux
