// The parameter file format: layout, round trip and the files a load refuses.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/files/parameter_file.h"

using namespace tavolux;

namespace {

// Word i gets i * 265 + 7, so neighbouring words differ and a shifted or swapped line shows up.
// The largest result, for i = 246, is 65197 and still fits 16 bits. Words 0 and 1 are then
// overwritten with the two ends of the range.
ParameterFileWords Sample() {
  ParameterFileWords w{};
  for (int i = 0; i < kParamFileWordCount; ++i) w[static_cast<size_t>(i)] = static_cast<uint16_t>(i * 265 + 7);
  w[0] = 0;
  w[1] = 65535;
  return w;
}

// A well-formed file body with line `line` (1-based) replaced by `text`.
QByteArray WithLine(int line, const QByteArray& text) {
  QList<QByteArray> lines = FormatParameterFile(Sample()).split('\n');
  // Splitting at LF leaves the CR on each piece, so the replacement needs one as well to end like
  // its neighbours.
  lines[line - 1] = text + '\r';
  return lines.join('\n');
}

QByteArray FirstLines(int n) {
  const QList<QByteArray> lines = FormatParameterFile(Sample()).split('\n');
  return lines.mid(0, n).join('\n') + '\n';
}

}  // namespace

TEST(ParameterFile, LayoutIsOneRightAlignedTenCharacterFieldPerLine) {
  const QByteArray text = FormatParameterFile(Sample());
  const QList<QByteArray> lines = text.split('\n');
  // An assertion, because the checks below index into the list.
  ASSERT_EQ(lines.size(), kParamFileWordCount + 1);  // the last line end leaves an empty piece
  EXPECT_TRUE(lines.last().isEmpty());
  EXPECT_EQ(lines[0], QByteArray("         0\r"));
  EXPECT_EQ(lines[1], QByteArray("     65535\r"));
  // Ten characters and the CR left by the split make 11. With the LF a line takes 12 bytes, so the
  // 247 lines take 2964.
  for (int i = 0; i < kParamFileWordCount; ++i) EXPECT_EQ(lines[i].size(), 11) << "line " << i + 1;
  EXPECT_EQ(text.size(), kParamFileWordCount * 12);
}

TEST(ParameterFile, ReaderAcceptsBlanksEitherLineEndAndTrailingBlankLines) {
  const ParameterFileWords want = Sample();
  QByteArray lf;
  for (uint16_t w : want) lf += "  " + QByteArray::number(w) + " \t\n";
  // In order: the written form itself, bare LF with blanks and a tab around the numbers, extra
  // blank lines at the end, and a last line without its CR LF.
  const QByteArray variants[] = {FormatParameterFile(want), lf, lf + "\n  \n",
                                 FormatParameterFile(want).chopped(2) /* no last line end */};
  for (const QByteArray& text : variants) {
    ParameterFileWords got{};
    ParameterFileProblem problem;
    ASSERT_TRUE(ParseParameterFile(text, got, &problem)) << problem.reason.toStdString();
    EXPECT_EQ(got, want);
  }
}

TEST(ParameterFile, RefusedFilesNameTheLineAndLeaveTheWordsAlone) {
  struct Case {
    const char* what;
    QByteArray text;
    int line;
  };
  const Case cases[] = {
      {"246 numbers", FirstLines(246), 247},
      {"10 numbers", FirstLines(10), 11},
      {"empty file", QByteArray(), 1},
      {"text", WithLine(12, "abc"), 12},
      {"two numbers on a line", WithLine(40, "  12 34"), 40},
      {"negative", WithLine(3, "-1"), 3},
      {"fraction", WithLine(200, "1.5"), 200},
      {"above 65535", WithLine(5, "65536"), 5},
      {"far above 65535", WithLine(6, "0000099999999999"), 6},
      {"blank line inside", WithLine(100, "   "), 100},
      {"a 248th number", FormatParameterFile(Sample()) + "5\r\n", 248},
  };
  for (const Case& c : cases) {
    ParameterFileWords words{};
    // A marker that differs from word 0 of Sample(), which is 0. A parser that stored words while
    // reading would overwrite it before it met a fault on a later line.
    words[0] = 4242;
    ParameterFileProblem problem;
    EXPECT_FALSE(ParseParameterFile(c.text, words, &problem)) << c.what;
    EXPECT_EQ(problem.line, c.line) << c.what;
    EXPECT_TRUE(problem.reason.contains(QStringLiteral("Line %1 ").arg(c.line))) << c.what << ": "
                                                                                 << problem.reason.toStdString();
    EXPECT_EQ(words[0], 4242) << c.what;
  }
  ParameterFileWords words{};
  // The other side of the limit: 65535 passes on the very line where 65536 was refused. The null
  // problem pointer shows that a caller may decline the details.
  EXPECT_TRUE(ParseParameterFile(WithLine(5, "65535"), words, nullptr));
  // Leading zeros do not make the number octal: 00012 is stored as 12, not 10.
  EXPECT_TRUE(ParseParameterFile(WithLine(5, "00012"), words, nullptr));
  EXPECT_EQ(words[4], 12);
}

TEST(ParameterFile, WriteAndReadThroughTheFileSystem) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("Parameter.ini"));
  QString error;
  ASSERT_TRUE(WriteParameterFile(path, Sample(), &error)) << error.toStdString();
  ParameterFileWords got{};
  ParameterFileProblem problem;
  ASSERT_TRUE(ReadParameterFile(path, got, &problem));
  EXPECT_EQ(got, Sample());

  // Replacing: the new content, whole.
  ParameterFileWords other{};
  other.fill(3);
  ASSERT_TRUE(WriteParameterFile(path, other, &error));
  ASSERT_TRUE(ReadParameterFile(path, got, &problem));
  EXPECT_EQ(got, other);

  // A folder that does not exist: the error says so; nothing to read there either.
  const QString nowhere = dir.filePath(QStringLiteral("missing/Parameter.ini"));
  EXPECT_FALSE(WriteParameterFile(nowhere, Sample(), &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(ReadParameterFile(nowhere, got, &problem));
  // Lines count from 1, so 0 marks a failure that belongs to no line of the file.
  EXPECT_EQ(problem.line, 0);
  EXPECT_EQ(got, other);

  // Something far too large is refused before it is parsed.
  QFile big(dir.filePath(QStringLiteral("big.ini")));
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  big.write(QByteArray(kParameterFileMaxBytes + 10, '1'));
  big.close();
  EXPECT_FALSE(ReadParameterFile(big.fileName(), got, &problem));
  EXPECT_EQ(got, other);
}

TEST(ParameterFile, BlockWordsInAndOut) {
  ParameterBlock block;
  for (int i = 0; i < kBlockWordCount; ++i) block[i] = static_cast<uint16_t>(i + 1);
  const ParameterFileWords words = FileWordsOf(block);
  EXPECT_EQ(words[0], 1);
  EXPECT_EQ(words[246], 247);
  ParameterBlock other;
  // Index 247 is the first block word past the 247 file words; the 9 reveals a store that runs one
  // word too far.
  other[247] = 9;
  StoreFileWords(words, other);
  for (int i = 0; i < kParamFileWordCount; ++i) EXPECT_EQ(other[i], block[i]);
  EXPECT_EQ(other[247], 9);  // reserved words are never part of the file
}
