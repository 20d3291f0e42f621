// ComSettings.cfg reader: any bytes give bounded settings, and what the program writes from them
// reads back the same.
#include <cstdlib>

#include "core/files/com_settings_file.h"

using namespace tavolux;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const ComSettings s = ParseComSettings(bytes);
  if (s.BaudIndex > 4) std::abort();
  if (s.ServerName.size() > kServerNameChars || s.PortText.size() > kPortTextChars) std::abort();
  if (s.ServerName.contains(QLatin1Char('\n')) || s.PortText.contains(QLatin1Char('\n'))) std::abort();

  const ComSettings back = ParseComSettings(FormatComSettings(s));
  if (back.Interface != s.Interface || back.ComPort != s.ComPort || back.BaudIndex != s.BaudIndex ||
      back.ServerName != s.ServerName || back.PortText != s.PortText)
    std::abort();

  bool ok = false;
  LeadingDecimal(QByteArrayView(bytes), &ok);
  return 0;
}
