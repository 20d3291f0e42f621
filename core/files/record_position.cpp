/*
 * Turns positions in record files into `key = value` text and back, for one sensor or for all of
 * them in one file of [NAME] sections. The many-sensor form is built on the single one:
 * FormatRecordPositions puts FormatRecordPosition's text under each name, and ParseRecordPositions
 * collects a section's lines and gives them to ParseRecordPosition. Both loaders read through
 * ReadStateFile, which applies the ownership check and a size limit, and both savers replace the
 * file through SaveWholeFile. The parsers fill their result only after the whole text has passed.
 */
#include "core/files/record_position.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include "core/files/file_trust.h"
#include "core/files/whole_file.h"

namespace tavolux {

QByteArray FormatRecordPosition(const RecordPosition& p) {
  // calcmode is left out while it is -1, because ParseRecordPosition refuses a negative number; a
  // missing key reads back as -1.
  return "file = " + p.file.toUtf8() + "\ndate = " + p.date.toString(Qt::ISODate).toLatin1() +
         "\nline = " + QByteArray::number(static_cast<qlonglong>(p.line)) + "\n" +
         (p.calcmode >= 0 ? "calcmode = " + QByteArray::number(p.calcmode) + "\n" : QByteArray());
}

bool ParseRecordPosition(const QByteArray& bytes, RecordPosition* out) {
  RecordPosition p;
  bool file = false, date = false, line = false;
  for (const QByteArray& raw : bytes.split('\n')) {
    // Split at the first '=', so a file name may contain more of them: "file = a=b.txt" gives
    // "a=b.txt". Lines without '=' and unknown keys are passed over.
    const qsizetype eq = raw.indexOf('=');
    if (eq < 0) continue;
    const QByteArray key = raw.left(eq).trimmed();
    const QByteArray value = raw.mid(eq + 1).trimmed();
    if (key == "file") {
      p.file = QString::fromUtf8(value);
      file = !p.file.isEmpty();
    } else if (key == "date") {
      p.date = QDate::fromString(QString::fromLatin1(value), Qt::ISODate);
      date = p.date.isValid();
    } else if (key == "line") {
      bool ok = false;
      p.line = value.toLongLong(&ok);
      line = ok && p.line >= 0;
    } else if (key == "calcmode") {
      bool ok = false;
      const int c = value.toInt(&ok);
      if (!ok || c < 0 || c > 0xFFFF) return false;
      p.calcmode = c;
    }
  }
  // file, date and line must all be there and usable; calcmode alone may be missing. When a key
  // comes twice the later one counts, for these flags too.
  if (!file || !date || !line) return false;
  *out = p;
  return true;
}

QString RecordPositionFile(const QString& stateDir, const QString& name) {
  return QDir(stateDir).filePath(name + QStringLiteral(".position"));
}

namespace {

// A state file of 256 sensors with long paths is some 300 KB: more is no file of ours.
constexpr qint64 kMaxStateBytes = qint64{4} * 1024 * 1024;

// False when there is nothing to read; *damage says why when there is a file all the same.
bool ReadStateFile(const QString& path, qint64 limit, QByteArray* bytes, QString* damage) {
  // Cleared first, so that after a false an empty *damage means there is no file.
  if (damage) damage->clear();
  // exists() is false for a link to nothing. The second test keeps such a link from passing as "no
  // file", so it goes on to the open and is reported there.
  if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return false;
  // Only the service's own file, never through a link: what another user put there would decide
  // which file's lines are published.
  QFile f;
  QString why;
  if (!OpenOwnForReading(f, path, &why, false)) {
    if (damage) *damage = QStringLiteral("cannot be read (%1)").arg(why);
    return false;
  }
  *bytes = f.read(limit + 1);
  // One byte more than the limit was asked for: a file of exactly `limit` bytes passes, and a
  // longer one is noticed without reading it all.
  if (bytes->size() > limit) {
    if (damage) *damage = QStringLiteral("is damaged (longer than %1 bytes)").arg(limit);
    return false;
  }
  return true;
}

}  // namespace

bool LoadRecordPosition(const QString& path, RecordPosition* out, QString* damage) {
  QByteArray bytes;
  if (!ReadStateFile(path, qint64{64} * 1024, &bytes, damage)) return false;
  if (ParseRecordPosition(bytes, out)) return true;
  if (damage) *damage = QStringLiteral("is damaged");
  return false;
}

bool SaveRecordPosition(const QString& path, const RecordPosition& p, QString* error) {
  return SaveWholeFile(path, FormatRecordPosition(p), error);
}

QByteArray FormatRecordPositions(const RecordPositions& all) {
  QByteArray out;
  for (const auto& [name, p] : all) out += '[' + name.toUtf8() + "]\n" + FormatRecordPosition(p) + '\n';
  return out + "end\n";
}

bool ParseRecordPositions(const QByteArray& bytes, RecordPositions* out) {
  RecordPositions all;
  QString name;
  QByteArray body;
  bool inSection = false, end = false;
  // Ends the section collected so far, on the next [NAME] and once more after the loop. Before the
  // first section there is nothing to end, which is no error. A name already stored or a body that
  // is no position refuses the whole file.
  const auto close = [&] {
    RecordPosition p;
    if (!inSection) return true;
    if (all.count(name) || !ParseRecordPosition(body, &p)) return false;
    all[name] = p;
    return true;
  };
  for (const QByteArray& raw : bytes.split('\n')) {
    const QByteArray line = raw.trimmed();
    if (end) {
      if (!line.isEmpty()) return false;
      continue;
    }
    // A file cut short anywhere lacks its last line.
    if (line == "end") {
      end = true;
      continue;
    }
    if (line.startsWith('[') && line.endsWith(']') && line.size() > 2) {
      if (!close()) return false;
      name = QString::fromUtf8(line.mid(1, line.size() - 2).trimmed());
      body.clear();
      // "[ ]" passes the test above but trims to an empty name, and is refused.
      inSection = !name.isEmpty();
      if (!inSection) return false;
      continue;
    }
    if (line.isEmpty() || line.startsWith('#')) continue;
    // A power cut's zero bytes or a torn line are no key and value of a section.
    if (!inSection || line.indexOf('=') <= 0) return false;
    body += line + '\n';
  }
  // The order counts: close() stores the last section, and only then can all.empty() tell a file
  // with no section at all, such as a lone "end".
  if (!end || !close() || all.empty()) return false;
  *out = std::move(all);
  return true;
}

QString RecordPositionsFile(const QString& stateDir) { return QDir(stateDir).filePath(QStringLiteral("positions")); }

bool LoadRecordPositions(const QString& path, RecordPositions* out, QString* damage) {
  QByteArray bytes;
  if (!ReadStateFile(path, kMaxStateBytes, &bytes, damage)) return false;
  if (ParseRecordPositions(bytes, out)) return true;
  if (damage) *damage = QStringLiteral("is damaged");
  return false;
}

bool SaveRecordPositions(const QString& path, const RecordPositions& all, QString* error) {
  return SaveWholeFile(path, FormatRecordPositions(all), error);
}

}  // namespace tavolux
