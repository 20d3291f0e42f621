#pragma once
// `tavolux-scope --serve FILE`: the unattended service. It reads FILE, gives each sensor a
// thread of its own (SensorWorker), tells systemd when every sensor has been tried and keeps
// its watchdog fed while the event loops turn; SIGTERM ends it cleanly, SIGHUP reads FILE anew.
#include <QObject>
#include <QString>
#include <QTimer>
#include <map>
#include <memory>

#include "core/files/serve_file.h"

class QSocketNotifier;
class QThread;

namespace tavolux {

class SensorWorker;
class PositionKeeper;

class Service : public QObject {
  Q_OBJECT

 public:
  explicit Service(const QString& file);
  ~Service() override;

  // Reads the file and starts every sensor. False (the problem told on standard error) when
  // the file is damaged or not the owner's alone.
  bool Start();
  // SIGTERM: every sensor stops after its frame; the event loop ends when all have.
  void Terminate();
  // SIGHUP: the file anew. Added sensors start, removed ones stop, changed ones start over,
  // the others go on untouched. A damaged file changes nothing.
  void Reload();

  // Longest a stop may take before the process ends regardless.
  static constexpr int kStopLimitMs = 1800;

 private:
  struct Entry {
    ServeSensor sensor;
    QThread* thread = nullptr;
    SensorWorker* worker = nullptr;
    bool tried = false;
    bool stopping = false;
  };
  bool Read(ServeSettings* out);
  void StartSensor(const ServeSensor& s);
  void StopSensor(const QString& name);
  void OnTried(const QString& name);
  void OnFinished(const QString& name);
  void FeedWatchdog();
  void CheckReady();

  QString file_;
  ServeSettings settings_;
  // The state folder's positions, shared by every sensor that records.
  std::shared_ptr<PositionKeeper> positions_;
  std::map<QString, Entry> running_;
  std::map<QString, ServeSensor> startAfterStop_;
  bool terminating_ = false;
  bool ready_ = false;
  QTimer watchdog_;
  int64_t watchdogMs_ = 0;
  QTimer stopLimit_;
};

// The whole run; returns the process's exit code (0 after SIGTERM, 1 usage, 3 file).
int RunService(int argc, char** argv);

}  // namespace tavolux
