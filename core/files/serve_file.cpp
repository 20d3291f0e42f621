/*
 * Reads the service's settings file: a head with broker and service keys, then a [NAME] section
 * for each sensor. ReadServeFile opens the file, checks on Unix who may change it, and passes its
 * bytes to ParseServeFile, which goes through the lines once, then checks what can be judged only
 * when all keys are known. The broker keys are handed on to ParsePublishSettings. FilesThatMeet
 * then looks for sensors whose record file is also another sensor's or one of the position files.
 * The first problem ends the reading, with its line and reason in ServeFileProblem.
 */
#include "core/files/serve_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QSet>
#include <cmath>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/files/file_trust.h"
#include "core/files/record_position.h"
#include "core/files/serial_port_map.h"
#include "core/files/whole_file.h"

namespace tavolux {

namespace {

constexpr qint64 kLargestServeFile = qint64{1} << 20;

// Keys of the head that Publish.cfg knows; its reader checks them.
const char* const kPublishKeys[] = {"broker", "topic",  "client_id", "username",
                                    "password_file", "password", "tls_ca", "live"};
const char* const kHeadKeys[] = {"state",     "serial_ports", "timeout",     "connect_timeout",
                                 "retry_min", "retry_max",    "record_queue"};
// "live" is also a head key: there it sets the default for sensors that do not give their own.
const char* const kSensorKeys[] = {"tcp", "com", "baud", "record", "interval", "trigger", "live"};

template <size_t N>
bool OneOf(const QString& key, const char* const (&keys)[N]) {
  for (const char* k : keys)
    if (key == QLatin1String(k)) return true;
  return false;
}

// A `#` at the start or after a blank starts a comment; inside double quotes it is text.
QString WithoutComment(const QString& line) {
  // `record = "a #1.txt" # note` keeps the first '#', which is inside quotes, and is cut at the
  // second. `a#1.txt` needs no quotes, as no blank stands before its '#'.
  bool quoted = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (c == QLatin1Char('"')) quoted = !quoted;
    if (c == QLatin1Char('#') && !quoted && (i == 0 || line[i - 1].isSpace())) return line.left(i).trimmed();
  }
  return line.trimmed();
}

QString Unquoted(QString value) {
  // One pair of quotes is taken off, and only when both are there; blanks inside them stay, as the
  // trimming was done before. A single '"' is shorter than two characters and is left alone.
  if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
    value = value.mid(1, value.size() - 2);
  return value;
}

// A section name is a topic level and a file name in the state folder: no separators, no
// wildcards, nothing hidden.
bool ValidName(const QString& name) {
  if (name.isEmpty() || name.size() > 64 || name.startsWith(QLatin1Char('.'))) return false;
  for (const QChar c : name) {
    // Compared as ASCII ranges, so accented letters and digits of other scripts are refused as
    // well.
    const ushort u = c.unicode();
    const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                    u == '_' || u == '.';
    if (!ok) return false;
  }
  return true;
}

bool ParseSecondsValue(const QString& text, double min, double max, double* out) {
  bool ok = false;
  const double v = text.toDouble(&ok);
  if (!ok || !std::isfinite(v) || v < min || v > max) return false;
  *out = v;
  return true;
}

bool OnOff(const QString& value, bool* out) {
  if (value == QLatin1String("on")) {
    *out = true;
    return true;
  }
  if (value == QLatin1String("off")) {
    *out = false;
    return true;
  }
  return false;
}

bool ValidPattern(const QString& pattern, QString* reason) {
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != QLatin1Char('%')) continue;
    // A lone '%' at the end gets a null character here and is refused like any unknown field.
    const QChar next = i + 1 < pattern.size() ? pattern[i + 1] : QChar();
    if (next != QLatin1Char('Y') && next != QLatin1Char('m') && next != QLatin1Char('d') && next != QLatin1Char('%')) {
      *reason = QStringLiteral("a record file name knows %Y, %m, %d and %%, not \"%1\"").arg(pattern.mid(i, 2));
      return false;
    }
    // Steps over the second character, so "%%Y" is read as a percent sign and a plain 'Y', the way
    // RecordFileOfDate reads it.
    ++i;
  }
  return true;
}

// One section as read so far, with the lines its keys came from.
struct SectionDraft {
  ServeSensor s;
  QHash<QString, int> keys;
  // Tells `live = off` from no live key at all; without a key the head's value is taken.
  bool liveGiven = false;
};

}  // namespace

