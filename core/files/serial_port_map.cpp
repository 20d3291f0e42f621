/*
 * Finds the device name for a COM port number, from the port's line in a map file or, failing
 * that, by a fixed rule; on Windows the number alone gives the name.
 */
#include "core/files/serial_port_map.h"

#include <QDir>
#include <QFile>
#include <QList>

#include "core/files/com_settings_file.h"
#include "core/files/file_trust.h"

namespace tavolux {

namespace {
constexpr qint64 kMaxMapFileBytes = qint64{64} * 1024;
}

QString SerialDeviceFromMap(int comPort, const QByteArray& serialPortsCfg) {
  if (comPort < 1 || comPort > kMaxComPort) return QString();
  const QList<QByteArray> lines = SplitTextLines(serialPortsCfg);  // LF, CR LF or CR
  // COM numbers start at 1 and the list at 0: COM 3 is lines[2]. If that line is missing or blank,
  // the result is /dev/ttyS2.
  if (comPort <= lines.size()) {
    QByteArray line = lines[comPort - 1];
    // Cut at a zero byte before trimming, so what follows it does not get into the name.
    const qsizetype zero = line.indexOf('\0');
    if (zero >= 0) line.truncate(zero);
    QString device = QString::fromLocal8Bit(line.trimmed());
    if (!device.isEmpty()) return device;
  }
  return QStringLiteral("/dev/ttyS%1").arg(comPort - 1);
}

QString SerialDeviceName(int comPort, const QString& mapFile) {
#ifdef Q_OS_WIN
  Q_UNUSED(mapFile);
  return comPort < 1 || comPort > kMaxComPort ? QString() : QStringLiteral("COM%1").arg(comPort);
#else
  QFile f;
  QString why;  // without the map, COM n is /dev/ttyS<n-1>
  QByteArray map;
  if (OpenRegularForReading(f, mapFile, &why)) map = f.read(kMaxMapFileBytes);
  return SerialDeviceFromMap(comPort, map);
#endif
}

}  // namespace tavolux
