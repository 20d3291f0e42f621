#include "serve/sensor_worker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "core/files/file_trust.h"
#include "core/files/record_file.h"
#include "core/files/record_lines.h"
#include "core/model/parameter_block.h"
#include "core/protocol/frame_codec.h"
#include "core/publish/payload.h"
#include "core/publish/publisher.h"
#include "core/session/session.h"
#include "serve/service_log.h"

namespace tavolux {

namespace {

// Positions are kept a few times a second, not on every acknowledgement: a crash costs a
// few lines sent twice, never one lost.
constexpr int kPositionPeriodMs = 250;
constexpr int kReplayPeriodMs = 20;
constexpr int kReplayLinesPerPass = 500;
// Answers in a row without the answer mark before the link counts as broken.
constexpr int kGarbledLimit = 3;
// How often a triggered recording looks for garbage (it has no answers to count).
constexpr int kGarbleWatchMs = 250;
// Days of daily files looked through after the acknowledged one.
constexpr int kReplayDaysMax = 400;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int64_t SensorWorker::MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

SensorWorker::SensorWorker(const ServeSettings& head, const ServeSensor& sensor)
    : head_(head), sensor_(sensor), hall_(head.sensors), lastBeat_(MonotonicMs()) {}

SensorWorker::~SensorWorker() = default;

void SensorWorker::Log(const QString& text) const { ServeLog(sensor_.name + QStringLiteral(": ") + text); }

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

// ---------------------------------------------------------------------------------------------
// Status

void SensorWorker::PublishStatus() {
  QStringList warnings;
  for (const QString* w : {&meetWarning_, &diskWarning_, &readWarning_, &stateWarning_,
                           &brokerWarning_, &positionWarning_, &replayWarning_})
    if (!w->isEmpty()) warnings << *w;
  // Nothing is said before the state is known: a retained status of before stays until then.
  if (publisher_ && !state_.isEmpty()) publisher_->SetSensorStatus(state_, reason_, warnings.join(QStringLiteral("; ")));
}

void SensorWorker::SetStatus(const QString& state, const QString& reason) {
  state_ = state;
  reason_ = reason;
  PublishStatus();
}

// Told once when it starts and once when it ends, never per line.
void SensorWorker::SetWarning(QString* slot, const QString& text) {
  if (*slot == text) return;
  if (!text.isEmpty())
    Log(text);
  else
    Log(QStringLiteral("%1: mended").arg(slot->section(QLatin1Char(':'), 0, 0)));
  *slot = text;
  PublishStatus();
}

// ---------------------------------------------------------------------------------------------
// The sensor

void SensorWorker::ConfigureLink() {
  SensorLink& l = session_->link;
  l.Interface = sensor_.interface;
  l.ServerName = sensor_.host;
  l.PortNumber = sensor_.port;
  l.PortText = QString::number(sensor_.port);
  l.ComPort = sensor_.comPort;
  l.BaudIndex = sensor_.baudIndex;
  l.SerialPortsFile = head_.serialPorts;
  l.AnswerTimeoutS = head_.answerTimeoutS;
  // The identification takes longer over TCP/IP (5 s against 3 s by default).
  l.IdentTimeoutS = head_.answerTimeoutS * 5.0 / 3.0;
  l.ConnectTimeoutMs = static_cast<int>(std::lround(head_.connectTimeoutS * 1000.0));
  l.Abandon = [this] { return abandon_; };
  l.onTimeout = [this] { failedMissing_ = session_->link.BytesMissing; };
}

QString SensorWorker::LinkLostText() const {
  if (session_->link.Interface == 0)
    return QStringLiteral("the serial device %1 is gone").arg(session_->link.SerialDevice());
  return QStringLiteral("the server closed the connection");
}

QString SensorWorker::Where() const {
  if (sensor_.interface == 1) return QStringLiteral("%1:%2").arg(sensor_.host).arg(sensor_.port);
  return QStringLiteral("COM %1 (%2)").arg(sensor_.comPort).arg(session_->link.SerialDevice());
}

QString SensorWorker::FailureText(const QString& what) const {
  if (session_->link.ConnectionLost() || serverClosed_) return QStringLiteral("%1: %2").arg(what, LinkLostText());
  QString how;
  if (failedMissing_ == kFrameBytes)
    how = QStringLiteral("no answer");
  else if (failedMissing_ == 0)
    how = QStringLiteral("wrong answer");
  else if (failedMissing_ > 0)
    how = QStringLiteral("%1 of %2 answer bytes").arg(kFrameBytes - failedMissing_).arg(kFrameBytes);
  else
    how = QStringLiteral("%1 bytes more than an answer").arg(-failedMissing_);
  return QStringLiteral("%1: %2 (TIMEOUT)").arg(what, how);
}

bool SensorWorker::ConnectSensor(QString* why) {
  SensorLink& l = session_->link;
  l.DisconnectTcpServer();
  l.CloseSerialPort();
  serverClosed_ = false;
  failedMissing_ = 0;
  const OperationResult opened = session_->OpenInterface();
  if (!opened.ok()) {
    // The link's own text, as the window shows it (three of them end in a blank).
    *why = QStringLiteral("cannot connect to %1: %2").arg(Where(), opened.why.trimmed());
    return false;
  }
  if (stopping_) return false;
  const OperationResult ident = session_->ReadIdentification();
  if (!ident.ok()) {
    *why = FailureText(QStringLiteral("no identification"));
    return false;
  }
  ident_ = session_->IdentificationText().trimmed();
  if (stopping_) return false;
  // The image tells what the frames mean (CALCMODE); it is published retained.
  const OperationResult image = session_->ReadImage(kTargetRam);
  if (!image.ok()) {
    *why = FailureText(QStringLiteral("the parameters could not be read"));
    return false;
  }
  if (session_->WrongAnswers > 0) {
    *why = QStringLiteral("garbled answers: %1 of %2 parameter answers were not the ones asked for")
               .arg(session_->WrongAnswers)
               .arg(2 + kTeachRowCount);
    return false;
  }
  imageRead_ = true;
  if (havePosition_) {
    pending_.calcmode = PositionCalcmode(pending_.file, pending_.line);
    SavePosition();
  }
  return true;
}

void SensorWorker::FrameStep() {
  // An answer without its mark is no measurement: a sensor that keeps sending such is broken.
  if (WordAt(session_->link.RxFrame.data(), 0) != kAnswerMark) {
    if (++garbled_ >= kGarbledLimit) {
      endReason_ = QStringLiteral("garbled answers: %1 in a row without the answer mark").arg(garbled_);
      session_->Running = 0;
    }
    return;
  }
  garbled_ = 0;
  session_->TakeLiveFrame();
  if (sensor_.record.isEmpty() || sensor_.trigger) return;
  const int64_t now = NowNs();
  if (now < nextLineNs_) return;
  const auto step = static_cast<int64_t>(sensor_.intervalS * 1e9);
  // The pace holds from line to line; after a stall it starts again from now, with no lines
  // made up for the frames that did not come.
  nextLineNs_ = nextLineNs_ + step > now ? nextLineNs_ + step : now + step;
  WriteRecordLine();
}

void SensorWorker::WriteRecordLine() {
  session_->RecordFile = CurrentRecordFile();
  if (!meetWarning_.isEmpty()) return;
  session_->AppendRecordLine();
  AfterLine();
}

void SensorWorker::AfterLine() {
  if (!meetWarning_.isEmpty()) {
    linesLostSeen_ = session_->LinesLost;  // not written on purpose, said by meetWarning_
  } else if (session_->LinesLost != linesLostSeen_) {
    linesLostSeen_ = session_->LinesLost;
    SetWarning(&diskWarning_, QStringLiteral("record file: %1 cannot be written (%2); lines are lost")
                                  .arg(session_->RecordFile, session_->LostReason));
  } else if (!diskWarning_.isEmpty()) {
    SetWarning(&diskWarning_, QString());
  }
  if (stopping_) session_->Running = 0;
}

QString SensorWorker::RunLoop() {
  if (stopping_) return {};
  endReason_.clear();
  garbled_ = 0;
  failedMissing_ = 0;
  session_->onRequest = [this] {
    if (stopping_) session_->Running = 0;
  };
  if (sensor_.trigger) {
    session_->RecordFile = CurrentRecordFile();
    session_->BeginRecording(0);
    linesLostSeen_ = 0;
    // A triggered sensor answers nothing, so what it sends is the only sign of garbage: frames
    // damaged or out of step, or noise a few frames long, with no good frame between them.
    const auto badSoFar = [this] {
      const TriggeredFrames& t = session_->link.Triggered;
      return t.FramesDamaged + t.FramesSkipped + t.BytesSkipped / kFrameBytes;
    };
    uint64_t badAtLastLine = 0;
    QTimer watch;
    watch.setInterval(kGarbleWatchMs);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      const uint64_t bad = badSoFar() - badAtLastLine;
      if (bad >= kGarbledLimit && session_->Running == 1) {
        endReason_ = QStringLiteral("garbled frames: %1 in a row damaged or out of step").arg(bad);
        session_->Running = 0;
      }
    });
    watch.start();
    session_->RunTriggeredRecording(
        [this] {
          const QString file = CurrentRecordFile();
          session_->RecordFile = meetWarning_.isEmpty() ? file : QString();
        },
        [&] {
          badAtLastLine = badSoFar();
          AfterLine();
        });
  } else {
    nextLineNs_ = 0;  // the first frame makes a line at once
    linesLostSeen_ = session_->LinesLost;
    session_->RunFrameLoop([this] { FrameStep(); });
  }
  session_->onRequest = nullptr;
  if (stopping_) return {};
  if (!endReason_.isEmpty()) return endReason_;
  if (!session_->link.InterfaceOpen() || serverClosed_) return LinkLostText();
  return FailureText(QStringLiteral("the sensor stopped answering"));
}