// The section's line number is left out, so a sensor that merely moved within the file still
// compares equal. A new member that changes how a sensor runs has to be added here.
bool ServeSensor::operator==(const ServeSensor& o) const {
  return name == o.name && interface == o.interface && host == o.host && port == o.port && comPort == o.comPort &&
         baudIndex == o.baudIndex && record == o.record && intervalS == o.intervalS && trigger == o.trigger &&
         live == o.live;
}

// Compares what stands before the first section, the password by its content. The head's `live` is
// left out: ParseServeFile has already copied it into the sensors that give none, so a change
// shows in their own comparison.
bool ServeSettings::SameHead(const ServeSettings& o) const {
  const PublishSettings& a = publish;
  const PublishSettings& b = o.publish;
  return a.enabled == b.enabled && a.host == b.host && a.port == b.port && a.topic == b.topic &&
         a.clientId == b.clientId && a.username == b.username && a.password == b.password && a.tlsCa == b.tlsCa &&
         state == o.state && serialPorts == o.serialPorts && answerTimeoutS == o.answerTimeoutS &&
         connectTimeoutS == o.connectTimeoutS && retryMinS == o.retryMinS && retryMaxS == o.retryMaxS &&
         recordQueueBytes == o.recordQueueBytes;
}

QString RecordFileOfDate(const QString& pattern, const QDate& date) {
  QString out;
  out.reserve(pattern.size() + 8);
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern[i];
    // A '%' with nothing after it is copied as it is, which also keeps pattern[++i] within the
    // string.
    if (c != QLatin1Char('%') || i + 1 >= pattern.size()) {
      out += c;
      continue;
    }
    // Takes the character after '%' along with it. For the second day of a month "r%d%%.txt"
    // becomes "r02%.txt".
    const QChar next = pattern[++i];
    if (next == QLatin1Char('Y'))
      out += QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
    else if (next == QLatin1Char('m'))
      out += QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0'));
    else if (next == QLatin1Char('d'))
      out += QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
    else
      out += next;
  }
  return out;
}

bool RecordPatternHasDate(const QString& pattern) {
  return RecordFileOfDate(pattern, QDate(2000, 1, 1)) != RecordFileOfDate(pattern, QDate(2000, 1, 2));
}

// With "r-%m-%d.txt", the name "r-02-29.txt" gives month 2 and day 29 in the year 2000 and passes,
// while "r-02-30.txt" matches digit by digit but is no date and fails. The start values matter for
// fields the pattern lacks: January has 31 days, so each day number passes without %m.
bool IsRecordFileOf(const QString& pattern, const QString& file) {
  // The date fields matched as digits, then the whole name made again from the date they give:
  // that also refuses fields that disagree (%d twice) and dates that do not exist.
  int year = 2000, month = 1, day = 1;  // 2000: a leap year, so 02-29 passes without %Y
  qsizetype at = 0;
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern[i];
    if (c == QLatin1Char('%') && i + 1 < pattern.size() && pattern[i + 1] != QLatin1Char('%')) {
      const QChar field = pattern[++i];
      const int width = field == QLatin1Char('Y') ? 4 : 2;
      if (at + width > file.size()) return false;
      bool ok = false;
      const QString digits = file.mid(at, width);
      // isDigit() is also true for digits of other scripts; the second test leaves 0 to 9, the
      // digits RecordFileOfDate writes.
      for (const QChar d : digits)
        if (!d.isDigit() || d.unicode() > '9') return false;
      const int v = digits.toInt(&ok);
      if (!ok) return false;
      (field == QLatin1Char('Y') ? year : field == QLatin1Char('m') ? month : day) = v;
      at += width;
      continue;
    }
    if (c == QLatin1Char('%') && i + 1 < pattern.size()) ++i;  // %%: one '%'
    if (at >= file.size() || file[at] != c) return false;
    ++at;
  }
  const QDate date(year, month, day);
  // The whole name must be used up, so text after the last pattern character is refused.
  return at == file.size() && date.isValid() && RecordFileOfDate(pattern, date) == file;
}

QString FilesMeeting::Text() const {
  // FilesThatMeet leaves `other` empty for the state file, which belongs to no sensor.
  if (other.isEmpty())
    return QStringLiteral("[%1] records into the service's state file: %2").arg(writer, QDir::toNativeSeparators(file));
  return QStringLiteral("[%1] records into the %2 of [%3]: %4")
      .arg(writer, position ? QStringLiteral("position file") : QStringLiteral("record file"),
           other, QDir::toNativeSeparators(file));
}

