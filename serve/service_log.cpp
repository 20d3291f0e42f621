#include "serve/service_log.h"

#include <QByteArray>
#include <cstdio>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace tavolux {

void ServeLog(const QString& line) {
  // One line stays one line, whatever a sensor's text or a file name holds, and no control
  // character (ESC, BEL, DEL, a C1 control) reaches the terminal that shows the log: they are
  // written as \xNN.
  QString text;
  text.reserve(line.size());
  for (const QChar c : line) {
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
      text += QLatin1Char(' ');
    else if (c.category() == QChar::Other_Control)
      text += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
      text += c;
  }
  QByteArray bytes = text.toUtf8();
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
