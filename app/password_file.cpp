#include "app/password_file.h"

#include "files/whole_file.h"

#include <QFile>
#include <random>
#include <sodium.h>

namespace tavolux {

namespace {
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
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
  for (int i = 1; i <= kPasswordRecordLine; ++i) {
    if (f.atEnd()) return {};
    const QByteArray line = f.readLine(4096);
    if (i == kPasswordRecordLine) return QString::fromLatin1(line).trimmed();
  }
  return {};
}

bool WritePasswordFile(const QString& path, const QString& record, uint32_t seed, QString* error) {
  QByteArray bytes;
  const QByteArray end = TextLineEnd();
  for (const QString& line : BuildPasswordFileLines(record, seed)) bytes += line.toUtf8() + end;
  return SaveWholeFile(path, bytes, error);
}

}  // namespace tavolux
