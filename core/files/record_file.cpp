/*
 * Writes frames as tab-separated text lines, reads such lines back, and checks and counts the file
 * that holds them. RecordLineOf makes a line and AppendRecordLineToFile hands it to AppendWhole,
 * which opens the file for that one write and cuts it back if the write fails. ParseRecordLine
 * reverses RecordLineOf, so the column order in kTitles, RecordLineOf and ParseRecordLine has to
 * change together. CheckRecordFileAppendable compares an existing file's start with
 * RecordHeaderLine, so changing a title makes files with the old header refused.
 */
#include "core/files/record_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <algorithm>

#include "core/files/file_trust.h"
#include "core/files/whole_file.h"

namespace tavolux {

namespace {

const char* const kTitles[] = {"DATE", "TIME",  "RED",     "GREEN", "BLUE", "X s",
                               "Y i",  "INT M", "COLOR",   "delta C", "TEMP"};

}  // namespace

QByteArray RecordHeaderLine() {
  QByteArray line;
  for (const char* t : kTitles) line += QByteArray(t) + '\t';
  return line + "\r\n";
}

QByteArray RecordLineOf(const MeasurementFrame& f, const QDateTime& when) {
  QByteArray line = when.toString(QStringLiteral("MM-dd-yyyy")).toLatin1() + '\t' +
                    when.toString(QStringLiteral("HH:mm:ss")).toLatin1() + '\t';
  // Same order as RED to COLOR in kTitles; ParseRecordLine takes these seven by position, from
  // column index 2 on.
  for (uint16_t v : {f.Red, f.Green, f.Blue, f.X, f.Y, f.Int, f.ColourNo})
    line += QByteArray::number(v) + '\t';
  line += QByteArray::number(f.DeltaC) + '\t';
  // No TAB after the last value, so a record line splits into 11 columns. The header has a TAB
  // after TEMP too and splits into 12, which is how ParseRecordLine tells it apart.
  line += QByteArray::number(f.Temperature);
  return line + "\r\n";
}

bool StartRecordFile(const QString& path, QString* error) {
  return SaveWholeFile(path, RecordHeaderLine(), error);
}

namespace {

bool EndsWithLineBreak(const QString& path) {
  QFile file;
  QString why;
  if (!OpenRegularForReading(file, path, &why) || !file.seek(file.size() - 1))
    return true;  // nothing to mend
  char last = 0;
  // A last byte that cannot be read counts as a line break, so the append goes ahead without
  // adding one.
  return file.getChar(&last) ? last == '\n' : true;
}

bool AppendWhole(const QString& path, const QByteArray& bytes, QString* error, AppendTrust trust,
                 bool headerOnNewFile) {
  if (path.isEmpty()) {
    *error = QStringLiteral("no record file was chosen");
    return false;
  }
  // Opened unbuffered: every byte that write() reports is in the file, so a failure can be undone
  // here and not turn up when the file closes.
  QFile file;
  if (!OpenForAppending(file, path, error, trust)) return false;
  // This size decides whether a header or a line break goes in front, and it is the length the
  // file is cut back to when the write fails.
  const qint64 before = file.size();
  QByteArray out = before == 0 && headerOnNewFile ? RecordHeaderLine() + bytes : bytes;
  // A file that ends in the middle of a line (another program's write, a crash) gets its line
  // break first, so the new line is not glued onto the fragment.
  if (before > 0 && !EndsWithLineBreak(path)) out.prepend("\r\n");
  qint64 done = 0;
  while (done < out.size()) {
    // A short write (the disk filled up on the way) is tried again for the rest, which then
    // fails with the reason.
    const qint64 n = file.write(out.constData() + done, out.size() - done);
    if (n <= 0) break;
    done += n;
  }
  if (done == out.size()) return true;
  *error = file.errorString();
  if (error->isEmpty()) *error = QStringLiteral("the line could not be written whole");
  // With nothing written there is nothing to cut back. If the cut fails as well, the message says
  // that a fragment remains.
  if (done > 0 && !file.resize(before))
    *error += QStringLiteral("; a part of the line stays in the file (%1)").arg(file.errorString());
  return false;
}

}  // namespace

bool AppendRecordLineToFile(const QString& path, const QByteArray& line, QString* error,
                            AppendTrust trust, bool headerOnNewFile) {
  return AppendWhole(path, line, error, trust, headerOnNewFile);
}

bool ParseRecordLine(const QByteArray& line, MeasurementFrame* f, QDateTime* when) {
  QByteArray text = line;
  while (text.endsWith('\n') || text.endsWith('\r')) text.chop(1);
  const QList<QByteArray> cols = text.split('\t');
  if (cols.size() != 11) return false;
  const QDateTime t = QDateTime::fromString(QString::fromLatin1(cols[0] + ' ' + cols[1]),
                                            QStringLiteral("MM-dd-yyyy HH:mm:ss"));
  if (!t.isValid()) return false;
  uint16_t v[7];
  for (int i = 0; i < 7; ++i) {
    bool ok = false;
    const uint n = cols[2 + i].trimmed().toUInt(&ok);
    if (!ok || n > 0xFFFF) return false;
    v[i] = static_cast<uint16_t>(n);
  }
  bool okDelta = false, okTemp = false;
  const int delta = cols[9].trimmed().toInt(&okDelta);
  const uint temp = cols[10].trimmed().toUInt(&okTemp);
  if (!okDelta || !okTemp || delta < -32768 || delta > 32767 || temp > 0xFFFF) return false;
  // Filled aside and copied out last, so a refused line leaves *f and *when as they were.
  MeasurementFrame m;
  m.Red = v[0];
  m.Green = v[1];
  m.Blue = v[2];
  m.X = v[3];
  m.Y = v[4];
  m.Int = v[5];
  m.ColourNo = v[6];
  m.DeltaC = static_cast<int16_t>(delta);
  m.Temperature = static_cast<uint16_t>(temp);
  *f = m;
  *when = t;
  return true;
}

void LineCounter::Add(const char* data, qint64 size) {
  // An empty piece must not reach data[size - 1]. The pieces "a\nb" and "c\n" give two line ends
  // with last_ '\n', so 2 lines; "a\nb" alone gives one end plus an open line, also 2.
  if (size <= 0) return;
  ends_ += std::count(data, data + size, '\n');
  last_ = data[size - 1];
}

int64_t CountFileLines(const QString& path, QString* why) {
  QFile file;
  QString reason;
  if (!OpenRegularForReading(file, path, &reason)) {
    if (why) *why = reason;
    return 0;
  }
  LineCounter counter;
  QByteArray chunk;
  while (!(chunk = file.read(1 << 16)).isEmpty()) counter.Add(chunk.constData(), chunk.size());
  return counter.Lines();
}

RecordDuration RecordDurationOf(uint16_t interval, uint16_t target) {
  // Widened before multiplying: 65535 * 65535 is 4294836225, too much for a 32-bit int but not for
  // uint32_t. 7 s times 13000 values is 91000 s: 1 day, 1 hour, 16 minutes, 40 seconds.
  const uint32_t t = static_cast<uint32_t>(interval) * target;
  return {t / 86400, (t % 86400) / 3600, (t % 3600) / 60, t % 60};
}


bool CheckRecordFileAppendable(const QString& path, QString* why) {
  // Another user's link in a sticky folder is refused here already, as every write refuses it.
  QString resolved;
  if (!ResolveForWriting(path, &resolved, why)) return false;
  const QFileInfo info(path);
  // exists() follows a link, so a link to nothing looks absent. isSymLink() brings it in here,
  // where opening it fails and it is refused, not taken for a new file.
  if (info.exists() || info.isSymLink()) {
    if (info.isDir()) {
      *why = QStringLiteral("%1 is a folder, not a record file").arg(EscapedFileName(path));
      return false;
    }
    // Opened without waiting: a FIFO put there since the last look is named, not waited on.
    QFile f;
    QString cannot;
    if (!OpenRegularForReading(f, path, &cannot)) {
      // A reason that starts with the path loses it here, so the message names the file once, in
      // escaped form.
      const QString named = QDir::toNativeSeparators(path) + QStringLiteral(": ");
      *why = cannot.startsWith(named)
                 ? QStringLiteral("%1 cannot be read: %2").arg(EscapedFileName(path), cannot.mid(named.size()))
                 : EscapedFileName(cannot);
      return false;
    }
    const QByteArray header = RecordHeaderLine();
    // Compared byte for byte over the header's length: a file holding just part of the header is
    // refused, an empty one passes.
    const QByteArray start = f.read(header.size());
    if (!start.isEmpty() && start != header) {
      *why = QStringLiteral("%1 is not a record file: its first line is not the record header").arg(EscapedFileName(path));
      return false;
    }
    if (!info.isWritable()) {
      *why = QStringLiteral("%1 cannot be appended to: no permission to write").arg(EscapedFileName(path));
      return false;
    }
    return true;
  }
  const QFileInfo folder(info.absolutePath());
  if (!folder.isDir()) {
    *why = QStringLiteral("the folder %1 does not exist").arg(EscapedFileName(folder.filePath()));
    return false;
  }
  if (!folder.isWritable()) {
    *why = QStringLiteral("no permission to make %1").arg(EscapedFileName(path));
    return false;
  }
  return true;
}

}  // namespace tavolux
