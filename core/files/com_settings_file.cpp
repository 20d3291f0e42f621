#include "core/files/com_settings_file.h"

#include <QFile>
#include <QList>
#include <algorithm>
#include <limits>

#include "core/files/file_trust.h"

namespace tavolux {

namespace {

// Settings files are a few hundred bytes; anything past this is not ours to read.
constexpr qint64 kMaxSettingsFileBytes = qint64{64} * 1024;

}  // namespace

QList<QByteArray> SplitTextLines(const QByteArray& bytes) {
  QList<QByteArray> lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\n' && bytes[i] != '\r') continue;
    lines << bytes.mid(start, i - start);
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < bytes.size()) lines << bytes.mid(start);  // a last line without its line end
  return lines;
}

namespace {

// A text line as the program shows it: up to a zero byte, at most maxChars characters, and with
// no line-end characters (they would break the five-line layout when written back).
QString TextOf(QByteArray line, int maxChars) {
  const int zero = static_cast<int>(line.indexOf('\0'));
  if (zero >= 0) line.truncate(zero);
  QString s = DecodeSettingsText(line).left(maxChars);
  if (!s.isEmpty() && s.back().isHighSurrogate()) s.chop(1);  // never half a character
  s.remove(QLatin1Char('\r'));
  s.remove(QLatin1Char('\n'));
  return s;
}

int32_t DecimalOfLine(const QByteArray& line, bool* ok) {
  return LeadingDecimal(QByteArrayView(line).first(std::min<qsizetype>(line.size(), kComNumberChars)), ok);
}

uint16_t NumberOf(const QList<QByteArray>& lines, int index, int min, int max, uint16_t fallback) {
  if (index >= lines.size()) return fallback;
  bool ok = false;
  const int32_t v = DecimalOfLine(lines[index], &ok);
  return ok && v >= min && v <= max ? static_cast<uint16_t>(v) : fallback;
}

// The decimal value as written, in range or not; `outside` stands for a line without digits or a
// value no 16-bit setting can hold, so it can never wrap round to a port or an interface that
// exists.
uint16_t RawNumberOf(const QList<QByteArray>& lines, int index, uint16_t fallback, uint16_t outside) {
  if (index >= lines.size()) return fallback;
  bool digits = false;
  const int32_t v = DecimalOfLine(lines[index], &digits);
  return digits && v >= 0 && v <= 0xFFFF ? static_cast<uint16_t>(v) : outside;
}

}  // namespace

QString DecodeSettingsText(QByteArrayView bytes) {
  if (!bytes.isValidUtf8()) return QString::fromLatin1(bytes);
  // fromUtf8 drops one byte-order mark before the text. A repeated one would stay, be written
  // back as the mark the next read drops, and the text would change between save and load.
  const QString s = QString::fromUtf8(bytes);
  qsizetype marks = 0;
  while (marks < s.size() && s[marks] == QChar(0xFEFF)) ++marks;
  return s.mid(marks);
}

int32_t LeadingDecimal(QByteArrayView text, bool* ok) {
  qsizetype i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    digits = true;
    value = std::min<int64_t>(value * 10 + (text[i] - '0'),
                              int64_t{std::numeric_limits<int32_t>::max()} + 1);
  }
  if (ok) *ok = digits;
  if (negative) value = -value;
  value = std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(value);
}


ComSettings ParseComSettings(const QByteArray& bytes) {
  // Editors that save UTF-8 may put a byte-order mark before the first line.
  const QByteArray bom = QByteArrayLiteral("\xEF\xBB\xBF");
  const QList<QByteArray> lines = SplitTextLines(bytes.startsWith(bom) ? bytes.mid(bom.size()) : bytes);
  const ComSettings defaults;
  ComSettings s;
  s.Interface = RawNumberOf(lines, 0, defaults.Interface, kUnknownInterface);
  s.ComPort = RawNumberOf(lines, 1, defaults.ComPort, 0);
  s.BaudIndex = NumberOf(lines, 2, 0, 4, defaults.BaudIndex);
  if (lines.size() > 3) s.ServerName = TextOf(lines[3], kServerNameChars);
  if (lines.size() > 4) s.PortText = TextOf(lines[4], kPortTextChars);
  return s;
}

QByteArray FormatComSettings(const ComSettings& s) {
  const QByteArray end = TextLineEnd();
  QByteArray out;
  out += QByteArray::number(s.Interface) + end;
  out += QByteArray::number(s.ComPort) + end;
  out += QByteArray::number(s.BaudIndex) + end;
  out += TextOf(s.ServerName.toUtf8(), kServerNameChars).toUtf8() + end;
  out += TextOf(s.PortText.toUtf8(), kPortTextChars).toUtf8() + end;
  return out;
}

bool ReadComSettingsFile(const QString& path, ComSettings* settings) {
  QFile f;
  QString why;  // a missing or unreadable file means the defaults, without a word
  if (!OpenRegularForReading(f, path, &why)) return false;
  *settings = ParseComSettings(f.read(kMaxSettingsFileBytes));
  return true;
}

bool WriteComSettingsFile(const QString& path, const ComSettings& settings, QString* error) {
  return SaveWholeFile(path, FormatComSettings(settings), error);
}

}  // namespace tavolux
