#pragma once
// Where the broker's acknowledgements of a sensor's record lines have got to: the record file,
// the day it belongs to and the last line (numbered as the file counts them, the header being
// line 1) that the broker acknowledged, with every line before it. Kept in the service's state
// folder as one small file per sensor, rewritten whole.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <cstdint>

namespace tavolux {

struct RecordPosition {
  QString file;
  QDate date;        // the day the file's name was made for
  int64_t line = 0;  // lines 1..line are acknowledged (or not to be sent again)
  // The CALCMODE the lines after `line` were recorded under (the record file does not say);
  // -1 when no image has told it yet.
  int calcmode = -1;

  bool operator==(const RecordPosition& o) const {
    return file == o.file && date == o.date && line == o.line && calcmode == o.calcmode;
  }
};

QByteArray FormatRecordPosition(const RecordPosition& p);
bool ParseRecordPosition(const QByteArray& bytes, RecordPosition* out);
// The state folder's file of one sensor.
QString RecordPositionFile(const QString& stateDir, const QString& name);
// False when there is none; then *damage (if given) is empty when the file is not there, and
// otherwise says what is wrong with it: damaged, no regular file, a symbolic link, or a file
// that is not this user's (the effective user's) own.
bool LoadRecordPosition(const QString& path, RecordPosition* out, QString* damage = nullptr);
// Through SaveWholeFile: a crash or a full disk leaves the previous position.
bool SaveRecordPosition(const QString& path, const RecordPosition& p, QString* error);

}  // namespace tavolux
