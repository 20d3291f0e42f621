// IPComboBox.cfg reader: any bytes give at most ten distinct, non-empty names of at most 99
// characters, and the records written for them are exactly 101 bytes each.
#include <cstdlib>

#include "core/files/server_list_file.h"

using namespace tavolux;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QStringList servers = ParseServerList(bytes);
  QStringList unique = servers;
  if (servers.size() > kMaxServers || unique.removeDuplicates() != 0) std::abort();
  for (const QString& s : servers) {
    if (s.isEmpty() || s.size() > kServerNameBytes || s.contains(QLatin1Char('\n'))) std::abort();
  }
  const QByteArray file = FormatServerList(servers);
  if (file.size() != servers.size() * (kServerRecordBytes + 1)) std::abort();
  // Read back, what was written never grows (names only shrink to whole characters).
  const QStringList again = ParseServerList(FormatServerList(ParseServerList(file)));
  if (again.size() > servers.size()) std::abort();
  return 0;
}
