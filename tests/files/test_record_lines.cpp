// The record file split into lines as the service reads it back, pass after pass while the file
// grows: whole lines with their ends, over-long lines passed over as their lengths, and a last
// line without its end left for the pass after its end is written.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

#include "core/files/record_lines.h"

using namespace tavolux;

namespace {

QByteArray TooLong(qint64 length) { return "<too long: " + QByteArray::number(length) + ">"; }

struct Case {
  const char* name;
  std::vector<QByteArray> writes;               // appended before each pass
  std::vector<std::vector<QByteArray>> passes;  // what each pass reads
};

TEST(RecordLines, WholeLinesPassOverLongOnesAndWaitForAnUnfinishedLast) {
  const QByteArray rec = "01-04-2027\t13:05:46\t1\t2\t3\t4\t5\t6\t255\t0\t0\r\n";
  const QByteArray l4095 = QByteArray(4094, 'x') + '\n';  // the longest record line, its end included
  const QByteArray l4096 = QByteArray(4095, 'x') + '\n';
  const std::vector<Case> cases = {
      {"CR LF", {rec + rec}, {{rec, rec}}},
      {"LF and an empty line", {"a\n\nbb\n"}, {{"a\n", "\n", "bb\n"}}},
      {"zero bytes", {"", ""}, {{}, {}}},
      {"no end at the file's end, then its end", {rec + "01-04-20", "27\r\n"}, {{rec}, {"01-04-2027\r\n"}}},
      {"a lone CR waits for its LF", {"ab\r", "\n"}, {{}, {"ab\r\n"}}},
      {"exactly 4095 bytes", {l4095 + rec}, {{l4095, rec}}},
      {"exactly 4096 bytes", {l4096 + rec}, {{TooLong(4096), rec}}},
      {"4095 bytes without an end yet", {QByteArray(4095, 'x'), "\n" + rec}, {{}, {TooLong(4096), rec}}},
      {"an over-long line arriving in pieces", {QByteArray(70000, '\0'), QByteArray(70000, '\0'), "\r\n" + rec},
       {{}, {}, {TooLong(140002), rec}}},
      {"an over-long line between records", {rec + QByteArray(100000, 'z') + "\n" + rec},
       {{rec, TooLong(100001), rec}}},
  };
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = tmp.filePath(QStringLiteral("record%1.dat").arg(++n));
    qint64 offset = 0;
    for (size_t pass = 0; pass < c.writes.size(); ++pass) {
      QFile w(path);
      ASSERT_TRUE(w.open(QIODevice::WriteOnly | QIODevice::Append));
      ASSERT_EQ(w.write(c.writes[pass]), c.writes[pass].size());
      w.close();

      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      ASSERT_TRUE(f.seek(offset));
      std::vector<QByteArray> got;
      RecordFileLine line;
      while (ReadRecordFileLine(f, &line)) {
        got.push_back(line.TooLong() ? TooLong(line.length) : line.text);
        if (!line.TooLong()) EXPECT_EQ(line.length, line.text.size());
        offset += line.length;
      }
      EXPECT_EQ(got, c.passes[pass]) << "pass " << pass + 1;
    }
    // Every byte before the offset belongs to a line read; only an unfinished one lies behind it.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    EXPECT_EQ(offset, all.lastIndexOf('\n') + 1);
  }
}

}  // namespace
