// A sensor's record position: any bytes are either refused, leaving the position as it was, or
// give a file, a valid day, a line not below 0 and a CALCMODE of -1 or a word, which the program
// writes into a file that reads back the same.
#include <cstdlib>

#include "core/files/record_position.h"

using namespace tavolux;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const RecordPosition untouched{QStringLiteral("/keep"), QDate(2001, 2, 3), 4, 5};
  RecordPosition p = untouched;
  if (!ParseRecordPosition(bytes, &p)) {
    if (!(p == untouched)) std::abort();
    return 0;
  }
  if (p.file.isEmpty() || !p.date.isValid() || p.line < 0 || p.calcmode < -1 || p.calcmode > 0xFFFF) std::abort();
  const QByteArray file = FormatRecordPosition(p);
  RecordPosition back;
  if (!ParseRecordPosition(file, &back) || !(back == p)) std::abort();
  if (FormatRecordPosition(back) != file) std::abort();
  return 0;
}