// ---------------------------------------------------------------------------------------------
// Record files and positions

QString SensorWorker::CurrentRecordFile() {
  const QDate today = QDate::currentDate();
  const QString file = QDir::toNativeSeparators(RecordFileOfDate(sensor_.record, today));
  if (file != recordFile_) {
    recordFile_ = file;
    fileDates_.insert(file, today);
    Log(QStringLiteral("record file %1").arg(file));
  }
  // Every new day, also for a sensor whose own name stays: another's dated name may meet it.
  if (today != meetCheckedOn_) CheckFilesMeet(today);
  return file;
}

// A new day can make two sensors' names meet (r-%d.dat and r-04.dat): both stop recording, as
// does one whose file is a position file, and every other sensor goes on.
void SensorWorker::CheckFilesMeet(const QDate& day) {
  meetCheckedOn_ = day;
  QString text;
  for (const FilesMeeting& m : FilesThatMeet(head_.state, hall_, day))
    if (m.Concerns(sensor_.name))
      text = QStringLiteral("record file: %1 on %2; no lines are recorded")
                 .arg(m.Text(), day.toString(Qt::ISODate));
  SetWarning(&meetWarning_, text);
}

// Only a record file of the service's own is read back: the lines it sends are its own records.
bool SensorWorker::OpenForReplay(QFile& f, const QString& file) {
  if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink()) return false;  // none yet
  QString why;
  if (OpenOwnForReading(f, file, &why)) return true;
  SetWarning(&readWarning_,
             QStringLiteral("record file: %1; its lines are not sent again").arg(why));
  return false;
}

