// The record file's bytes, its failures, and the record-time arithmetic.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "recorder/record_file.h"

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
  ASSERT_TRUE(AppendToRecordFile(path, RecordLineOf(Frame(4095, 0, 65535, 3, 12, 31), t1), &error));
  ASSERT_TRUE(AppendToRecordFile(path, RecordLineOf(Frame(10, 20, 30, 255, -3, 38), t2), &error));
  ASSERT_TRUE(AppendToRecordFile(path, RecordLineOf(Frame(1, 2, 3, 0, -1, 0), t1), &error));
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
  ASSERT_TRUE(AppendToRecordFile(path, "old line\r\n", &error));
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
    EXPECT_FALSE(AppendToRecordFile(c.path, "x\r\n", &error)) << c.what;
    EXPECT_FALSE(error.isEmpty()) << c.what;
  }
  EXPECT_FALSE(QFile::exists(dir.filePath("missing")));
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
