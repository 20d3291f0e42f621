#pragma once
// Publish.cfg: where live data, record lines and parameter images go on the plant network.
// `key = value` lines; no file, or no broker, means publishing is off.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace tavolux {

struct PublishSettings {
  bool enabled = false;     // a broker is named
  QString host;
  uint16_t port = 0;        // 1883, or 8883 with TLS, when the file gives none
  QString topic;            // prefix without the trailing '/'; empty: tavolux/<identification>
  QString clientId;         // empty: made from the machine and the process
  QString username;
  QByteArray password;      // read from password_file (the owner's alone); never shown or logged
  QString tlsCa;            // CA file; TLS is on when given
  bool live = true;
};

// What is wrong with the file, and on which line (1-based; 0 for the file as a whole).
struct PublishSettingsProblem {
  int line = 0;
  QString reason;
};

constexpr uint16_t kMqttPort = 1883;
constexpr uint16_t kMqttTlsPort = 8883;
constexpr const char* kPublishSettingsFile = "Publish.cfg";

// HOST, HOST:PORT, [v6-address] or [v6-address]:PORT. Port 0 when none is given.
bool ParseBrokerAddress(const QString& text, QString* host, uint16_t* port, QString* reason);

// The broker's password from the bytes of its password_file: the first line without its line
// end. False with the reason ("holds no password", "is too long for a password") otherwise.
bool PasswordOfFileBytes(const QByteArray& bytes, QByteArray* password, QString* reason);

// The file's bytes; relative file names (password_file, tls_ca) are taken from `settingsDir`.
// False with the problem on a damaged file; `out` is then left off.
bool ParsePublishSettings(const QByteArray& bytes, const QString& settingsDir, PublishSettings* out,
                          PublishSettingsProblem* problem);
// A missing file is no problem: publishing stays off.
bool ReadPublishSettings(const QString& path, const QString& settingsDir, PublishSettings* out,
                         PublishSettingsProblem* problem);

// `--publish HOST[:PORT]` replaces the file's broker (and turns publishing on).
bool ApplyBrokerOverride(const QString& hostPort, PublishSettings* s, QString* reason);

}  // namespace tavolux
