#pragma once
// The service's file (`tavolux-scope --serve FILE`): the broker and the topic in its head, as in
// Publish.cfg, and one `[NAME]` section per sensor with its link, its record file and its pace.
// `key = value` lines; `#` starts a comment, at the start of a line or after a blank.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <cstdint>
#include <vector>

#include "core/files/publish_settings.h"

namespace tavolux {

struct ServeSensor {
  QString name;           // the section's name: a topic level and a file name
  int line = 0;           // where its section starts
  uint16_t interface = 1;  // 0 RS-232, 1 TCP/IP
  QString host;
  uint16_t port = 0;
  uint16_t comPort = 0;
  uint16_t baudIndex = 1;  // 0 9600 ... 4 115200
  QString record;         // the record file's pattern (%Y %m %d %%), absolute; empty: none
  double intervalS = 0;   // seconds between record lines; 0 with trigger or without a record file
  bool trigger = false;
  bool live = true;

  bool operator==(const ServeSensor& o) const;
  bool operator!=(const ServeSensor& o) const { return !(*this == o); }
};

struct ServeSettings {
  PublishSettings publish;  // topic: the prefix every sensor publishes under, TOPIC/NAME
  QString state = QStringLiteral("/var/lib/tavolux-scope");
  QString serialPorts;      // which device a COM number stands for; SerialPorts.cfg beside FILE
  // The waits, settings so a test can make the failure paths quick.
  double answerTimeoutS = 3.0;
  double connectTimeoutS = 5.0;
  double retryMinS = 1.0;   // back-off after a failure, doubling up to retryMaxS
  double retryMaxS = 16.0;
  // Memory for one sensor's record messages awaiting the broker; once half of it waits, new
  // lines wait in the record file instead and are read back from there.
  size_t recordQueueBytes = size_t{512} << 10;
  std::vector<ServeSensor> sensors;
  // The files the head names (password_file, tls_ca, serial_ports), with their lines: they decide
  // what is sent, to whom and on which device as much as this file does.
  struct NamedFile {
    int line = 0;
    QString key, path;
  };
  std::vector<NamedFile> namedFiles;

  // Everything but the sensors: a change here restarts every sensor.
  bool SameHead(const ServeSettings& o) const;
};

struct ServeFileProblem {
  int line = 0;  // 1-based; 0 for the file as a whole
  QString reason;
};

// The file's bytes; relative names (record files, password_file, tls_ca) are taken from `dir`
// for the head's files and from the state folder for record files.
bool ParseServeFile(const QByteArray& bytes, const QString& dir, ServeSettings* out, ServeFileProblem* problem);
// Reads the file, refusing one that anyone but root and the service's own user could change: it
// decides what the service connects to, what it sends and where it writes. It must belong to
// one of them, and neither it nor a folder on its way (UntrustedPath) may be writable by anyone
// else; so may the files it names (namedFiles), or, for one not there, its folder. Two sensors
// whose files meet today (FilesThatMeet) make it a damaged file.
bool ReadServeFile(const QString& path, ServeSettings* out, ServeFileProblem* problem);

// The record file of `date`: %Y, %m, %d and %% of the pattern filled in.
QString RecordFileOfDate(const QString& pattern, const QDate& date);
// Whether the pattern names a new file every day.
bool RecordPatternHasDate(const QString& pattern);
// Whether `file` is a name that RecordFileOfDate(pattern, some date) gives.
bool IsRecordFileOf(const QString& pattern, const QString& file);

// Where two sensors would write into one file on a day: a record file that is another sensor's
// record file, or any sensor's position file, compared with their links followed.
struct FilesMeeting {
  QString writer;         // whose record file it is (of two record files, the later section's)
  QString other;          // the sensor the file is also of; empty for the service's state file
  bool position = false;  // it is the other's position file, not its record file
  QString file;           // the file, its links followed
  int line = 0;           // where the writer's section starts
  QString Text() const;   // "[writer] records into the ... of [other]: FILE"
  // Whether `sensor` must not record there: the writer, and the other of two record files.
  bool Concerns(const QString& sensor) const {
    return sensor == writer || (!position && sensor == other);
  }
};
std::vector<FilesMeeting> FilesThatMeet(const QString& state,
                                        const std::vector<ServeSensor>& sensors, const QDate& date);

}  // namespace tavolux
