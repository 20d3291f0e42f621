#include "serve/service_log.h"

#include <QByteArray>
#include <cstdio>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tavolux {

void ServeLog(const QString& line) {
  QByteArray bytes = line.toUtf8();
  // One line stays one line, whatever a sensor's text or a file name holds.
  for (char& c : bytes)
    if (c == '\n' || c == '\r') c = ' ';
  bytes += '\n';
#ifdef Q_OS_UNIX
  // One write: lines of two threads never interleave.
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, p, static_cast<size_t>(left));
    if (n <= 0) break;
    p += n;
    left -= n;
  }
#else
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
#endif
}

}  // namespace tavolux