void SensorWorker::LoadPosition() {
  const QString path = RecordPositionFile(head_.state, sensor_.name);
  const QString file = CurrentRecordFile();
  startFile_ = file;
  startDate_ = QDate::currentDate();
  QString why;
  startLines_ = QFileInfo::exists(file) ? CountFileLines(file, &why) : 0;
  if (!why.isEmpty()) SetWarning(&readWarning_, QStringLiteral("record file: %1").arg(why));
  // A state folder that others could change holds positions they chose: none is read or kept.
  if (MakeFolder(head_.state, 0755, &why)) {
    why = UntrustedPath(head_.state, static_cast<uint>(::geteuid()));
    if (!why.isEmpty()) {
      stateTrusted_ = false;
      SetWarning(&stateWarning_,
                 QStringLiteral("state folder: %1 is not trusted (%2); no position is read or "
                                "kept, after a restart lines may go twice or not at all")
                     .arg(head_.state, why));
      return;
    }
  }
  RecordPosition p;
  QString damage;
  bool loaded = LoadRecordPosition(path, &p, &damage);
  if (loaded && !IsRecordFileOf(sensor_.record, p.file)) {
    loaded = false;
    damage = QStringLiteral("names %1, no record file of this sensor").arg(p.file);
  }
  if (loaded) {
    saved_ = pending_ = p;
    havePosition_ = true;
    loadedCalcmode_ = p.calcmode;
    fileDates_.insert(p.file, p.date);
    BeginReplay(p);
    return;
  }
  if (!damage.isEmpty()) {
    // Which lines went is not known: the file's lines go again (twice rather than never).
    SetWarning(&positionWarning_, QStringLiteral("position file: %1 %2; the lines of %3 go again from its start")
                                      .arg(path, damage, file));
    pending_ = {file, startDate_, 0, -1};
    havePosition_ = true;
    SavePosition();
    BeginReplay(pending_);
    return;
  }
  // None yet: what the file holds now was not ours to send; every line from here on is.
  pending_ = {file, startDate_, startLines_, -1};
  havePosition_ = true;
  SavePosition();
}

