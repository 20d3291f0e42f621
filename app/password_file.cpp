/*
 * Makes Argon2id password records, verifies passwords against them, and stores one record in a
 * text file between lines of random filler. Writer and reader both find the record by
 * kPasswordRecordLine, counted from 1, so the two must change together. Key=value settings are
 * parsed separately. Failure shows as an empty result or false.
 */
#include "app/password_file.h"

#include "files/whole_file.h"

#include <QFile>
#include <random>
#include <sodium.h>

#include "link/com_settings_file.h"

namespace tavolux {

namespace {
constexpr qint64 kMaxPasswordFileBytes = 64 * 1024;

bool SodiumReady() {
  // The static runs sodium_init() once and remembers a failure too. A result of 1 means it was
  // already initialised, hence >= 0.
  static const bool ready = sodium_init() >= 0;
  return ready;
}
}  // namespace

// Each call draws a new random salt, so one password gives a different record every time; compare
// through VerifyPassword, not by string.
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
  // crypto_pwhash_STRBYTES counts the terminator, hence >=. A zero character inside would end the
  // C string early and leave the tail unchecked.
  if (rec.size() >= crypto_pwhash_STRBYTES || record.contains(QChar(0))) return false;
  // Parses the whole record (parameters, salt, digest); -1 means it is not one.
  return crypto_pwhash_str_needs_rehash(rec.constData(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                        crypto_pwhash_MEMLIMIT_INTERACTIVE) >= 0;
}

// Salt and cost limits are taken from the record, so records made with other limits still verify.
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

QString ReadPasswordRecord(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  // 100 short lines: anything past this is not a password file.
  const QList<QByteArray> lines = SplitTextLines(f.read(kMaxPasswordFileBytes));
  if (lines.size() < kPasswordRecordLine) return {};
  return QString::fromLatin1(lines[kPasswordRecordLine - 1]).trimmed();
}

QHash<QString, QString> ParsePasswordSettings(const QByteArray& bytes) {
  QHash<QString, QString> values;
  for (const QByteArray& raw : SplitTextLines(bytes)) {
    const QString line = QString::fromUtf8(raw).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')) ||
        line.startsWith(QLatin1Char('[')))
      continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Skips lines without '=' (-1) or without a name (0). Only the first '=' splits: a=v=19 gives
    // a and v=19.
    if (eq <= 0) continue;
    QString value = line.mid(eq + 1).trimmed();
    // The size test keeps a lone quote from counting as both ends.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
      value = value.mid(1, value.size() - 2);
    // For a repeated name the last line wins.
    values.insert(line.left(eq).trimmed(), value);
  }
  return values;
}

QHash<QString, QString> ReadPasswordSettings(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return ParsePasswordSettings(f.read(kMaxPasswordFileBytes));
}

bool WritePasswordFile(const QString& path, const QString& record, uint32_t seed, QString* error) {
  QByteArray bytes;
  const QByteArray end = TextLineEnd();
  for (const QString& line : BuildPasswordFileLines(record, seed)) bytes += line.toUtf8() + end;
  return SaveWholeFile(path, bytes, error);
}

}  // namespace tavolux