// Compares the names as they are for `date`, since two patterns may give one name on some days and
// not on others: "a-%d.txt" and "a-01.txt" meet on the first of a month. Returns an entry for each
// sensor whose record file was already taken, and an empty list when none was.
std::vector<FilesMeeting> FilesThatMeet(const QString& state,
                                        const std::vector<ServeSensor>& sensors,
                                        const QDate& date) {
  // The name the write goes to: a link that the write would not follow changes nothing here.
  const auto resolved = [](const QString& path) {
    QString r, why;
    return ResolveForWriting(path, &r, &why) ? QDir::cleanPath(r) : QDir::cleanPath(path);
  };
  struct Owner {
    QString sensor;
    bool position;
  };
  // Who has each file, by resolved name. The state and position files go in before any record
  // file, so a record file meeting one of them is reported whatever the order of the sensors.
  QHash<QString, Owner> taken;
  // Rewritten whole by the service: record lines there would be lost, and the positions too.
  taken.insert(resolved(RecordPositionsFile(state)), {QString(), true});
  for (const ServeSensor& s : sensors)
    taken.insert(resolved(RecordPositionFile(state, s.name)), {s.name, true});
  std::vector<FilesMeeting> out;
  for (const ServeSensor& s : sensors) {
    if (s.record.isEmpty()) continue;
    const QString file = resolved(RecordFileOfDate(s.record, date));
    const auto it = taken.constFind(file);
    if (it == taken.constEnd()) {
      // The first sensor to name a file has it; later ones with the same file are reported against
      // that sensor.
      taken.insert(file, {s.name, false});
      continue;
    }
    out.push_back({s.name, it->sensor, it->position, file, s.line});
  }
  return out;
}

