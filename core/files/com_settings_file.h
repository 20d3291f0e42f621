#pragma once
// "ComSettings.cfg": the interface settings, five text lines (interface, COM port, baud-rate
// index, server name, port text). Widget-free so it can be unit-tested and fuzzed.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

#include "core/files/whole_file.h"

namespace tavolux {

struct ComSettings {
  uint16_t Interface = 0;  // 0 RS-232, 1 TCP/IP
  uint16_t ComPort = 1;
  uint16_t BaudIndex = 1;  // 19200 baud
  QString ServerName;
  QString PortText;
};

constexpr int kComNumberChars = 100;  // a number line is read from its first 100 characters
constexpr int kServerNameChars = 255;
constexpr int kPortTextChars = 31;
constexpr int kMaxComPort = 255;  // COM 1..255 name a device; any other number names none
constexpr uint16_t kUnknownInterface = 0xFFFF;

// Reads the five lines (LF, CR LF or CR; a leading UTF-8 byte-order mark is skipped). The
// interface and the COM port are kept as written, in range or not: replacing a bad one with a
// default would open a port nobody configured. A line without digits or a number beyond
// 0..65535 reads as COM 0 (no device) or as kUnknownInterface. A baud-rate index outside 0..4 gives the default rate. Missing lines give
// defaults and empty texts.
ComSettings ParseComSettings(const QByteArray& bytes);
QByteArray FormatComSettings(const ComSettings& settings);

// False when the file does not exist or cannot be read; *settings is then left alone.
bool ReadComSettingsFile(const QString& path, ComSettings* settings);
// Rewrites the file whole; a failed save leaves the old one intact and says why in *error.
bool WriteComSettingsFile(const QString& path, const ComSettings& settings, QString* error = nullptr);

// The decimal value of the leading digits of a text (blanks and one sign may come first), 0 when
// there are none; saturates instead of overflowing.
int32_t LeadingDecimal(QByteArrayView text, bool* ok = nullptr);

// Text bytes of a settings file: UTF-8 when they are valid UTF-8, otherwise one character per
// byte (Latin-1), so a file written in an 8-bit code page still reads without replacement marks.
// Byte-order marks before the text are dropped, however many there are.
QString DecodeSettingsText(QByteArrayView bytes);

// Lines of a text file, whichever line end it uses (LF, CR LF or CR).
QList<QByteArray> SplitTextLines(const QByteArray& bytes);

}  // namespace tavolux
