#include "core/files/password_file.h"

#include "core/files/file_trust.h"
#include "core/files/whole_file.h"

#include <QFile>
#include <random>
#include <sodium.h>

#include "core/files/com_settings_file.h"

namespace tavolux {

namespace {
constexpr qint64 kMaxPasswordFileBytes = qint64{64} * 1024;

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Checking a password against a record costs what the record asks for, and the check runs on the
// UI thread: a record with t=4294967295 or a memory cost of terabytes would freeze the program
// for good. Records this program makes ask for the interactive cost; a few times that is still a
// wait of a second or two, anything beyond is no record of ours.
constexpr unsigned long long kMaxOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE * 4ULL;
constexpr unsigned long long kMaxMemLimitKiB = crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024ULL * 4ULL;

// Reads the "m=<KiB>,t=<passes>" parameters of "$argon2id$[v=<n>$]m=..,t=..,p=..$"; false when
// they are missing, malformed or beyond the bounds above.
bool HasBearableCost(const QByteArray& rec) {
  QByteArrayView rest = QByteArrayView(rec).sliced(
      static_cast<qsizetype>(qstrlen(crypto_pwhash_argon2id_STRPREFIX)));
  if (rest.startsWith("v=")) {
    const qsizetype dollar = rest.indexOf('$');
    if (dollar < 0) return false;
    rest = rest.sliced(dollar + 1);
  }
  const qsizetype end = rest.indexOf('$');
  if (end < 0) return false;
  unsigned long long mem = 0;
  unsigned long long ops = 0;
  bool haveMem = false;
  bool haveOps = false;
  for (const QByteArray& part : rest.first(end).toByteArray().split(',')) {
    bool ok = false;
    if (part.startsWith("m=")) {
      mem = part.mid(2).toULongLong(&ok);
      haveMem = ok;
    } else if (part.startsWith("t=")) {
      ops = part.mid(2).toULongLong(&ok);
      haveOps = ok;
    }
  }
  return haveMem && haveOps && mem <= kMaxMemLimitKiB && ops <= kMaxOpsLimit;
}
}  // namespace

QString MakePasswordRecord(const QString& password) {
  if (!SodiumReady()) return {};
  const QByteArray pw = password.toUtf8();
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, pw.constData(), static_cast<unsigned long long>(pw.size()),
                        crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return {};
  return QString::fromLatin1(out);
}

bool IsPasswordRecord(const QString& record) {
  if (!SodiumReady() || !record.startsWith(QLatin1String(crypto_pwhash_argon2id_STRPREFIX))) return false;
  const QByteArray rec = record.toLatin1();
  if (rec.size() >= crypto_pwhash_STRBYTES || record.contains(QChar(0))) return false;
  if (!HasBearableCost(rec)) return false;
  // Parses the whole record (parameters, salt, digest); -1 means it is not one.
  return crypto_pwhash_str_needs_rehash(rec.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                        crypto_pwhash_MEMLIMIT_INTERACTIVE) >= 0;
}

bool VerifyPassword(const QString& record, const QString& password) {
  if (!SodiumReady() || record.isEmpty()) return false;
  const QByteArray rec = record.toLatin1();
  const QByteArray pw = password.toUtf8();
  return crypto_pwhash_str_verify(rec.constData(), pw.constData(),
                                  static_cast<unsigned long long>(pw.size())) == 0;
}

QStringList BuildPasswordFileLines(const QString& record, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> length(0, 18);
  std::uniform_int_distribution<int> code(33, 125);  // printable, never a blank
  QStringList lines;
  for (int i = 1; i <= kPasswordFileLines; ++i) {
    if (i == kPasswordRecordLine) {
      lines << record;
      continue;
    }
    QString filler;
    const int n = length(gen);
    for (int k = 0; k < n; ++k) filler += QChar(code(gen));
    lines << filler;
  }
  return lines;
}

QString PasswordRecordOfBytes(const QByteArray& bytes) {
  const QList<QByteArray> lines = SplitTextLines(bytes);
  if (lines.size() < kPasswordRecordLine) return {};
  return QString::fromLatin1(lines[kPasswordRecordLine - 1]).trimmed();
}

QString ReadPasswordRecord(const QString& path) {
  QFile f;
  QString why;  // no record: the caller treats the file as damaged
  if (!OpenRegularForReading(f, path, &why)) return {};
  // 100 short lines: anything past this is not a password file.
  return PasswordRecordOfBytes(f.read(kMaxPasswordFileBytes));
}

QHash<QString, QString> ParsePasswordSettings(const QByteArray& bytes) {
  QHash<QString, QString> values;
  for (const QByteArray& raw : SplitTextLines(bytes)) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')) ||
        line.startsWith(QLatin1Char('[')))
      continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq <= 0) continue;
    QString value = line.mid(eq + 1).trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
      value = value.mid(1, value.size() - 2);
    values.insert(line.left(eq).trimmed(), value);
  }
  return values;
}

QHash<QString, QString> ReadPasswordSettings(const QString& path, QString* why) {
  QFile f;
  QString reason;
  if (!OpenRegularForReading(f, path, &reason)) {
    if (why) *why = reason;
    return {};
  }
  return ParsePasswordSettings(f.read(kMaxPasswordFileBytes));
}

bool WritePasswordFile(const QString& path, const QString& record, uint32_t seed, QString* error) {
  QByteArray bytes;
  const QByteArray end = TextLineEnd();
  for (const QString& line : BuildPasswordFileLines(record, seed)) bytes += line.toUtf8() + end;
  // The record is a digest, but one that others could copy is one they could attack at leisure.
  return SaveWholeFile(path, bytes, error, FileAccess::OwnerOnly);
}

}  // namespace tavolux
