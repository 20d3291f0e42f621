// The record file's bytes, its failures, and the record-time arithmetic.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/files/record_file.h"
#include "support/small_tmpfs.h"

using namespace tavolux;

namespace {

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

MeasurementFrame Frame(uint16_t r, uint16_t g, uint16_t b, uint16_t colour, int16_t deltaC, uint16_t temp) {
  MeasurementFrame f;
  f.Red = r, f.Green = g, f.Blue = b;
  f.X = 1365, f.Y = 2730, f.Int = 0;
  f.ColourNo = colour, f.DeltaC = deltaC, f.Temperature = temp;
  f.RawRed = 9, f.Group = 9, f.TriggerState = 1;  // not recorded
  return f;
}

// A new file and three frames: four lines, byte for byte.
TEST(RecordFile, NewFileAndThreeFramesGiveHeaderAndThreeLines) {
  QTemporaryDir dir;
  const QString path = dir.filePath("RecordFile.dat");
  QString error;
  ASSERT_TRUE(StartRecordFile(path, &error)) << qPrintable(error);
  const QDateTime t1(QDate(2024, 3, 7), QTime(9, 5, 3));
  const QDateTime t2(QDate(2024, 12, 31), QTime(23, 59, 59));
  ASSERT_TRUE(AppendRecordLineToFile(path, RecordLineOf(Frame(4095, 0, 65535, 3, 12, 31), t1), &error));
  ASSERT_TRUE(AppendRecordLineToFile(path, RecordLineOf(Frame(10, 20, 30, 255, -3, 38), t2), &error));
  ASSERT_TRUE(AppendRecordLineToFile(path, RecordLineOf(Frame(1, 2, 3, 0, -1, 0), t1), &error));
  EXPECT_EQ(ReadAll(path),
            QByteArray("DATE\tTIME\tRED\tGREEN\tBLUE\tX s\tY i\tINT M\tCOLOR\tdelta C\tTEMP\t\r\n"
                       "03-07-2024\t09:05:03\t4095\t0\t65535\t1365\t2730\t0\t3\t12\t31\r\n"
                       "12-31-2024\t23:59:59\t10\t20\t30\t1365\t2730\t0\t255\t-3\t38\r\n"
                       "03-07-2024\t09:05:03\t1\t2\t3\t1365\t2730\t0\t0\t-1\t0\r\n"));
  EXPECT_TRUE(RecordLineOf(Frame(0, 0, 0, 0, -32768, 65535), t1).endsWith("\t0\t-32768\t65535\r\n"));
}

// Starting a file anew replaces what was in it; a start that cannot be written leaves it.
TEST(RecordFile, StartReplacesTheOldContentOrLeavesItOnFailure) {
  QTemporaryDir dir;
  const QString path = dir.filePath("old.dat");
  QString error;
  ASSERT_TRUE(AppendRecordLineToFile(path, "old line\r\n", &error));
  ASSERT_TRUE(StartRecordFile(path, &error));
  EXPECT_EQ(ReadAll(path), RecordHeaderLine());
  EXPECT_FALSE(StartRecordFile(dir.filePath("missing/new.dat"), &error));
  EXPECT_FALSE(error.isEmpty());
}

TEST(RecordFile, LinesThatCannotBeWrittenSaySo) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.dat"));
  const struct {
    const char* what;
    QString path;
  } cases[] = {
      {"a folder instead of a file", dir.filePath("folder.dat")},
      {"a path in a missing folder", dir.filePath("missing/RecordFile.dat")},
      {"no file chosen", QString()},
  };
  for (const auto& c : cases) {
    QString error;
    EXPECT_FALSE(AppendRecordLineToFile(c.path, "x\r\n", &error)) << c.what;
    EXPECT_FALSE(error.isEmpty()) << c.what;
  }
  EXPECT_FALSE(QFile::exists(dir.filePath("missing")));
}

