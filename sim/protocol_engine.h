#pragma once
// Turns the bytes a link delivers into frames, lets the sensor answer them, and turns the answers
// (with any injected faults) into the steps a front carries out: write, pause, disconnect, baud.
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <vector>

#include "sim/fault_plan.h"
#include "sim/sim_sensor.h"
#include "sim/wire.h"

namespace tavolux::sim {

struct OutputStep {
  enum class Kind { Write, Pause, Disconnect, SetBaud };
  Kind kind = Kind::Write;
  QByteArray bytes;  // Write
  int value = 0;     // Pause: milliseconds; SetBaud: baud-rate index
};
using Output = std::vector<OutputStep>;

// One line per received frame: "rx" and the 18 words as 4-digit lower-case hex.
class FrameLog {
 public:
  bool open(const QString& path, QString* error);
  void logReceived(const Frame& frame);

 private:
  QFile file_;
};

class ProtocolEngine {
 public:
  static constexpr int kSplitPauseMs = 30;
  static constexpr int kUnsolicitedBytes = 7;

  ProtocolEngine(SimSensor& sensor, FaultPlan& faults, FrameLog* log = nullptr);

  // Takes bytes as they arrive; a frame is answered once all its 36 bytes are there, and the
  // bytes of an incomplete frame wait for the rest.
  Output feed(QByteArrayView bytes);
  int bufferedBytes() const { return static_cast<int>(buffer_.size()); }
  void reset() { buffer_.clear(); }

  // The live frames of one trigger, sent on the sensor's own account; of the faults only
  // straybyte and lostbyte apply, counted over these frames.
  static constexpr char kStrayByte = 0x5A;
  static constexpr int kLostByteAt = 17;  // inside word 8, the colour number
  Output triggeredFrame();
  // A burst of bytes nobody asked for.
  Output unsolicited();

 private:
  void answer(const Frame& request, Output& out);

  SimSensor& sensor_;
  FaultPlan& faults_;
  FrameLog* log_;
  QByteArray buffer_;
};

}  // namespace tavolux::sim
