#pragma once
// Fault injection: which received frames get a broken answer, and how.
// Syntax (one or more faults, comma-separated): KIND[:N | :N-M | :N-]
//   N counts the frames received since the simulator started, from 1; no number = every frame.
//   unsolicited[:MS] takes a period in milliseconds instead (default 200); disconnect needs N.
//   straybyte and lostbyte count the frames of triggered sending instead, from 1.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace tavolux::sim {

enum class FaultKind {
  NoAnswer, Short, Long, BadAck, BadMark, Split, Garbage, Disconnect,
  StrayByte,  // triggered sending: one byte more on the line behind the frame
  LostByte,   // triggered sending: one byte of the frame never arrives
};

class FaultPlan {
 public:
  static constexpr uint64_t kOpenEnd = std::numeric_limits<uint64_t>::max();
  static constexpr int kDefaultUnsolicitedMs = 200;

  // The kinds that take frame numbers, for --help.
  static QStringList KindNames();

  // Adds one or more comma-separated faults; on a syntax error adds nothing and explains in *error.
  bool add(const QString& faults, QString* error);

  // Counts one received frame and returns its number (1 for the first).
  uint64_t nextFrame() { return ++framesSeen_; }
  uint64_t framesSeen() const { return framesSeen_; }
  // Counts one frame of triggered sending and returns its number (1 for the first).
  uint64_t nextTriggeredFrame() { return ++triggeredSent_; }
  bool applies(FaultKind kind, uint64_t frame) const;
  int unsolicitedPeriodMs() const { return unsolicitedMs_; }

  void setSeed(uint32_t seed) { rng_.seed(seed); }
  QByteArray randomBytes(int count);

 private:
  struct Rule {
    FaultKind kind;
    uint64_t first;
    uint64_t last;
  };
  std::vector<Rule> rules_;
  int unsolicitedMs_ = 0;
  uint64_t framesSeen_ = 0;
  uint64_t triggeredSent_ = 0;
  std::mt19937 rng_{7};
};

}  // namespace tavolux::sim