// A record line goes into a file that is new or empty below the header, below earlier lines as
// they are, and on a line of its own below a fragment.
TEST(RecordFile, NewOrEmptyFileGetsTheHeaderBeforeTheFirstLine) {
  QTemporaryDir dir;
  const QByteArray line = RecordLineOf(Frame(1, 2, 3, 0, -1, 30), QDateTime(QDate(2024, 3, 7), QTime(9, 5, 3)));
  const struct {
    const char* what;
    bool exists;
    QByteArray old;
    QByteArray between = {};
  } cases[] = {
      {"no file yet", false, {}},
      {"an empty file", true, {}},
      {"lines of an earlier run", true, "earlier\r\n"},
      {"a file started with its header", true, RecordHeaderLine()},
      {"a line cut off", true, RecordHeaderLine() + "03-07-2024\t09:05", "\r\n"},
      {"a line ending in LF alone", true, "earlier\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const QString path = dir.filePath(QStringLiteral("case%1.dat").arg(n++));
    if (c.exists) {
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.old);
    }
    QString error;
    ASSERT_TRUE(AppendRecordLineToFile(path, line, &error)) << c.what << ": " << qPrintable(error);
    EXPECT_EQ(ReadAll(path), (c.old.isEmpty() ? RecordHeaderLine() : c.old) + c.between + line) << c.what;
  }
}

// A line that fails half-way on a full disk leaves the file as it was: no fragment for the next
// line to be glued onto. Once there is room again the next line goes in whole.
TEST(RecordFile, LineThatFailsHalfWayLeavesNoFragment) {
  test::SmallTmpfs tmpfs;
  QString why;
  if (!tmpfs.Mount(QStringLiteral("record-line"), 64, &why)) GTEST_SKIP() << qPrintable(why);
  const QString path = tmpfs.Path() + "/RecordFile.dat";
  const QDateTime t(QDate(2024, 3, 7), QTime(9, 5, 3));
  // Lines up to just short of a page, so the next one must start a new page half-way through.
  QByteArray line, old = RecordHeaderLine();
  for (uint16_t red = 1; red < 10000; red *= 10) {
    line = RecordLineOf(Frame(red, 2, 3, 0, -1, 30), t);
    QByteArray filled = RecordHeaderLine();
    while (filled.size() + line.size() <= 4096) filled += line;
    if (filled.size() < 4096) {
      old = filled;
      break;
    }
  }
  ASSERT_LT(old.size(), 4096);
  ASSERT_GT(old.size() + line.size(), 4096);
  QString error;
  ASSERT_TRUE(StartRecordFile(path, &error)) << qPrintable(error);
  ASSERT_TRUE(AppendRecordLineToFile(path, old.mid(RecordHeaderLine().size()), &error)) << qPrintable(error);
  tmpfs.Fill();

  EXPECT_FALSE(AppendRecordLineToFile(path, line, &error));
  EXPECT_TRUE(error.contains("No space left on device")) << qPrintable(error);
  EXPECT_EQ(ReadAll(path), old);

  tmpfs.RemoveFiller();
  ASSERT_TRUE(AppendRecordLineToFile(path, line, &error)) << qPrintable(error);
  EXPECT_EQ(ReadAll(path), old + line);
}

TEST(RecordFile, RecordDurationSplitsIntoDaysHoursMinutesSeconds) {
  const struct {
    uint16_t interval, target;
    uint32_t d, h, m, s;
  } cases[] = {
      {3600, 25, 1, 1, 0, 0},
      {2, 3, 0, 0, 0, 6},
      {1, 0, 0, 0, 0, 0},
      {61, 61, 0, 1, 2, 1},
      {65535, 65535, 49708, 18, 3, 45},  // the product needs all 32 bits
  };
  for (const auto& c : cases) {
    const RecordDuration d = RecordDurationOf(c.interval, c.target);
    EXPECT_EQ(d.days, c.d) << c.interval << " x " << c.target;
    EXPECT_EQ(d.hours, c.h) << c.interval << " x " << c.target;
    EXPECT_EQ(d.minutes, c.m) << c.interval << " x " << c.target;
    EXPECT_EQ(d.seconds, c.s) << c.interval << " x " << c.target;
  }
}

}  // namespace
