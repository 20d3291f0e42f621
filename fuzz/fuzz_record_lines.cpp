// The replay's lines of a record file that grows while it is read: the first byte sets how many
// bytes each pass finds added (at least a 64th of the file). Pass after pass from where the last
// one stopped, the lines are the same as one read of the whole file: each line with its end, one
// over 4095 bytes passed over as its length, a last line without its end left unread; and they
// are as many as the file's lines are counted (the unfinished one too).
#include <QBuffer>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "core/files/record_file.h"
#include "core/files/record_lines.h"

using namespace tavolux;

namespace {

struct Seen {
  QByteArray text;
  qint64 length;
  bool operator==(const Seen& o) const { return text == o.text && length == o.length; }
};

// One pass over what the file holds, from `offset`; the offset afterwards.
qint64 Pass(const QByteArray& file, qint64 offset, std::vector<Seen>* out) {
  QByteArray copy = file;
  QBuffer device(&copy);
  if (!device.open(QIODevice::ReadOnly) || !device.seek(offset)) std::abort();
  RecordFileLine line;
  while (ReadRecordFileLine(device, &line)) {
    if (line.length <= 0 || (!line.TooLong() && line.text.size() != line.length)) std::abort();
    if (line.TooLong() != (line.length > kLongestRecordLine)) std::abort();
    out->push_back({line.text, line.length});
    offset += line.length;
  }
  return offset;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const QByteArray file(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  // At most some 64 passes, so a long file is not read a byte further each time.
  const qsizetype step = std::max<qsizetype>(1 + data[0] * 37, file.size() / 64);

  std::vector<Seen> grown;
  qint64 offset = 0;
  for (qsizetype have = std::min(step, file.size());; have = std::min(have + step, file.size())) {
    offset = Pass(file.left(have), offset, &grown);
    if (have == file.size()) break;
  }
  std::vector<Seen> whole;
  if (Pass(file, 0, &whole) != offset || whole != grown) std::abort();

  // The same lines cut by hand.
  std::vector<Seen> want;
  qsizetype at = 0;
  for (qsizetype end; (end = file.indexOf('\n', at)) >= 0; at = end + 1) {
    const qint64 length = end + 1 - at;
    want.push_back({length > kLongestRecordLine ? QByteArray() : file.mid(at, length), length});
  }
  if (want != whole || offset != at) std::abort();
  LineCounter count;
  count.Add(file.constData(), file.size());
  if (count.Lines() != static_cast<int64_t>(whole.size()) + (at < file.size() ? 1 : 0)) std::abort();
  return 0;
}
