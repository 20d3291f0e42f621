#pragma once
// The acknowledged positions of every sensor of the service, kept in its one state file
// (STATE/positions). Sensors hand their newest position over from their own threads and never
// wait for the disk: a thread of the keeper's own rewrites the file whole, at most once a second
// and only when something changed, so the whole service costs at most one flush a second however
// many sensors it watches; and once more when the keeper ends, so a clean stop keeps every
// position. A crash repeats at most the last second's lines, and loses none.
// The per-sensor files of earlier versions (STATE/NAME.position) are read once, for a sensor the
// state file does not hold yet, and removed once the state file holds it.
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/files/record_position.h"

namespace tavolux {

class PositionKeeper {
 public:
  explicit PositionKeeper(const QString& stateDir);
  // Writes what is not written yet, then ends its thread.
  ~PositionKeeper();
  PositionKeeper(const PositionKeeper&) = delete;
  PositionKeeper& operator=(const PositionKeeper&) = delete;

  const QString& stateDir() const { return stateDir_; }

  // Where the sensor's lines were acknowledged up to, when it starts: from the state file (read
  // at the first call) or from what the sensor handed over earlier in this run, else from its
  // old position file, which is then taken over.
  struct Start {
    enum Kind { None, Found, Damaged } kind = None;
    RecordPosition position;  // Found
    QString file;             // the file it was read from (Found, Damaged)
    QString damage;           // Damaged: what is wrong with that file
  };
  Start Take(const QString& name);

  // From any thread, without waiting for the disk.
  void Keep(const QString& name, const RecordPosition& p);

  // The outcome of the last write: empty when it went well. `generation` grows with each write.
  QString LastError(uint64_t* generation) const;

  // Writes now what is not written yet, on the calling thread (before the process must end).
  void Flush();

  // At most one write in this time.
  static constexpr int kPeriodMs = 1000;

 private:
  void Loop();
  // With mutex_ held by `lock`; lets go of it while the disk works.
  void WriteLocked(std::unique_lock<std::mutex>& lock);

  const QString stateDir_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool loaded_ = false;
  QString stateDamage_;  // the state file was damaged when it was read: positions not in it are unknown
  RecordPositions positions_;
  // Old position files taken over, removed once a write holds their sensor's position.
  std::map<QString, QString> takenOver_;
  bool dirty_ = false;
  bool writing_ = false;
  bool stop_ = false;
  QString lastError_;
  uint64_t generation_ = 0;
  std::thread thread_;
};

}  // namespace tavolux
