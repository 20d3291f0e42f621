// A record file's lines and their count: any bytes either are no record line, leaving the frame
// and the time as they were, or give values that the program writes as a record line of the
// usual shape which reads back the same. The lines of the bytes are counted the same whether they
// come whole or in pieces of any size (the first byte sets the piece size).
#include <algorithm>
#include <cstdlib>

#include "core/files/record_file.h"
#include "core/files/record_lines.h"

using namespace tavolux;

namespace {

bool SameValues(const MeasurementFrame& a, const MeasurementFrame& b) {
  return a.Red == b.Red && a.Green == b.Green && a.Blue == b.Blue && a.X == b.X && a.Y == b.Y && a.Int == b.Int &&
         a.ColourNo == b.ColourNo && a.RawRed == b.RawRed && a.RawGreen == b.RawGreen && a.RawBlue == b.RawBlue &&
         a.Temperature == b.Temperature && a.Group == b.Group && a.TriggerState == b.TriggerState &&
         a.DeltaC == b.DeltaC;
}

void CheckCount(const QByteArray& bytes, int piece) {
  LineCounter whole;
  whole.Add(bytes.constData(), bytes.size());
  LineCounter pieces;
  for (qsizetype at = 0; at < bytes.size(); at += piece)
    pieces.Add(bytes.constData() + at, std::min<qsizetype>(piece, bytes.size() - at));
  const int64_t want = bytes.count('\n') + (!bytes.isEmpty() && !bytes.endsWith('\n') ? 1 : 0);
  if (whole.Lines() != want || pieces.Lines() != want) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  CheckCount(bytes, size > 0 ? 1 + data[0] % 64 : 1);

  MeasurementFrame m;
  m.Red = 4242;
  m.RawBlue = 17;
  const MeasurementFrame untouched = m;
  const QDateTime before(QDate(1999, 9, 9), QTime(9, 9, 9));
  QDateTime when = before;
  if (!ParseRecordLine(bytes, &m, &when)) {
    if (!SameValues(m, untouched) || when != before) std::abort();
    return 0;
  }
  const MeasurementFrame none;
  if (!when.isValid() || m.RawRed != 0 || m.RawGreen != 0 || m.RawBlue != 0 || m.Group != none.Group) std::abort();
  const QByteArray line = RecordLineOf(m, when);
  if (line.size() > kLongestRecordLine || !line.endsWith("\r\n") || line.count('\t') != 10 || line.count('\n') != 1)
    std::abort();
  MeasurementFrame back;
  QDateTime backWhen;
  if (!ParseRecordLine(line, &back, &backWhen) || !SameValues(back, m) || backWhen != when) std::abort();
  if (RecordLineOf(back, backWhen) != line) std::abort();
  return 0;
}
