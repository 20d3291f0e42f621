// SerialPorts.cfg reader: any bytes name a device of one line for every COM number from 1 to
// 255, and none for a number outside.
#include <cstdlib>

#include "core/files/com_settings_file.h"
#include "core/files/serial_port_map.h"

using namespace tavolux;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  for (int com : {1, 2, 9, kMaxComPort}) {
    const QString device = SerialDeviceFromMap(com, bytes);
    if (device.isEmpty() || device.contains(QLatin1Char('\n')) || device.contains(QLatin1Char('\r'))) std::abort();
  }
  for (int com : {0, kMaxComPort + 1, 4096})
    if (!SerialDeviceFromMap(com, bytes).isEmpty()) std::abort();
  return 0;
}
