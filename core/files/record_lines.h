#pragma once
// The record file split into lines as the service reads it back to send again: whole lines with
// their line ends; a line too long for a record line (the zero bytes a power cut leaves) passed
// over to its end, however far that is; and a last line without its end, which is still being
// written, left for a later read.
#include <QByteArray>
#include <QIODevice>

namespace tavolux {

// A record line is about 60 bytes; one longer than this, its line end included, is damage.
constexpr qint64 kLongestRecordLine = 4095;

struct RecordFileLine {
  QByteArray text;    // the line with its end; empty for one too long
  qint64 length = 0;  // the bytes it takes in the file, its end included
  bool TooLong() const { return text.isEmpty(); }
};

// The next whole line of `file` from where it stands. False at the end, and before a last line
// whose end is not written yet: read again from the same offset, it comes whole once it is.
bool ReadRecordFileLine(QIODevice& file, RecordFileLine* line);

}  // namespace tavolux