bool SensorWorker::FromBeforeStart(const QString& file, int64_t line) const {
  if (file == startFile_) return line <= startLines_;
  const QDate d = fileDates_.value(file);
  return d.isValid() && d < startDate_;
}

uint16_t SensorWorker::CalcmodeOf(const QString& file, int64_t line) const {
  if (loadedCalcmode_ >= 0 && (!imageRead_ || FromBeforeStart(file, line)))
    return static_cast<uint16_t>(loadedCalcmode_);
  return session_->image.params[kCalcmode];
}

// What the position file keeps: the CALCMODE of the lines after `line`.
int SensorWorker::PositionCalcmode(const QString& file, int64_t line) const {
  if (loadedCalcmode_ >= 0 && (!imageRead_ || FromBeforeStart(file, line + 1))) return loadedCalcmode_;
  return imageRead_ ? session_->image.params[kCalcmode] : -1;
}

void SensorWorker::SavePosition() {
  if (!havePosition_ || !stateTrusted_ || pending_ == saved_) return;
  QString error;
  if (MakeFolder(head_.state, 0755, &error) &&
      SaveRecordPosition(RecordPositionFile(head_.state, sensor_.name), pending_, &error)) {
    saved_ = pending_;
    if (!stateWarning_.isEmpty()) SetWarning(&stateWarning_, QString());
  } else {
    SetWarning(&stateWarning_, QStringLiteral("state folder: %1 cannot be written (%2); after a restart "
                                              "lines may go twice")
                                   .arg(head_.state, error));
  }
}

void SensorWorker::OnAcknowledged(qint64 line, const QString& file) {
  pending_ = {file, fileDates_.value(file, QDate::currentDate()), line, PositionCalcmode(file, line)};
  if (!positionTimer_->isActive()) positionTimer_->start(kPositionPeriodMs);
}

