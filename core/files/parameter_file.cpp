/*
 * Converts a fixed set of 16-bit words to and from text with one decimal number per line, and
 * moves that text to and from disk. Reading opens the file, caps its size and hands the bytes to
 * the parser, which collects the numbers in a local array and gives them to the caller once every
 * check has passed. Writing formats the words and saves the text in one call. Two copy functions
 * link the word array to a parameter block.
 */
#include "core/files/parameter_file.h"

#include "core/files/file_trust.h"
#include "core/files/whole_file.h"

#include <QFile>
#include <QList>

namespace tavolux {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

QByteArray Trimmed(const QByteArray& line) {
  qsizetype from = 0, to = line.size();
  while (from < to && IsBlank(line[from])) ++from;
  while (to > from && IsBlank(line[to - 1])) --to;
  return line.mid(from, to - from);
}

// The cut counts bytes before decoding: a 41-byte field shows its first 40 and three dots.
QString Shown(const QByteArray& text) {
  const QString s = QString::fromUtf8(text.left(40));
  return text.size() > 40 ? s + QStringLiteral("...") : s;
}

}  // namespace

QByteArray FormatParameterFile(const ParameterFileWords& words) {
  QByteArray out;
  // Ten characters plus CR LF make 12 bytes a line, so 247 words take 2964 bytes and the buffer
  // need not grow.
  out.reserve(qsizetype{kParamFileWordCount} * (kParameterFieldWidth + 2));
  for (uint16_t w : words) {
    out += QByteArray::number(w).rightJustified(kParameterFieldWidth, ' ');
    out += "\r\n";
  }
  return out;
}

bool ParseParameterFile(const QByteArray& text, ParameterFileWords& words,
                        ParameterFileProblem* problem) {
  auto fail = [problem](int line, const QString& reason) {
    if (problem) *problem = {line, reason};
    return false;
  };
  QByteArray body = text;
  if (body.startsWith("\xEF\xBB\xBF")) body.remove(0, 3);
  // CR LF has to collapse first: replacing lone CRs before it would turn each CR LF into two line
  // ends, with an empty line between numbers.
  body.replace("\r\n", "\n");
  body.replace('\r', '\n');  // a lone CR ends a line too
  QList<QByteArray> lines = body.split('\n');
  // The last line end leaves an empty piece behind; so do trailing blank lines.
  int used = static_cast<int>(lines.size());
  while (used > 0 && Trimmed(lines[used - 1]).isEmpty()) --used;

  ParameterFileWords read{};
  for (int i = 0; i < kParamFileWordCount; ++i) {
    const int line = i + 1;
    if (i >= used)
      return fail(line, QStringLiteral("Line %1 is missing: the file ends after %2 numbers, a "
                                       "parameter file holds %3.")
                            .arg(line)
                            .arg(used)
                            .arg(kParamFileWordCount));
    const QByteArray field = Trimmed(lines[i]);
    if (field.isEmpty()) return fail(line, QStringLiteral("Line %1 is empty.").arg(line));
    // Signs, decimal points and inner blanks fail here, so toUInt below sees digits only.
    for (char c : field) {
      if (c < '0' || c > '9')
        return fail(line, QStringLiteral("Line %1 is not a number: \"%2\".").arg(line).arg(Shown(field)));
    }
    // Leading zeros aside, more than five digits is above 65535 anyway.
    QByteArray digits = field;
    while (digits.size() > 1 && digits[0] == '0') digits.remove(0, 1);
    // The length test comes first because toUInt gives 0 on overflow, which would pass as a valid
    // value. 100000 fails by length, 00070000 becomes 70000 and fails by value.
    const bool tooLarge = digits.size() > 5 || digits.toUInt() > 65535u;
    if (tooLarge)
      return fail(line, QStringLiteral("Line %1 holds %2, above the largest parameter value 65535.")
                            .arg(line)
                            .arg(Shown(field)));
    read[static_cast<size_t>(i)] = static_cast<uint16_t>(digits.toUInt());
  }
  if (used > kParamFileWordCount)
    return fail(kParamFileWordCount + 1,
                QStringLiteral("Line %1 is one too many: a parameter file holds %2 numbers.")
                    .arg(kParamFileWordCount + 1)
                    .arg(kParamFileWordCount));
  words = read;
  return true;
}

bool WriteParameterFile(const QString& path, const ParameterFileWords& words, QString* error) {
  return SaveWholeFile(path, FormatParameterFile(words), error);
}

bool ReadParameterFile(const QString& path, ParameterFileWords& words, ParameterFileProblem* problem) {
  QFile file;
  QString why;
  if (!OpenRegularForReading(file, path, &why)) {
    if (problem) *problem = {0, QStringLiteral("The file cannot be opened: %1.").arg(why)};
    return false;
  }
  if (file.size() > kParameterFileMaxBytes) {
    if (problem) *problem = {0, QStringLiteral("The file is far too large for a parameter file.")};
    return false;
  }
  // Asking for one byte beyond the limit reveals a file that grew after the size check, instead of
  // silently cutting it.
  const QByteArray text = file.read(kParameterFileMaxBytes + 1);
  if (text.size() > kParameterFileMaxBytes) {
    if (problem) *problem = {0, QStringLiteral("The file is far too large for a parameter file.")};
    return false;
  }
  return ParseParameterFile(text, words, problem);
}

ParameterFileWords FileWordsOf(const ParameterBlock& block) {
  ParameterFileWords words{};
  for (int i = 0; i < kParamFileWordCount; ++i) words[static_cast<size_t>(i)] = block[i];
  return words;
}

// Block words past the last file word keep their values.
void StoreFileWords(const ParameterFileWords& words, ParameterBlock& block) {
  for (int i = 0; i < kParamFileWordCount; ++i) block[i] = words[static_cast<size_t>(i)];
}

}  // namespace tavolux
