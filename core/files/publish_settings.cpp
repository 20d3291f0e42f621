#include "core/files/publish_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <algorithm>

#include "core/files/file_trust.h"
#include "core/files/whole_file.h"

namespace tavolux {

namespace {

// A password longer than this is not a password but the wrong file.
constexpr qint64 kMaxPasswordBytes = 1024;

QString Resolve(const QString& name, const QString& dir) {
  return QDir::toNativeSeparators(QFileInfo(name).isAbsolute() ? name : QDir(dir).filePath(name));
}

bool ParsePort(const QString& text, uint16_t* port) {
  bool ok = false;
  const uint v = text.toUInt(&ok, 10);
  if (!ok || v == 0 || v > 65535 || text.startsWith(QLatin1Char('+'))) return false;
  *port = static_cast<uint16_t>(v);
  return true;
}

// Every level of the prefix becomes part of each topic published: a wildcard would be refused by
// the broker, a control character is invisible in every tool that shows the topic, and an empty
// level ("a//b", "/a") gives topics nobody subscribes to by the name they read.
QString TopicPrefixProblem(const QString& t) {
  if (t.isEmpty()) return QStringLiteral("the topic prefix is empty");
  for (const QChar c : t) {
    if (c == QLatin1Char('+') || c == QLatin1Char('#'))
      return QStringLiteral("a topic prefix may not hold the wildcard '%1'").arg(c);
    if (c.category() == QChar::Other_Control)
      return QStringLiteral("a topic prefix may not hold a control character (U+%1)")
          .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')));
  }
  if (t.split(QLatin1Char('/')).contains(QString()))
    return QStringLiteral("a topic prefix may not have an empty level (\"//\" or a leading '/')");
  if (t.toUtf8().size() >= 60000) return QStringLiteral("the topic prefix is too long");
  return {};
}

// An empty password is refused: it is almost always a file that was not filled in.
bool ReadPassword(const QString& path, QByteArray* password, QString* reason) {
  // Opened first, so a FIFO or a device there is named as what it is and never waited on.
  QFile f;
  QString why;
  if (!OpenRegularForReading(f, path, &why)) {
    *reason = QStringLiteral("the password file cannot be read: %1").arg(why);
    return false;
  }
  // As ssh refuses a private key others may read: the password would be theirs already.
  const QString open = SecretOpenToOthers(path);
  if (!open.isEmpty()) {
    *reason = QStringLiteral(
                  "the password file %1 may be read by others (%2): make it yours alone "
                  "(chmod 600 %1)")
                  .arg(path, open);
    return false;
  }
  if (PasswordOfFileBytes(f.read(kMaxPasswordBytes + 1), password, &why)) return true;
  *reason = QStringLiteral("the password file %1 %2").arg(path, why);
  return false;
}

}  // namespace

bool PasswordOfFileBytes(const QByteArray& bytes, QByteArray* password, QString* reason) {
  if (bytes.size() > kMaxPasswordBytes) {
    *reason = QStringLiteral("is too long for a password");
    return false;
  }
  QByteArray line = bytes;
  const qsizetype end = line.indexOf('\n');
  if (end >= 0) line.truncate(end);
  if (line.endsWith('\r')) line.chop(1);
  if (line.isEmpty()) {
    *reason = QStringLiteral("holds no password");
    return false;
  }
  *password = line;
  return true;
}

bool ParseBrokerAddress(const QString& text, QString* host, uint16_t* port, QString* reason) {
  const QString t = text.trimmed();
  // What the messages quote, one line whatever the text holds.
  const QString shown = EscapedFileName(t);
  QString h, p;
  if (t.startsWith(QLatin1Char('['))) {
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    if (close < 0) {
      *reason = QStringLiteral("\"%1\" lacks the closing ']'").arg(shown);
      return false;
    }
    h = t.mid(1, close - 1);
    const QString rest = t.mid(close + 1);
    if (!rest.isEmpty()) {
      if (!rest.startsWith(QLatin1Char(':'))) {
        *reason = QStringLiteral("\"%1\" is not HOST[:PORT]").arg(shown);
        return false;
      }
      p = rest.mid(1);
      if (p.isEmpty()) {
        *reason = QStringLiteral("\"%1\" names no port after ':'").arg(shown);
        return false;
      }
    }
  } else {
    const qsizetype colon = t.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0 && t.indexOf(QLatin1Char(':')) != colon) {
      *reason = QStringLiteral("\"%1\": write an IPv6 address in brackets, [address]:port").arg(shown);
      return false;
    }
    h = colon >= 0 ? t.left(colon) : t;
    if (colon >= 0) {
      p = t.mid(colon + 1);
      if (p.isEmpty()) {
        *reason = QStringLiteral("\"%1\" names no port after ':'").arg(shown);
        return false;
      }
    }
  }
  // No blank of any kind, no control character and no bracket: the name would be looked up as
  // something other than what the file shows, or not read back the same.
  const bool stray = std::any_of(h.cbegin(), h.cend(), [](QChar c) {
    return c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('[') || c == QLatin1Char(']');
  });
  if (h.isEmpty() || stray || h.contains(QLatin1Char('/'))) {
    *reason = t.isEmpty() ? QStringLiteral("no broker is named") : QStringLiteral("\"%1\" names no host").arg(shown);
    return false;
  }
  uint16_t portValue = 0;
  if (!p.isEmpty() && !ParsePort(p, &portValue)) {
    *reason = QStringLiteral("\"%1\" is no port number (1 to 65535)").arg(EscapedFileName(p));
    return false;
  }
  *host = h;
  *port = portValue;
  return true;
}