void SensorWorker::OnRecordLineWritten(qint64 line, const QString& file) {
  if (replay_.active || line < 0) return;
  // The broker is behind: the file keeps the lines until it has caught up.
  if (publisher_->queue().bytes() < head_.recordQueueBytes / 2) return;
  RecordPosition from{file, fileDates_.value(file, QDate::currentDate()), line, -1};
  SetWarning(&brokerWarning_, QStringLiteral("record queue: full, the broker is behind; lines wait in the file"));
  BeginReplay(from);
  replay_.offset = QFileInfo(file).size();
  replay_.lineNo = line;
}

// Lines after `from`: the rest of its file, then the files of the days since, in order.
void SensorWorker::BeginReplay(const RecordPosition& from) {
  replay_ = Replay();
  replay_.files << from.file;
  replay_.dates << from.date;
  replay_.skipTo = from.line;
  const QDate today = QDate::currentDate();
  if (RecordPatternHasDate(sensor_.record) && from.date.isValid()) {
    QDate d = std::max(from.date.addDays(1), today.addDays(-kReplayDaysMax));
    for (; d <= today; d = d.addDays(1)) {
      const QString f = QDir::toNativeSeparators(RecordFileOfDate(sensor_.record, d));
      if (replay_.files.contains(f)) continue;
      if (d != today && !QFileInfo::exists(f)) continue;
      replay_.files << f;
      replay_.dates << d;
      fileDates_.insert(f, d);
    }
  } else if (!replay_.files.contains(CurrentRecordFile())) {
    replay_.files << CurrentRecordFile();
    replay_.dates << today;
  }
  replay_.active = true;
  publisher_->holdRecordLines = true;
  replayTimer_->start(kReplayPeriodMs);
}

void SensorWorker::ReplayChunk() {
  const uint64_t damagedBefore = damagedLines_;
  ReplayPass();
  // The count on the status follows once a pass, the log has told of the first only.
  if (damagedLines_ != damagedBefore) {
    replayWarning_ = QStringLiteral("record file: %1 damaged lines skipped (the first: %2)").arg(damagedLines_).arg(firstDamage_);
    PublishStatus();
  }
}

void SensorWorker::Damaged(const QString& file, int64_t line, const QString& why) {
  ++replay_.damaged;
  if (damagedLines_++ > 0) return;
  firstDamage_ = QStringLiteral("line %1 of %2, %3").arg(line).arg(file, why);
  Log(QStringLiteral("record file %1: line %2 skipped (%3); the lines after it go on").arg(file).arg(line).arg(why));
}

void SensorWorker::ReplayPass() {
  if (!replay_.active) {
    replayTimer_->stop();
    return;
  }
  int pushed = 0;
  const auto room = [&] {
    return pushed < kReplayLinesPerPass && publisher_->queue().bytes() < head_.recordQueueBytes / 2;
  };
  while (room()) {
    const QString file = replay_.files[replay_.index];
    QFile f(file);
    bool atEnd = true;
    if (OpenForReplay(f, file) && f.seek(replay_.offset)) {
      while (room()) {
        // A last line still being written comes whole with a later pass.
        RecordFileLine next;
        if (!ReadRecordFileLine(f, &next)) break;
        replay_.offset += next.length;
        ++replay_.lineNo;
        if (next.TooLong()) {
          if (replay_.lineNo > replay_.skipTo)
            Damaged(file, replay_.lineNo, QStringLiteral("%1 bytes, too long for a record line").arg(next.length));
          continue;
        }
        if (replay_.lineNo <= replay_.skipTo) continue;
        const QByteArray& line = next.text;
        MeasurementFrame m;
        QDateTime when;
        if (!ParseRecordLine(line, &m, &when)) {
          if (replay_.lineNo > 1) Damaged(file, replay_.lineNo, QStringLiteral("no record line"));  // 1: the header
          continue;
        }
        publisher_->PublishReplayedRecord(ReplayedRecordPayload(m, CalcmodeOf(file, replay_.lineNo),
                                                                when.toMSecsSinceEpoch(), replay_.lineNo, file),
                                          replay_.lineNo, file);
        ++replay_.sent;
        ++pushed;
      }
      atEnd = f.atEnd();
    }
    if (!atEnd) return;  // the queue is full enough: go on when it has drained
    if (replay_.index + 1 < replay_.files.size()) {
      ++replay_.index;
      replay_.offset = 0;
      replay_.lineNo = 0;
      replay_.skipTo = 0;
      continue;
    }
    // At the end of the newest file. A new day may have begun meanwhile.
    const QString current = sensor_.record.isEmpty() ? file : CurrentRecordFile();
    if (current != file && !replay_.files.contains(current)) {
      replay_.files << current;
      replay_.dates << QDate::currentDate();
      continue;
    }
    replay_.active = false;
    publisher_->holdRecordLines = false;
    replayTimer_->stop();
    if (replay_.damaged > 0)
      Log(QStringLiteral("%1 record lines sent again from the file, %2 damaged lines skipped")
              .arg(replay_.sent)
              .arg(replay_.damaged));
    else if (replay_.sent > 0)
      Log(QStringLiteral("%1 record lines sent again from the file").arg(replay_.sent));
    if (!brokerWarning_.isEmpty()) SetWarning(&brokerWarning_, QString());
    return;
  }
}

