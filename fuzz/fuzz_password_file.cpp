// pwprt.zip reader: any bytes give line 37 as one line, judged as a record without a crash; a
// record that passes is read back from a file the program writes around it.
#include <cstdlib>

#include "core/files/password_file.h"

using namespace tavolux;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString record = PasswordRecordOfBytes(bytes);
  if (record.contains(QLatin1Char('\n')) || record.contains(QLatin1Char('\r')) || record != record.trimmed())
    std::abort();
  if (!IsPasswordRecord(record)) return 0;

  const uint32_t seed = size > 0 ? data[0] : 0;
  for (const char* end : {"\n", "\r\n", "\r"}) {
    const QByteArray file = BuildPasswordFileLines(record, seed).join(QLatin1String(end)).toLatin1() + end;
    if (PasswordRecordOfBytes(file) != record) std::abort();
  }
  return 0;
}
