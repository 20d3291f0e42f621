#pragma once
// Which device a COM port number stands for. On Windows COM n is "COMn"; elsewhere line n of
// "SerialPorts.cfg" in the settings folder names the device of COM n (for example /dev/ttyUSB0),
// and without such a line COM n is /dev/ttyS<n-1>. Widget-free.
#include <QByteArray>
#include <QString>

namespace tavolux {

inline constexpr const char* kSerialPortsFileName = "SerialPorts.cfg";

// Device of COM comPort given the contents of SerialPorts.cfg (LF or CR LF lines, blanks around
// a name ignored, an empty line means "no entry"). Empty for a number outside 1..255: such a
// port fails to open with "Invalid port number".
QString SerialDeviceFromMap(int comPort, const QByteArray& serialPortsCfg);
// The same, reading the map from mapFile, SerialPorts.cfg in the settings folder (not used on
// Windows).
QString SerialDeviceName(int comPort, const QString& mapFile);

}  // namespace tavolux