// Works on a local copy and assigns *out at the very end, so after a false *out holds the defaults
// and *problem the reason. `dir` is the base for relative names in the head, while a sensor's
// record file is taken from the state folder.
bool ParseServeFile(const QByteArray& bytes, const QString& dir, ServeSettings* out, ServeFileProblem* problem) {
  *out = ServeSettings();
  ServeSettings s;
  // Reasons quote the file's text: escaped, a control character in it cannot break the line.
  auto fail = [problem](int line, const QString& reason) {
    problem->line = line;
    problem->reason = EscapedFileName(reason);
    return false;
  };

  QByteArray text = bytes;
  // A UTF-8 byte order mark would otherwise become part of the first key or section name.
  if (text.startsWith("\xEF\xBB\xBF")) text.remove(0, 3);
  const QList<QByteArray> lines = text.split('\n');
  // The head's Publish.cfg keys go to that file's reader, on their own lines, so its problems
  // name the line of this file.
  QList<QByteArray> publishLines;
  QHash<QString, int> headKeys;
  std::vector<SectionDraft> sections;
  QHash<QString, int> names;
  int lastLine = 0;

  for (qsizetype i = 0; i < lines.size(); ++i) {
    const int lineNo = static_cast<int>(i + 1);
    const QString line = WithoutComment(QString::fromUtf8(lines[i]));
    if (sections.empty()) publishLines.append(QByteArray());
    if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
    lastLine = lineNo;
    if (line.startsWith(QLatin1Char('['))) {
      if (!line.endsWith(QLatin1Char(']'))) return fail(lineNo, QStringLiteral("a section is \"[NAME]\""));
      const QString name = line.mid(1, line.size() - 2).trimmed();
      if (!ValidName(name))
        return fail(lineNo, QStringLiteral("\"%1\" is no sensor name: letters, digits, '-', '_' and '.', "
                                           "up to 64, not starting with '.'")
                                .arg(name));
      if (names.contains(name))
        return fail(lineNo, QStringLiteral("[%1] is given twice (also on line %2)").arg(name).arg(names.value(name)));
      names.insert(name, lineNo);
      SectionDraft d;
      d.s.name = name;
      d.s.line = lineNo;
      sections.push_back(d);
      continue;
    }
    // The first '=' divides the line, so a value may contain others.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0) return fail(lineNo, QStringLiteral("\"key = value\" expected"));
    const QString key = line.left(eq).trimmed();
    const QString value = Unquoted(line.mid(eq + 1).trimmed());

    if (sections.empty()) {
      // A sensor key in the head gets its own message, not "unknown key". "live" is excepted
      // because it is valid in both places.
      if (OneOf(key, kSensorKeys) && !OneOf(key, kPublishKeys))
        return fail(lineNo, QStringLiteral("%1 belongs in a sensor's [NAME] section").arg(key));
      if (!OneOf(key, kPublishKeys) && !OneOf(key, kHeadKeys))
        return fail(lineNo, QStringLiteral("unknown key \"%1\"").arg(key));
      if (headKeys.contains(key))
        return fail(lineNo, QStringLiteral("\"%1\" is given twice (also on line %2)").arg(key).arg(headKeys.value(key)));
      headKeys.insert(key, lineNo);
      // Makes the path absolute from `dir` and notes it with its line and key in namedFiles, the
      // list ReadServeFile checks for who may change those files. A new key that names a file to
      // be read has to go through here to be checked.
      const auto named = [&] {
        const QString path = QDir::cleanPath(QFileInfo(value).isAbsolute() ? value : QDir(dir).filePath(value));
        s.namedFiles.push_back({lineNo, key, path});
        return path;
      };
      if (OneOf(key, kPublishKeys)) {
        // Written out again without quotes and comment, in the entry that was added for this line.
        publishLines.last() = (key + QStringLiteral(" = ") + value).toUtf8();
        if (!value.isEmpty() && (key == QLatin1String("password_file") || key == QLatin1String("tls_ca"))) named();
        continue;
      }
      if (key == QLatin1String("state")) {
        if (value.isEmpty()) return fail(lineNo, QStringLiteral("state names no folder"));
        s.state = QDir::cleanPath(QFileInfo(value).isAbsolute() ? value : QDir(dir).filePath(value));
      } else if (key == QLatin1String("serial_ports")) {
        if (value.isEmpty()) return fail(lineNo, QStringLiteral("serial_ports names no file"));
        s.serialPorts = named();
      } else if (key == QLatin1String("record_queue")) {
        bool ok = false;
        const uint kib = value.toUInt(&ok);
        if (!ok || kib < 1 || kib > 1024 * 1024)
          return fail(lineNo, QStringLiteral("record_queue takes KiB from 1 to 1048576, not \"%1\"").arg(value));
        // KiB to bytes: 1 becomes 1024, and the upper bound 1048576 becomes 1073741824, which
        // still fits a 32-bit size_t.
        s.recordQueueBytes = static_cast<size_t>(kib) << 10;
      } else {
        // The last branch stands for retry_max. A new key in kHeadKeys needs a branch of its own
        // above, or its value would end up in retryMaxS.
        double* target = key == QLatin1String("timeout")           ? &s.answerTimeoutS
                         : key == QLatin1String("connect_timeout") ? &s.connectTimeoutS
                         : key == QLatin1String("retry_min")       ? &s.retryMinS
                                                                   : &s.retryMaxS;
        if (!ParseSecondsValue(value, 0.01, 3600, target))
          return fail(lineNo, QStringLiteral("%1 takes seconds from 0.01 to 3600, not \"%2\"").arg(key, value));
      }
      continue;
    }

    // Keys go to the section opened last. The reference holds for this one line, as push_back on a
    // later [NAME] may move the drafts.
    SectionDraft& d = sections.back();
    ServeSensor& sensor = d.s;
    if (!OneOf(key, kSensorKeys)) {
      if (OneOf(key, kPublishKeys) || OneOf(key, kHeadKeys))
        return fail(lineNo, QStringLiteral("%1 belongs in the file's head, before the first [NAME]").arg(key));
      return fail(lineNo, QStringLiteral("unknown key \"%1\"").arg(key));
    }
    if (d.keys.contains(key))
      return fail(lineNo, QStringLiteral("\"%1\" is given twice in [%2] (also on line %3)")
                              .arg(key, sensor.name)
                              .arg(d.keys.value(key)));
    // Checked when the second of the two keys turns up, whichever it is, so the message names that
    // line.
    if ((key == QLatin1String("tcp") && d.keys.contains(QStringLiteral("com"))) ||
        (key == QLatin1String("com") && d.keys.contains(QStringLiteral("tcp"))))
      return fail(lineNo, QStringLiteral("[%1] names two links: tcp or com, not both").arg(sensor.name));
    d.keys.insert(key, lineNo);

    if (key == QLatin1String("tcp")) {
      QString host, reason;
      uint16_t port = 0;
      if (!ParseBrokerAddress(value, &host, &port, &reason)) return fail(lineNo, reason);
      // ParseBrokerAddress gives port 0 when the text names none. A broker has default ports for
      // that case, a sensor has not.
      if (port == 0) return fail(lineNo, QStringLiteral("tcp is HOST:PORT; \"%1\" names no port").arg(value));
      sensor.interface = 1;
      sensor.host = host;
      sensor.port = port;
    } else if (key == QLatin1String("com")) {
      bool ok = false;
      const int n = value.toInt(&ok);
      if (!ok || n < 1 || n > 255) return fail(lineNo, QStringLiteral("com takes a port number from 1 to 255"));
      sensor.interface = 0;
      sensor.comPort = static_cast<uint16_t>(n);
    } else if (key == QLatin1String("baud")) {
      const QStringList rates = {"9600", "19200", "38400", "57600", "115200"};
      const qsizetype at = rates.indexOf(value);
      if (at < 0) return fail(lineNo, QStringLiteral("baud is 9600, 19200, 38400, 57600 or 115200"));
      // The position in the list is stored, not the rate: 57600 becomes 3. Reordering the list or
      // inserting a rate changes what a stored index means.
      sensor.baudIndex = static_cast<uint16_t>(at);
    } else if (key == QLatin1String("record")) {
      if (value.isEmpty()) return fail(lineNo, QStringLiteral("record names no file"));
      QString reason;
      if (!ValidPattern(value, &reason)) return fail(lineNo, reason);
      sensor.record = value;  // made absolute once the state folder is known
    } else if (key == QLatin1String("interval")) {
      if (!ParseSecondsValue(value, 0.01, 86400, &sensor.intervalS))
        return fail(lineNo, QStringLiteral("interval takes seconds from 0.01 to 86400, not \"%1\"").arg(value));
    } else if (key == QLatin1String("trigger")) {
      if (!OnOff(value, &sensor.trigger)) return fail(lineNo, QStringLiteral("trigger is on or off"));
    } else if (key == QLatin1String("live")) {
      if (!OnOff(value, &sensor.live)) return fail(lineNo, QStringLiteral("live is on or off"));
      d.liveGiven = true;
    }
  }

  PublishSettingsProblem pubProblem;
  // Run after the loop, once all head lines are in place. An empty entry for the first section's
  // line is among them and does no harm to the numbering.
  if (!ParsePublishSettings(publishLines.join('\n'), dir, &s.publish, &pubProblem))
    return fail(pubProblem.line, pubProblem.reason);
  const int firstSection = sections.empty() ? std::max(lastLine, 1) : sections.front().s.line;
  if (!s.publish.enabled) return fail(firstSection, QStringLiteral("no broker is named before the first [NAME]"));
  if (s.publish.topic.isEmpty()) return fail(firstSection, QStringLiteral("no topic is named before the first [NAME]"));
  if (sections.empty()) return fail(firstSection, QStringLiteral("no sensor: give each one a [NAME] section"));
  if (s.retryMaxS < s.retryMinS)
    return fail(headKeys.value(QStringLiteral("retry_max")), QStringLiteral("retry_max is below retry_min"));
  if (s.serialPorts.isEmpty()) s.serialPorts = QDir(dir).filePath(QString::fromLatin1(kSerialPortsFileName));

  for (SectionDraft& d : sections) {
    ServeSensor& sensor = d.s;
    const QString& n = sensor.name;
    // Comes before the baud check, which relies on `interface` having been set by tcp or com.
    if (!d.keys.contains(QStringLiteral("tcp")) && !d.keys.contains(QStringLiteral("com")))
      return fail(sensor.line, QStringLiteral("[%1] names no link: tcp = HOST:PORT or com = N").arg(n));
    if (d.keys.contains(QStringLiteral("baud")) && sensor.interface != 0)
      return fail(d.keys.value(QStringLiteral("baud")), QStringLiteral("baud goes with com, not with tcp"));
    // A sensor either records nothing or has a record file with exactly one of the two paces.
    // `trigger = off` counts as no trigger, so it may stand beside an interval.
    const bool interval = d.keys.contains(QStringLiteral("interval"));
    if (interval && sensor.trigger)
      return fail(d.keys.value(QStringLiteral("interval")),
                  QStringLiteral("[%1] takes interval or trigger = on, not both").arg(n));
    if (sensor.record.isEmpty() && (interval || sensor.trigger))
      return fail(d.keys.value(interval ? QStringLiteral("interval") : QStringLiteral("trigger")),
                  QStringLiteral("[%1] has no record file for its lines: record = FILE").arg(n));
    if (!sensor.record.isEmpty() && !interval && !sensor.trigger)
      return fail(d.keys.value(QStringLiteral("record")),
                  QStringLiteral("[%1] records at no pace: interval = SECONDS or trigger = on").arg(n));
    // Done here and not when the section opens, because the head's value is known only after
    // ParsePublishSettings has run.
    if (!d.liveGiven) sensor.live = s.publish.live;
    if (!sensor.record.isEmpty())
      sensor.record = QDir::cleanPath(QFileInfo(sensor.record).isAbsolute() ? sensor.record
                                                                             : QDir(s.state).filePath(sensor.record));
    s.sensors.push_back(sensor);
  }
  // Two sensors writing one file would interleave their lines and their positions.
  QHash<QString, QString> records;
  // Compares the cleaned patterns as text, without a date or a look at links; ReadServeFile adds
  // both through FilesThatMeet.
  for (const ServeSensor& sensor : s.sensors) {
    if (sensor.record.isEmpty()) continue;
    if (records.contains(sensor.record))
      return fail(sensor.line, QStringLiteral("[%1] records into the file of [%2]")
                                   .arg(sensor.name, records.value(sensor.record)));
    records.insert(sensor.record, sensor.name);
  }
  *out = s;
  return true;
}

