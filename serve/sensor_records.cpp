// The sensor's record files: the day's file, files that meet another sensor's, the position
// the broker's acknowledgements have reached, and the replay of the lines after it.
#include "serve/sensor_worker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include "core/files/file_trust.h"
#include "core/files/record_file.h"
#include "core/files/record_lines.h"
#include "core/model/parameter_block.h"
#include "core/publish/payload.h"
#include "core/publish/publisher.h"
#include "core/session/session.h"
#include "serve/position_keeper.h"

namespace tavolux {

namespace {

// How often a sensor looks whether the state file's last write went well.
constexpr int kStateWatchMs = 250;
constexpr int kReplayPeriodMs = 20;
constexpr int kReplayLinesPerPass = 500;
// Days of daily files looked through after the acknowledged one.
constexpr int kReplayDaysMax = 400;

}  // namespace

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
  stateWatch_->start(kStateWatchMs);
  const PositionKeeper::Start start = positions_->Take(sensor_.name);
  const QString path = start.file;
  RecordPosition p = start.position;
  QString damage = start.damage;
  bool loaded = start.kind == PositionKeeper::Start::Found;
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

// Handed to the keeper, which writes it within a second: a crash costs that second's lines
// sent twice, never one lost.
void SensorWorker::SavePosition() {
  if (!havePosition_ || !stateTrusted_ || pending_ == saved_) return;
  positions_->Keep(sensor_.name, pending_);
  saved_ = pending_;
}

// A write of the state file that failed, or went well again, is said on every sensor it keeps.
void SensorWorker::WatchStateFile() {
  uint64_t writes = 0;
  const QString error = positions_->LastError(&writes);
  if (writes == stateWrites_ || !stateTrusted_) return;
  stateWrites_ = writes;
  if (error.isEmpty()) {
    if (!stateWarning_.isEmpty()) SetWarning(&stateWarning_, QString());
  } else {
    SetWarning(&stateWarning_, QStringLiteral("state folder: %1 cannot be written (%2); after a restart "
                                              "lines may go twice")
                                   .arg(head_.state, error));
  }
}

void SensorWorker::OnAcknowledged(qint64 line, const QString& file) {
  pending_ = {file, fileDates_.value(file, QDate::currentDate()), line, PositionCalcmode(file, line)};
  SavePosition();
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

}  // namespace tavolux
