// The table-attribute file format and the assistants' arithmetic, without panels.
#include <QTemporaryDir>
#include <iterator>
#include <gtest/gtest.h>

#include "core/model/assistant_math.h"
#include "core/files/attribute_file.h"
#include "core/model/teach_table.h"

using namespace tavolux;

namespace {

QStringList Specs(int count, const QString& stem) {
  QStringList s;
  for (int r = 0; r < count; ++r) s << QStringLiteral("%1 %2").arg(stem).arg(r);
  return s;
}

QByteArray ValidFile() { return FormatAttributesFile(DefaultRowColors(), Specs(kRowSpecCount, "row")); }

}  // namespace

TEST(AttributeFile, DefaultColoursRepeatTheFifteenColourPalette) {
  const RowColorArray c = DefaultRowColors();
  const std::pair<int, uint32_t> cases[] = {{0, 0xFF0000}, {15, 0xFF0000}, {30, 0xFF0000}, {3, 0x000000},
                                            {18, 0x000000}, {14, 0x800000}, {29, 0x800000}, {1, 0x80FF00},
                                            {4, 0xFF80C0}, {10, 0x400080}, {44, 0x800000}};
  for (const auto& [k, rgb] : cases) EXPECT_EQ(c[static_cast<size_t>(k)], rgb) << "entry " << k;
}

TEST(AttributeFile, LayoutIsFortyFiveTenCharacterFieldsThenThirtyOneLines) {
  const QList<QByteArray> lines = ValidFile().split('\n');
  ASSERT_EQ(lines.size(), kAttributeLineCount + 1);  // the last line ends too
  EXPECT_EQ(lines[0], "  16711680\r");
  EXPECT_EQ(lines[3], "         0\r");
  EXPECT_EQ(lines[45], "row 0\r");
  EXPECT_EQ(lines[75], "row 30\r");
}