bool ReadServeFile(const QString& path, ServeSettings* out, ServeFileProblem* problem) {
  *out = ServeSettings();
  const auto fail = [problem](int line, const QString& reason) {
    problem->line = line;
    problem->reason = reason;
    return false;
  };
  // Opened without waiting: a FIFO put there would hold the start for good.
  QFile f;
  QString why;
  if (!OpenRegularForReading(f, path, &why)) {
    // The path is taken off the front of the reason, so it reads like the ones below, which start
    // with "belongs to" or "writable by".
    const QString named = QDir::toNativeSeparators(path) + QStringLiteral(": ");
    return fail(0, why.startsWith(named) ? why.mid(named.size()) : why);
  }
#ifdef Q_OS_UNIX
  // Whoever may change this file decides where the service connects, what it sends (the first
  // line of password_file) and where it writes: root and the service's own user only.
  const uid_t self = ::geteuid();
  struct stat st {};
  // Asked of the open handle, so owner and mode are those of the file whose bytes are read below,
  // even if the path has since come to name another one.
  if (::fstat(f.handle(), &st) != 0) return fail(0, f.errorString());
  if (st.st_uid != 0 && st.st_uid != self)
    return fail(
        0, self == 0
               ? QStringLiteral("belongs to %1, not to root; refused").arg(UserNameOf(st.st_uid))
               : QStringLiteral("belongs to %1, not to root or the service's user %2; refused")
                     .arg(UserNameOf(st.st_uid), UserNameOf(self)));
  // 0644 passes; 0664 has the group's write bit and is refused.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return fail(0, QStringLiteral("writable by others than its owner and root (mode %1); refused")
                       .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
  // Its folders too: whoever may write one can put another file in its place.
  const QString untrusted = UntrustedPath(path, self);
  if (!untrusted.isEmpty())
    return fail(0, QStringLiteral("not trusted: %1; refused").arg(untrusted));
#endif
  // One byte over the limit is requested: a file of exactly 1 MiB passes and a longer one shows
  // without being read whole.
  const QByteArray bytes = f.read(kLargestServeFile + 1);
  if (bytes.size() > kLargestServeFile)
    return fail(0, QStringLiteral("too large (over 1 MiB); refused"));
  ServeSettings s;
  // ParseServeFile has already filled *problem, so its line and reason are passed on unchanged.
  if (!ParseServeFile(bytes, QFileInfo(path).absolutePath(), &s, problem)) return false;
#ifdef Q_OS_UNIX
  // A password file, CA or port map that another user could change would let that user choose
  // what is sent where, as this file would.
  for (const ServeSettings::NamedFile& n : s.namedFiles) {
    const QFileInfo info(n.path);
    // A file that is not there yet is judged by its folder, since whoever may write in the folder
    // could create it. A link to nothing counts as there and is judged itself.
    const QString wrong = UntrustedPath(info.exists() || info.isSymLink() ? n.path : info.absolutePath(), self);
    if (!wrong.isEmpty()) return fail(n.line, QStringLiteral("%1 not trusted: %2; refused").arg(n.key, wrong));
  }
#endif
  // Two sensors writing one file would interleave their lines, and a record line in a position
  // file would lose another sensor's place.
  const std::vector<FilesMeeting> meet = FilesThatMeet(s.state, s.sensors, QDate::currentDate());
  if (!meet.empty()) return fail(meet.front().line, meet.front().Text() + QStringLiteral(" today"));
  *out = s;
  return true;
}

}  // namespace tavolux
