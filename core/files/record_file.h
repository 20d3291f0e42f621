#pragma once
// The record file: a tab-separated text file with one line per recorded frame, for a
// spreadsheet. Lines are appended with the file opened and closed for each one, so another
// program can read the file between records.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>

#include "core/files/file_trust.h"
#include "core/model/measurement_frame.h"

namespace tavolux {

// The eleven column titles, each followed by a TAB (the last one too), then CR LF.
QByteArray RecordHeaderLine();
// Date MM-DD-YYYY, time HH:MM:SS (24 hours), then RED to delta C each followed by a TAB, the
// temperature, CR LF. Delta C is signed; every other value unsigned.
QByteArray RecordLineOf(const MeasurementFrame& f, const QDateTime& when);

// Starts the file anew holding only the header line. Written whole through SaveWholeFile, so a
// failure leaves any earlier file as it was. False with the reason in *error.
bool StartRecordFile(const QString& path, QString* error);
// Appends one record line, opening and closing the file around it: all of it or none, so a
// write that fails half-way (a full disk) leaves no fragment for the next line to be glued onto.
// A file that is new or empty gets the header line first, in the same write, so a spreadsheet
// never takes a record for the column titles; a file that ends in the middle of a line gets a
// line break before it. Without `headerOnNewFile` a new file starts with the line itself. False
// with the reason in *error (no file chosen, a folder, a missing folder, no permission, disk full,
// no regular file, or a file `trust` refuses).
bool AppendRecordLineToFile(const QString& path, const QByteArray& line, QString* error,
                            AppendTrust trust = AppendTrust::Usual, bool headerOnNewFile = true);

// One record line back into the frame's values and the time written into it (local time, whole
// seconds); false for the header or anything else that is no record line. Group and raw values
// are not in the file and keep their defaults (255, none, and 0).
bool ParseRecordLine(const QByteArray& line, MeasurementFrame* f, QDateTime* when);

// Whether `path` can take record lines: an existing file must be a record file (its first line
// the header, or empty) that this user may append to; a new one needs a folder it can be made
// in; another user's link in a sticky folder is refused as every write refuses it. False with
// the reason, naming the file, in *why. Checked before a recording starts, so one that could
// write nothing never starts.
bool CheckRecordFileAppendable(const QString& path, QString* why);

// Lines in the file (line ends counted; a last line without one counts too); 0 when unreadable
// or no regular file (never waited on), with the reason in *why when given.
int64_t CountFileLines(const QString& path, QString* why = nullptr);
// The same count over bytes that come in pieces.
class LineCounter {
 public:
  void Add(const char* data, qint64 size);
  int64_t Lines() const { return last_ == '\n' ? ends_ : ends_ + 1; }

 private:
  int64_t ends_ = 0;
  char last_ = '\n';
};

// The time a recording of `target` values at `interval` seconds takes.
struct RecordDuration {
  uint32_t days = 0, hours = 0, minutes = 0, seconds = 0;
};
RecordDuration RecordDurationOf(uint16_t interval, uint16_t target);

}  // namespace tavolux
