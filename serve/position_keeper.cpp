#include "serve/position_keeper.h"

#include <QFile>
#include <chrono>

#include "core/files/file_trust.h"

namespace tavolux {

PositionKeeper::PositionKeeper(const QString& stateDir) : stateDir_(stateDir), thread_([this] { Loop(); }) {}

PositionKeeper::~PositionKeeper() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

PositionKeeper::Start PositionKeeper::Take(const QString& name) {
  Start s;
  std::unique_lock<std::mutex> lock(mutex_);
  if (!loaded_) {
    // Read at the first sensor's start, once the sensor has found the state folder trusted;
    // nothing has been handed over before it.
    loaded_ = true;
    RecordPositions all;
    if (LoadRecordPositions(RecordPositionsFile(stateDir_), &all, &stateDamage_)) positions_ = std::move(all);
  }
  const auto it = positions_.find(name);
  if (it != positions_.end()) {
    s.kind = Start::Found;
    s.position = it->second;
    s.file = RecordPositionsFile(stateDir_);
    return s;
  }
  if (!stateDamage_.isEmpty()) {
    // Which of its lines went is not known: it is damaged for this sensor as for every other.
    s.kind = Start::Damaged;
    s.file = RecordPositionsFile(stateDir_);
    s.damage = stateDamage_;
    return s;
  }
  lock.unlock();
  const QString old = RecordPositionFile(stateDir_, name);
  RecordPosition p;
  const bool loaded = LoadRecordPosition(old, &p, &s.damage);
  s.file = old;
  if (!loaded) {
    s.kind = s.damage.isEmpty() ? Start::None : Start::Damaged;
    return s;
  }
  lock.lock();
  positions_.emplace(name, p);
  takenOver_[name] = old;
  dirty_ = true;
  lock.unlock();
  wake_.notify_all();
  s.kind = Start::Found;
  s.position = p;
  return s;
}

void PositionKeeper::Keep(const QString& name, const RecordPosition& p) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    positions_[name] = p;
    dirty_ = true;
  }
  wake_.notify_all();
}

QString PositionKeeper::LastError(uint64_t* generation) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (generation) *generation = generation_;
  return lastError_;
}

void PositionKeeper::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  WriteLocked(lock);
}

void PositionKeeper::Loop() {
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::milliseconds(kPeriodMs);
  std::unique_lock<std::mutex> lock(mutex_);
  auto last = Clock::now() - period;
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || dirty_; });
    if (stop_) break;
    // What changes within the second goes with the one write at its end.
    if (wake_.wait_until(lock, last + period, [this] { return stop_; })) break;
    WriteLocked(lock);
    last = Clock::now();
  }
  WriteLocked(lock);
}

void PositionKeeper::WriteLocked(std::unique_lock<std::mutex>& lock) {
  wake_.wait(lock, [this] { return !writing_; });
  if (!dirty_) return;
  writing_ = true;
  dirty_ = false;
  const RecordPositions snapshot = positions_;
  const std::map<QString, QString> takenOver = takenOver_;
  lock.unlock();
  QString error;
  const bool ok = MakeFolder(stateDir_, 0755, &error) &&
                  SaveRecordPositions(RecordPositionsFile(stateDir_), snapshot, &error);
  // The state file holds them now: the old files are done with.
  if (ok)
    for (const auto& [name, path] : takenOver) QFile::remove(path);
  lock.lock();
  writing_ = false;
  if (ok) {
    for (const auto& [name, path] : takenOver) takenOver_.erase(name);
    lastError_.clear();
  } else {
    lastError_ = error;
    dirty_ = true;  // tried again a second later
  }
  ++generation_;
  lock.unlock();
  wake_.notify_all();
  lock.lock();
}

}  // namespace tavolux