// ---------------------------------------------------------------------------------------------
// The run

void SensorWorker::Run() {
  session_ = std::make_unique<Session>();
  publisher_ = std::make_unique<Publisher>(*session_);
  beat_ = std::make_unique<QTimer>();
  grace_ = std::make_unique<QTimer>();
  positionTimer_ = std::make_unique<QTimer>();
  replayTimer_ = std::make_unique<QTimer>();
  beat_->setInterval(kBeatMs);
  connect(beat_.get(), &QTimer::timeout, this, [this] { lastBeat_ = MonotonicMs(); });
  beat_->start();
  grace_->setSingleShot(true);
  connect(grace_.get(), &QTimer::timeout, this, [this] { abandon_ = true; });
  positionTimer_->setSingleShot(true);
  connect(positionTimer_.get(), &QTimer::timeout, this, [this] { SavePosition(); });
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

  const int minMs = std::max(1, static_cast<int>(std::lround(head_.retryMinS * 1000.0)));
  const int maxMs = std::max(minMs, static_cast<int>(std::lround(head_.retryMaxS * 1000.0)));
  int backoffMs = minMs;
  bool tried = false;
  while (!stopping_) {
    QString why;
    const bool up = ConnectSensor(&why);
    if (stopping_) break;
    if (up) {
      backoffMs = minMs;
      Log(QStringLiteral("%1 %2: %3").arg(everOnline_ ? QStringLiteral("back on") : QStringLiteral("connected to"),
                                          Where(), ident_));
      everOnline_ = true;
      lastLoggedDown_.clear();
      SetStatus(QStringLiteral("online"), QString());
      if (!tried) {
        tried = true;
        emit Tried(sensor_.name);
      }
      why = RunLoop();
      if (stopping_) break;
    }
    SetStatus(QStringLiteral("down"), why);
    if (why != lastLoggedDown_) {
      Log(QStringLiteral("down: %1; trying again in %2 s").arg(why).arg(backoffMs / 1000.0));
      lastLoggedDown_ = why;
    }
    if (!tried) {
      tried = true;
      emit Tried(sensor_.name);
    }
    session_->link.DisconnectTcpServer();
    session_->link.CloseSerialPort();
    session_->link.WaitUntil(backoffMs / 1000.0, [this] { return stopping_; });
    backoffMs = std::min(backoffMs * 2, maxMs);
  }

  positionTimer_->stop();
  replayTimer_->stop();
  SavePosition();
  publisher_->Shutdown();
  session_->link.DisconnectTcpServer();
  session_->link.CloseSerialPort();
  publisher_.reset();
  session_.reset();
  beat_.reset();
  grace_.reset();
  positionTimer_.reset();
  replayTimer_.reset();
  Log(QStringLiteral("stopped"));
  emit Finished(sensor_.name);
}

}  // namespace tavolux
