#include "core/files/record_lines.h"

namespace tavolux {

bool ReadRecordFileLine(QIODevice& file, RecordFileLine* line) {
  *line = RecordFileLine();
  const QByteArray first = file.readLine(kLongestRecordLine + 1);
  if (first.isEmpty()) return false;
  if (first.endsWith('\n')) {
    line->length = first.size();
    line->text = first;
    return true;
  }
  // At the file's end: a line still being written.
  if (file.atEnd()) return false;
  // Too long for a record line: passed over to its end in bounded pieces.
  qint64 length = first.size();
  for (;;) {
    const QByteArray more = file.readLine(qint64{1} << 16);
    if (more.isEmpty()) return false;
    length += more.size();
    if (more.endsWith('\n')) break;
  }
  line->length = length;
  return true;
}

}  // namespace tavolux
