// SerialPorts.cfg reader: any bytes name a device for every COM number from 1 on.
#include <cstdlib>

#include "link/serial_port_map.h"

using namespace tavolux;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  for (int com : {1, 2, 9, 255, 4096}) {
    const QString device = SerialDeviceFromMap(com, bytes);
    if (device.isEmpty() || device.contains(QLatin1Char('\n'))) std::abort();
  }
  if (!SerialDeviceFromMap(0, bytes).isEmpty()) std::abort();
  return 0;
}
