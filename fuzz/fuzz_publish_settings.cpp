// Publish.cfg, the broker address in it and the first line of its password_file: any bytes are
// either refused, naming a line in one line of text that never holds the password, or give
// settings the publisher can use. A broker address read back from how it is written gives the
// same host and port; the password is the file's first line without its end, never empty and
// never longer than the file. The harness's folder holds a password file and a CA file.
#include <cstdlib>

#include "core/files/publish_settings.h"
#include "fuzz/settings_folder.h"

using namespace tavolux;

namespace {

void CheckBrokerAddress(const QString& text) {
  QString host, reason;
  uint16_t port = 7;
  if (!ParseBrokerAddress(text, &host, &port, &reason)) {
    if (reason.isEmpty() || !fuzz::OneLine(reason)) std::abort();
    return;
  }
  if (host.isEmpty() || host.contains(QLatin1Char(' ')) || host.contains(QLatin1Char('/'))) std::abort();
  const QString written = (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host) +
                          (port != 0 ? QStringLiteral(":%1").arg(port) : QString());
  QString backHost;
  uint16_t backPort = 7;
  if (!ParseBrokerAddress(written, &backHost, &backPort, &reason) || backHost != host || backPort != port)
    std::abort();
}

void CheckPasswordFile(const QByteArray& bytes) {
  QByteArray password = "keep";
  QString reason;
  if (!PasswordOfFileBytes(bytes, &password, &reason)) {
    if (password != "keep" || reason.isEmpty()) std::abort();
    return;
  }
  if (password.isEmpty() || password.size() > 1024 || !bytes.startsWith(password) || password.contains('\n'))
    std::abort();
  // Exactly the first line: what follows it is its end, "\r\n" or "\n", or nothing.
  const QByteArray rest = bytes.mid(password.size());
  if (!rest.isEmpty() && !rest.startsWith('\n') && !rest.startsWith("\r\n") && rest != "\r") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  CheckPasswordFile(bytes);
  CheckBrokerAddress(QString::fromUtf8(bytes.left(bytes.indexOf('\n'))));

  PublishSettings s;
  s.enabled = true;
  PublishSettingsProblem problem;
  if (!ParsePublishSettings(bytes, fuzz::SettingsFolder("\r\n"), &s, &problem)) {
    if (s.enabled || !s.password.isEmpty()) std::abort();
    if (problem.line < 0 || problem.line > bytes.count('\n') + 1) std::abort();
    if (problem.reason.isEmpty() || !fuzz::OneLine(problem.reason)) std::abort();
    if (!bytes.contains(fuzz::kPassword) && problem.reason.contains(QLatin1String(fuzz::kPassword))) std::abort();
    return 0;
  }
  if (s.port == 0) std::abort();
  if (s.enabled && s.host.isEmpty()) std::abort();
  if (!s.password.isEmpty() && (s.username.isEmpty() || s.password != fuzz::kPassword)) std::abort();
  if (s.topic.endsWith(QLatin1Char('/')) || s.topic.startsWith(QLatin1Char('/')) || s.topic.contains(QLatin1String("//")))
    std::abort();
  if (s.topic.contains(QLatin1Char('+')) || s.topic.contains(QLatin1Char('#')) || !fuzz::OneLine(s.topic)) std::abort();
  return 0;
}
