// Passwords.cfg reader: any bytes give keys and values of one line each, and every value can be
// judged as a password record without a crash or a lengthy computation.
#include <cstdlib>

#include "core/files/password_file.h"

using namespace tavolux;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QHash<QString, QString> values = ParsePasswordSettings(bytes);
  for (auto it = values.cbegin(); it != values.cend(); ++it) {
    const QString& key = it.key();
    if (key.isEmpty() || key.contains(QLatin1Char('=')) || key != key.trimmed()) std::abort();
    for (const QString& s : {key, it.value()}) {
      if (s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r'))) std::abort();
    }
    IsPasswordRecord(it.value());
  }
  return 0;
}
