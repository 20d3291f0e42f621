/*
 * Writes measurement frames as tab-separated text lines ending in CRLF under one header line, and
 * counts the lines a file holds. Starting a file replaces what was at the path; appending opens
 * and closes it on each call, so no handle stays open between lines. Both return false on failure
 * and put the reason in *error, which must not be null.
 */
#include "recorder/record_file.h"

#include <QFile>
#include <QSaveFile>

namespace tavolux {

namespace {

// Same order as the fields in RecordLineOf; change both together.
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
  for (uint16_t v : {f.Red, f.Green, f.Blue, f.X, f.Y, f.Int, f.ColourNo})
    line += QByteArray::number(v) + '\t';
  line += QByteArray::number(f.DeltaC) + '\t';
  line += QByteArray::number(f.Temperature);
  return line + "\r\n";
}

bool StartRecordFile(const QString& path, QString* error) {
  // QSaveFile replaces the target only on commit, so a failed start leaves an earlier file intact.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    *error = file.errorString();
    return false;
  }
  const QByteArray header = RecordHeaderLine();
  if (file.write(header) != header.size() || !file.commit()) {
    *error = file.errorString();
    return false;
  }
  return true;
}

bool AppendToRecordFile(const QString& path, const QByteArray& bytes, QString* error) {
  if (path.isEmpty()) {
    *error = QStringLiteral("no record file was chosen");
    return false;
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
    *error = file.errorString();
    return false;
  }
  // flush() reports a full disk here, not silently when the file closes.
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    *error = file.errorString();
    return false;
  }
  file.close();
  return true;
}

int64_t CountFileLines(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return 0;
  int64_t lines = 0;
  // Starting at a newline makes an empty file count 0; an unterminated last line still counts, so
  // "a\nb" gives 2.
  char last = '\n';
  QByteArray chunk;
  while (!(chunk = file.read(1 << 16)).isEmpty()) {
    lines += chunk.count('\n');
    last = chunk.back();
  }
  return last == '\n' ? lines : lines + 1;
}

RecordDuration RecordDurationOf(uint16_t interval, uint16_t target) {
  // Unsigned 32 bits hold even 65535 * 65535. Interval 90 and target 1000 give 90000 s: 1 day, 1
  // hour, 0 minutes, 0 seconds.
  const uint32_t t = static_cast<uint32_t>(interval) * target;
  return {t / 86400, (t % 86400) / 3600, (t % 3600) / 60, t % 60};
}

}  // namespace tavolux