bool ParsePublishSettings(const QByteArray& bytes, const QString& settingsDir, PublishSettings* out,
                          PublishSettingsProblem* problem) {
  *out = PublishSettings();
  PublishSettings s;
  QHash<QString, int> seen;
  int brokerLine = 0, passwordLine = 0;
  uint16_t port = 0;
  // Reasons quote the file's text: escaped, a control character in it cannot break the line.
  auto fail = [problem](int line, const QString& reason) {
    problem->line = line;
    problem->reason = EscapedFileName(reason);
    return false;
  };

  QByteArray text = bytes;
  if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
  const QList<QByteArray> lines = text.split('\n');
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const int lineNo = static_cast<int>(i + 1);
    const QString line = QString::fromUtf8(lines[i]).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) return fail(lineNo, QStringLiteral("\"key = value\" expected"));
    const QString key = line.left(eq).trimmed();
    QString value = line.mid(eq + 1).trimmed();
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
      value = value.mid(1, value.size() - 2);
    if (seen.contains(key))
      return fail(lineNo, QStringLiteral("\"%1\" is given twice (also on line %2)").arg(key).arg(seen.value(key)));
    seen.insert(key, lineNo);

    if (key == QLatin1String("broker")) {
      QString reason;
      if (!ParseBrokerAddress(value, &s.host, &port, &reason)) return fail(lineNo, reason);
      brokerLine = lineNo;
    } else if (key == QLatin1String("topic")) {
      // One trailing '/' is the separator before the program's own levels, written out.
      if (value.endsWith(QLatin1Char('/'))) value.chop(1);
      const QString why = TopicPrefixProblem(value);
      if (!why.isEmpty()) return fail(lineNo, why);
      s.topic = value;
    } else if (key == QLatin1String("client_id")) {
      if (value.isEmpty() || value.toUtf8().size() > 65535) return fail(lineNo, QStringLiteral("client_id is empty"));
      s.clientId = value;
    } else if (key == QLatin1String("username")) {
      if (value.isEmpty()) return fail(lineNo, QStringLiteral("username is empty"));
      s.username = value;
    } else if (key == QLatin1String("password_file")) {
      if (value.isEmpty()) return fail(lineNo, QStringLiteral("password_file names no file"));
      QString reason;
      if (!ReadPassword(Resolve(value, settingsDir), &s.password, &reason)) return fail(lineNo, reason);
      passwordLine = lineNo;
    } else if (key == QLatin1String("password")) {
      // A password in this file would lie in the clear beside every other setting.
      return fail(lineNo, QStringLiteral("no password here: put it in a file of its own and name that file "
                                         "with password_file"));
    } else if (key == QLatin1String("tls_ca")) {
      if (value.isEmpty()) return fail(lineNo, QStringLiteral("tls_ca names no file"));
      const QString path = Resolve(value, settingsDir);
      QFile ca;
      QString why;
      if (!OpenRegularForReading(ca, path, &why))
        return fail(lineNo, QStringLiteral("the CA file cannot be read: %1").arg(why));
      s.tlsCa = path;
    } else if (key == QLatin1String("live")) {
      if (value == QLatin1String("on"))
        s.live = true;
      else if (value == QLatin1String("off"))
        s.live = false;
      else
        return fail(lineNo, QStringLiteral("live is on or off, not \"%1\"").arg(value));
    } else {
      return fail(lineNo, QStringLiteral("unknown key \"%1\"").arg(key));
    }
  }
  if (passwordLine > 0 && s.username.isEmpty())
    return fail(passwordLine, QStringLiteral("a password needs a username"));
  s.port = port != 0 ? port : (s.tlsCa.isEmpty() ? kMqttPort : kMqttTlsPort);
  s.enabled = brokerLine > 0;
  *out = s;
  return true;
}

bool ReadPublishSettings(const QString& path, const QString& settingsDir, PublishSettings* out,
                         PublishSettingsProblem* problem) {
  *out = PublishSettings();
  if (!QFileInfo::exists(path)) return true;
  QFile f;
  if (!OpenRegularForReading(f, path, &problem->reason)) {
    problem->line = 0;
    return false;
  }
  // A settings file of a few lines; anything much larger is not one.
  const QByteArray bytes = f.read(1 << 20);
  return ParsePublishSettings(bytes, settingsDir, out, problem);
}

bool ApplyBrokerOverride(const QString& hostPort, PublishSettings* s, QString* reason) {
  uint16_t port = 0;
  QString host;
  if (!ParseBrokerAddress(hostPort, &host, &port, reason)) return false;
  s->host = host;
  s->port = port != 0 ? port : (s->tlsCa.isEmpty() ? kMqttPort : kMqttTlsPort);
  s->enabled = true;
  return true;
}

}  // namespace tavolux
