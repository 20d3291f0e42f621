#include "core/files/record_position.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include "core/files/file_trust.h"
#include "core/files/whole_file.h"

namespace tavolux {

QByteArray FormatRecordPosition(const RecordPosition& p) {
  return "file = " + p.file.toUtf8() + "\ndate = " + p.date.toString(Qt::ISODate).toLatin1() +
         "\nline = " + QByteArray::number(static_cast<qlonglong>(p.line)) + "\n" +
         (p.calcmode >= 0 ? "calcmode = " + QByteArray::number(p.calcmode) + "\n" : QByteArray());
}

bool ParseRecordPosition(const QByteArray& bytes, RecordPosition* out) {
  RecordPosition p;
  bool file = false, date = false, line = false;
  for (const QByteArray& raw : bytes.split('\n')) {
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
  if (!file || !date || !line) return false;
  *out = p;
  return true;
}

QString RecordPositionFile(const QString& stateDir, const QString& name) {
  return QDir(stateDir).filePath(name + QStringLiteral(".position"));
}

bool LoadRecordPosition(const QString& path, RecordPosition* out, QString* damage) {
  if (damage) damage->clear();
  if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return false;
  // Only the service's own file, never through a link: what another user put there would decide
  // which file's lines are published.
  QFile f;
  QString why;
  if (!OpenOwnForReading(f, path, &why, false)) {
    if (damage) *damage = QStringLiteral("cannot be read (%1)").arg(why);
    return false;
  }
  if (ParseRecordPosition(f.read(qint64{64} * 1024), out)) return true;
  if (damage) *damage = QStringLiteral("is damaged");
  return false;
}

bool SaveRecordPosition(const QString& path, const RecordPosition& p, QString* error) {
  return SaveWholeFile(path, FormatRecordPosition(p), error);
}

}  // namespace tavolux
