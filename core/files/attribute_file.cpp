/*
 * Saves and loads the colours and specifications of table rows as a text file with one value per
 * line, colour numbers first. Writing formats the whole text in memory and hands it to
 * SaveWholeFile; reading takes in a bounded amount and passes it to ParseAttributesFile, which
 * changes the caller's data only when the whole text is accepted. Both directions send each
 * specification through KeptRowSpecification, so the same length and one-line rules hold for saved
 * and loaded text.
 */
#include "core/files/attribute_file.h"

#include <QFile>
#include <QStringDecoder>
#include <limits>

#include "core/files/file_trust.h"
#include "core/files/whole_file.h"

namespace tavolux {

namespace {

constexpr uint32_t kPalette[15] = {
    0xFF0000, 0x80FF00, 0x0000FF, 0x000000, 0xFF80C0, 0xFFFF00, 0x808000, 0x800080,
    0x80FFFF, 0xFF0080, 0x400080, 0xFF00FF, 0x008000, 0x408080, 0x800000,
};

// Far more than 76 lines of 99 characters; anything larger is not an attribute file.
constexpr qint64 kMaxFileBytes = qint64{64} * 1024;

// Prepares a faulty field for a message: at most 20 bytes, with "..." after a cut. Latin-1 maps
// each byte to one character, so any content can be shown.
QString Shown(const QByteArray& field) {
  QByteArray s = field.trimmed();
  if (s.size() > 20) s = s.left(20) + "...";
  // A stray CR or other control character would break the message apart.
  for (char& c : s) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would turn
    // into '?' too.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return QString::fromLatin1(s);
}

// Files of the old program are in the Windows code page; ours are UTF-8.
QString DecodeLine(const QByteArray& line) {
  // One invalid sequence makes the whole line Latin-1: a lone byte 0xFC, never valid in UTF-8,
  // comes out as "ü". Plain ASCII reads the same either way.
  QStringDecoder utf8(QStringDecoder::Utf8);
  const QString s = utf8.decode(line);
  return utf8.hasError() ? QString::fromLatin1(line) : s;
}

}  // namespace

RowColorArray DefaultRowColors() {
  RowColorArray c{};
  // The palette repeats after its 15 entries, so index 15 has the colour of index 0 again.
  for (int k = 0; k < kRowColorCount; ++k) c[static_cast<size_t>(k)] = kPalette[k % 15];
  return c;
}

QString KeptRowSpecification(const QString& spec) {
  QString kept = spec.left(kRowSpecMaxChars);
  kept.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  // The cut counts UTF-16 units and can split a surrogate pair; the half left over could not be
  // written as UTF-8.
  if (!kept.isEmpty() && kept.back().isHighSurrogate()) kept.chop(1);
  return kept;
}

// Colours are written as signed decimals, padded to 10 characters: 0x0000FF becomes 255 behind
// seven spaces, 0xFFFFFFFF becomes -1. Missing specifications give empty lines and surplus ones
// are dropped, so the number of lines stays the same.
QByteArray FormatAttributesFile(const RowColorArray& colors, const QStringList& specs) {
  QByteArray out;
  for (uint32_t c : colors) {
    out += QByteArray::number(static_cast<int32_t>(c)).rightJustified(10, ' ');
    out += "\r\n";
  }
  for (int r = 0; r < kRowSpecCount; ++r) {
    out += KeptRowSpecification(r < specs.size() ? specs[r] : QString()).toUtf8();
    out += "\r\n";
  }
  return out;
}

bool ParseAttributesFile(const QByteArray& text, RowColorArray& colors, QStringList& specs,
                         AttributeFileProblem* problem) {
  // Lines count from 1; ReadAttributesFile uses 0 for a problem with the file as a whole.
  auto fail = [problem](int line, const QString& why) {
    if (problem) *problem = {line, why};
    return false;
  };
  QList<QByteArray> lines = text.split('\n');
  if (!text.isEmpty() && text.endsWith('\n')) lines.removeLast();  // the last line's end
  for (QByteArray& l : lines) {
    if (l.endsWith('\r')) l.chop(1);
  }

  RowColorArray readColors{};
  for (int i = 0; i < kRowColorCount; ++i) {
    const int line = i + 1;
    if (i >= lines.size())
      return fail(line, QStringLiteral("Line %1 is missing: the file ends before the %2 colour numbers.")
                            .arg(line)
                            .arg(kRowColorCount));
    const QByteArray field = lines[i].trimmed();
    bool ok = false;
    const qlonglong v = field.toLongLong(&ok);
    // The range is that of the signed form written above, so -1 is read back as 0xFFFFFFFF while
    // 4294967295 is refused.
    if (!ok || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
      return fail(line, QStringLiteral("Line %1 holds \"%2\" where a colour number belongs.")
                            .arg(line)
                            .arg(Shown(field)));
    readColors[static_cast<size_t>(i)] = static_cast<uint32_t>(static_cast<int32_t>(v));
  }

  // Blank lines past the specifications are harmless; text there means this is some other file.
  for (int i = kAttributeLineCount; i < lines.size(); ++i) {
    if (!lines[i].trimmed().isEmpty())
      return fail(i + 1, QStringLiteral("Line %1 is one too many: an attribute file has %2 lines.")
                             .arg(i + 1)
                             .arg(kAttributeLineCount));
  }

  QStringList readSpecs;
  for (int r = 0; r < kRowSpecCount; ++r) {
    const int i = kRowColorCount + r;
    // Unlike the colours, specifications may be missing at the end of the file; those rows become
    // empty.
    readSpecs << (i < lines.size() ? KeptRowSpecification(DecodeLine(lines[i])) : QString());
  }
  colors = readColors;
  specs = readSpecs;
  return true;
}

bool WriteAttributesFile(const QString& path, const RowColorArray& colors, const QStringList& specs,
                         QString* error) {
  return SaveWholeFile(path, FormatAttributesFile(colors, specs), error);
}

bool ReadAttributesFile(const QString& path, RowColorArray& colors, QStringList& specs,
                        AttributeFileProblem* problem) {
  QFile f;
  QString why;
  if (!OpenRegularForReading(f, path, &why)) {
    if (problem) *problem = {0, QStringLiteral("The file cannot be opened: %1.").arg(why)};
    return false;
  }
  // The one extra byte shows that a file is over the limit without reading all of it: 65536 bytes
  // pass, 65537 do not.
  const QByteArray text = f.read(kMaxFileBytes + 1);
  if (text.size() > kMaxFileBytes) {
    if (problem) *problem = {0, QStringLiteral("The file is far too large for a table-attribute file.")};
    return false;
  }
  return ParseAttributesFile(text, colors, specs, problem);
}

}  // namespace tavolux
