#pragma once
// Where the broker's acknowledgements of a sensor's record lines have got to: the record file,
// the day it belongs to and the last line (numbered as the file counts them, the header being
// line 1) that the broker acknowledged, with every line before it. Every sensor's is kept in the
// service's one state file (STATE/positions), rewritten whole; a file of one sensor's own
// (STATE/NAME.position) is what earlier versions kept, read once and taken over.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <cstdint>
#include <map>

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

// The state file: every sensor's position by its name, one section each,
//   [NAME]
//   file = ...   date = ...   line = ...   calcmode = ...   (a line each, as a position file)
// a blank line after each, and a last line "end", so that a file cut short is told.
using RecordPositions = std::map<QString, RecordPosition>;
QByteArray FormatRecordPositions(const RecordPositions& all);
// False, *out untouched, for a file that is not whole: no section, a section twice, a section
// that is no position, a line that belongs to none, no "end" or anything after it.
bool ParseRecordPositions(const QByteArray& bytes, RecordPositions* out);
QString RecordPositionsFile(const QString& stateDir);
// As LoadRecordPosition, with the same trust: the service's own regular file, not a link.
bool LoadRecordPositions(const QString& path, RecordPositions* out, QString* damage = nullptr);
bool SaveRecordPositions(const QString& path, const RecordPositions& all, QString* error);

}  // namespace tavolux