TEST(AttributeFile, RoundTripKeepsEveryEntryAndCutsLongSpecifications) {
  RowColorArray colors = DefaultRowColors();
  colors[5] = 0x123456;
  colors[31] = 0xFFFFFFFFu;  // -1 in the file: entries beyond the rows come back bit for bit
  colors[44] = 0x7FFFFFFF;
  const QString smiley = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
  const QString x97(97, QLatin1Char('x')), x98(98, QLatin1Char('x'));
  struct Case {
    QString written, read;
  };
  const Case cases[] = {
      {QStringLiteral("Grün 0"), QStringLiteral("Grün 0")},
      {QString(150, QLatin1Char('x')), QString(99, QLatin1Char('x'))},
      {QString(), QString()},
      {QStringLiteral("two\nlines"), QStringLiteral("two lines")},  // must not shift the rows below
      {x97 + smiley + "tail", x97 + smiley},
      {x98 + smiley + "tail", x98},  // never half a character, which a save would turn into '?'
  };
  QStringList specs = Specs(kRowSpecCount, QStringLiteral("Grün"));
  for (size_t k = 0; k < std::size(cases); ++k) specs[static_cast<int>(k)] = cases[k].written;

  QTemporaryDir dir;
  const QString path = dir.filePath("TableAttributes.cfg");
  ASSERT_TRUE(WriteAttributesFile(path, colors, specs, nullptr));
  RowColorArray readColors{};
  QStringList readSpecs;
  AttributeFileProblem problem;
  ASSERT_TRUE(ReadAttributesFile(path, readColors, readSpecs, &problem)) << qPrintable(problem.text);
  EXPECT_EQ(readColors, colors);
  ASSERT_EQ(readSpecs.size(), kRowSpecCount);
  for (size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(readSpecs[static_cast<int>(k)], cases[k].read) << "row " << k;
  EXPECT_EQ(readSpecs[30], QStringLiteral("Grün 30"));
  // What was read and is saved again comes back unchanged.
  QStringList again;
  ASSERT_TRUE(ParseAttributesFile(FormatAttributesFile(readColors, readSpecs), readColors, again, nullptr));
  EXPECT_EQ(again, readSpecs);
}

// Mended: the writer stored specifications whole, so long ones made a file the reader refuses
// (over 64 KiB). Every file written now loads back, each specification as it was kept: at most 99
// UTF-16 units, and a character beyond the BMP that does not fit is left out whole.
TEST(AttributeFile, EveryFileWrittenLoadsBackWithWholeCharacters) {
  const QString smile = QString::fromUcs4(U"\U0001F600");  // two UTF-16 units
  const QString a97(97, QLatin1Char('a')), a98(98, QLatin1Char('a'));
  struct Case {
    const char* what;
    QString spec, kept;
  };
  const Case cases[] = {
      {"exactly 99", QString(99, QLatin1Char('b')), QString(99, QLatin1Char('b'))},
      {"pair ends at 99", a97 + smile + "tail", a97 + smile},
      {"pair across 99", a98 + smile + "tail", a98},
      {"pair fills the end exactly", a98 + smile, a98},
      {"long, pasted", QString(5000, QChar(0x00FC)), QString(99, QChar(0x00FC))},
      {"long with line breaks", QString(3000, QLatin1Char('\n')), QString(99, QLatin1Char(' '))},
  };
  for (const Case& c : cases) EXPECT_EQ(KeptRowSpecification(c.spec), c.kept) << c.what;

  // The largest file: every row a long specification of three-byte characters.
  QStringList specs(kRowSpecCount, QString(20000, QChar(0x20AC)));
  for (size_t i = 0; i < std::size(cases); ++i) specs[static_cast<int>(i)] = cases[i].spec;
  QTemporaryDir dir;
  const QString path = dir.filePath("long.cfg");
  ASSERT_TRUE(WriteAttributesFile(path, DefaultRowColors(), specs, nullptr));
  RowColorArray colors{};
  QStringList read;
  AttributeFileProblem problem;
  ASSERT_TRUE(ReadAttributesFile(path, colors, read, &problem)) << qPrintable(problem.text);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(read[static_cast<int>(i)], cases[i].kept) << cases[i].what;
  EXPECT_EQ(read[30], QString(99, QChar(0x20AC)));
  EXPECT_EQ(colors, DefaultRowColors());

  // A file from elsewhere with a pair across the 99th unit: the reader keeps whole characters too.
  QStringList foreign = specs;
  QByteArray text = FormatAttributesFile(DefaultRowColors(), foreign);
  text.replace(QString(99, QChar(0x20AC)).toUtf8(), (a98 + smile + "x").toUtf8());
  ASSERT_TRUE(ParseAttributesFile(text, colors, read, &problem)) << qPrintable(problem.text);
  EXPECT_EQ(read[30], a98);
}

TEST(AttributeFile, ReadersAcceptBlanksLineEndsAndMissingTrailingSpecifications) {
  QByteArray text;
  for (int k = 0; k < kRowColorCount; ++k) text += (k == 0 ? " 255 \n" : "0\r\n");
  text += "first\nsecond";  // stops after two specifications, without a last line end
  RowColorArray colors{};
  QStringList specs;
  ASSERT_TRUE(ParseAttributesFile(text, colors, specs, nullptr));
  EXPECT_EQ(colors[0], 255u);
  EXPECT_EQ(specs[0], "first");
  EXPECT_EQ(specs[1], "second");
  EXPECT_EQ(specs[2], QString());
  EXPECT_EQ(specs.size(), kRowSpecCount);
}

TEST(AttributeFile, DamagedFilesAreRefusedWholeNamingTheLine) {
  auto replaced = [](int line, const QByteArray& with) {
    QList<QByteArray> lines = ValidFile().split('\n');
    lines[line - 1] = with;
    return lines.join('\n');
  };
  struct Case {
    const char* what;
    QByteArray text;
    int line;
  };
  const Case cases[] = {
      {"empty", QByteArray(), 1},
      {"ends in the colours", ValidFile().left(10 * 12), 11},
      {"word in a colour line", replaced(7, "     green\r"), 7},
      {"blank colour line", replaced(45, "\r"), 45},
      {"beyond 32 bits", replaced(2, "4294967296"), 2},
      {"two numbers", replaced(3, "12 34"), 3},
      {"carriage return inside a colour line", replaced(9, "12\r34\r"), 9},
      {"text after the specifications", ValidFile() + "more\r\n", 77},
  };
  for (const Case& c : cases) {
    RowColorArray colors = DefaultRowColors();
    colors[0] = 42;
    QStringList specs{"keep"};
    AttributeFileProblem problem;
    EXPECT_FALSE(ParseAttributesFile(c.text, colors, specs, &problem)) << c.what;
    EXPECT_EQ(problem.line, c.line) << c.what;
    EXPECT_TRUE(problem.text.contains(QStringLiteral("Line %1").arg(c.line))) << c.what << ": " << qPrintable(problem.text);
    EXPECT_FALSE(problem.text.contains(QLatin1Char('\r')) || problem.text.contains(QLatin1Char('\n'))) << c.what;
    EXPECT_EQ(colors[0], 42u) << c.what << ": nothing changes";
    EXPECT_EQ(specs, QStringList{"keep"}) << c.what;
  }
  // Blank lines at the end are not damage.
  RowColorArray colors{};
  QStringList specs;
  EXPECT_TRUE(ParseAttributesFile(ValidFile() + "\r\n\r\n", colors, specs, nullptr));
}

// --- the assistants' arithmetic -------------------------------------------------------------------

TEST(MeanTeachMath, MeansTruncateAndSpreadFollowsTheCalculationMode) {
  const CapturedFrame twoInts[] = {{0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 2}};
  EXPECT_EQ(MeansOf(twoInts, 2)[5], 1);

  struct Case {
    uint16_t calcmode;
    CapturedFrame frame;  // against means X 100, Y 100, INT 100
    uint16_t dist, dInt;
  };
  const Case cases[] = {
      {kCalcXyInt, {0, 0, 0, 101, 101, 100}, 1, 0},  // sqrt 2, truncated
      {kCalcXyInt, {0, 0, 0, 103, 104, 112}, 5, 12},
      {kCalcSiM, {0, 0, 0, 97, 96, 88}, 5, 12},
      {kCalcXyInt3, {0, 0, 0, 103, 104, 112}, 13, 12},
      {kCalcSiM3, {0, 0, 0, 97, 96, 88}, 13, 12},
  };
  const CaptureMeans means{0, 0, 0, 100, 100, 100};
  for (const Case& c : cases) {
    const CapturedFrame frames[] = {{0, 0, 0, 100, 100, 100}, c.frame};
    const Spread s = SpreadOf(frames, 2, means, c.calcmode);
    EXPECT_EQ(s.maxDist, c.dist) << "calcmode " << c.calcmode;
    EXPECT_EQ(s.maxDInt, c.dInt) << "calcmode " << c.calcmode;
  }
}

TEST(MeanTeachMath, ToleranceChoicesAndMinDist) {
  using Row = std::array<uint16_t, 5>;
  struct Case {
    uint16_t calc, eval;
    int cto, ito;
    Row want;  // the row was {9, 9, 77, 9, 88} (or {9, 9, 9, 77, 88} one-tolerance)
  };
  // Means 1000, 2000, 3000; maxDist 7, maxDInt 5; typed CTO 10, ITO 20.
  const Case cases[] = {
      {kCalcXyInt, kEvalBestHit, 0, 0, {1000, 2000, 10, 3000, 20}},
      {kCalcXyInt, kEvalBestHit, 1, 1, {1000, 2000, 7, 3000, 5}},
      {kCalcXyInt, kEvalBestHit, 2, 2, {1000, 2000, 17, 3000, 25}},
      {kCalcXyInt, kEvalBestHit, 3, 3, {1000, 2000, 77, 3000, 88}},
      {kCalcSiM, kEvalMinDist, 3, 1, {1000, 2000, 40, 3000, 5}},   // MIN DIST whatever the ring says
      {kCalcXyInt3, kEvalFirstHit, 2, 0, {1000, 2000, 3000, 17, 88}},  // column 5 untouched
      {kCalcSiM3, kEvalMinDist, 0, 0, {1000, 2000, 3000, 40, 88}},
  };
  for (const Case& c : cases) {
    MeanTeachInput in;
    in.calcmode = c.calc;
    in.evalmode = c.eval;
    in.meanX = 1000, in.meanY = 2000, in.meanInt = 3000;
    in.maxDist = 7, in.maxDInt = 5;
    in.ctoChoice = c.cto, in.itoChoice = c.ito;
    in.typedCto = 10, in.typedIto = 20;
    Row row = IsThreeDimensional(c.calc) ? Row{9, 9, 9, 77, 88} : Row{9, 9, 77, 9, 88};
    EXPECT_EQ(MeanTeachCells(in, row), IsThreeDimensional(c.calc) ? 4 : 5);
    EXPECT_EQ(row, c.want) << "calc " << c.calc << " eval " << c.eval << " choices " << c.cto << c.ito;
  }
  EXPECT_EQ(ChosenTolerance(2, 65535, 2, 0), 1) << "the sum wraps as a 16-bit number";
}

TEST(RecordedTraceMath, FindsTheFirstExactMatchInTheGraphsPairOrPointZero) {
  RecordedTrace t;
  t.Append(0, 10, 20, 30);
  t.Append(1, 11, 21, 31);
  t.Append(2, 10, 20, 99);  // same X and Y as point 0
  t.Append(3, 12, 21, 31);
  struct Case {
    int count, graph;
    double a, b;
    int want;
  };
  const Case cases[] = {
      {4, 0, 11, 21, 1}, {4, 1, 11, 31, 1}, {4, 2, 21, 31, 1},  // the second point in each graph
      {4, 0, 10, 20, 0},                                        // equal X and Y: the earlier
      {4, 1, 10, 99, 2}, {4, 2, 21, 31, 1},
      {4, 0, 10.5, 20, 0},  // no match
      {2, 1, 10, 99, 0},    // beyond the count
      {4, 1, 12, 31, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(t.Find(c.count, c.graph, c.a, c.b), c.want) << c.graph << " " << c.a << " " << c.b;
  EXPECT_FALSE(t.Append(RecordedTrace::kCapacity, 1, 2, 3));
  EXPECT_TRUE(t.Append(RecordedTrace::kCapacity - 1, 1, 2, 3));
}
