#pragma once
// The simulated sensor: its RAM and EEPROM, calibration values, line settings and the answer it
// gives to each command frame. Knows nothing of byte streams or sockets.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "sim/colour_model.h"
#include "sim/eeprom_file.h"
#include "sim/wire.h"

namespace tavolux::sim {

constexpr int kIdentBytes = 36;
constexpr int kMaxBaudIndex = 4;
constexpr uint16_t kTableBase = 0x1700;  // where the cube-root table lives in the sensor's EEPROM
constexpr int kMaxTableBlock = 14;

enum CommandCode : uint16_t {
  kCmdWriteParams = 1, kCmdWriteRow = 2, kCmdReadParams = 3, kCmdReadRow = 4, kCmdLiveData = 5,
  kCmdStoreEeprom = 6, kCmdIdentify = 7, kCmdLoadEeprom = 8, kCmdWriteFactors = 30,
  kCmdWriteOffsets = 31, kCmdReadCalib = 32, kCmdSelfCalib = 33, kCmdMeasureOffsets = 35,
  kCmdTriggeredSending = 50, kCmdAnnounceTable = 180, kCmdWriteTableBlock = 182,
  kCmdChangeBaud = 190,
};

// Line speed of a baud-rate index; unknown indices run at 19200 like the program's default.
int BaudRateOfIndex(int index);

// Blank-padded (or cut) to exactly 36 bytes; "\0" in text stands for a zero byte, "\\" for "\".
QByteArray IdentFromText(const QString& text);

struct SensorConfig {
  QByteArray ident = IdentFromText(QStringLiteral("TAVOLUX3 SIM V3.4 SN 000001"));
  int cycleMs = 3000;     // one slot of the production line: a part, then the belt
  int fixedTarget = -1;   // >= 0: that target only
  double noise = 6.0;     // receiver noise in counts (one sigma, before AVERAGE/INTEGRAL)
  uint32_t seed = 1;
  QString eepromPath;     // empty: the EEPROM lives in memory only
  // Triggered sending: frames per trigger, sent back to back, and every how many frames one
  // goes out without the answer mark (0 = never), as a sensor's stray frames would.
  int triggerBurst = 1;
  int triggerUnmarkedEvery = 0;
};

struct SensorAnswer {
  enum class Kind { None, Ack, Data, Text };
  Kind kind = Kind::None;
  Frame frame{};
  QByteArray text;
  int ackWords = 0;       // for Ack: the words 0 .. ackWords-1 the program compares
  int newBaudIndex = -1;  // >= 0: switch the line to this rate once the answer is out
};

class SimSensor {
 public:
  using Clock = std::function<qint64()>;  // milliseconds, monotonic

  SimSensor(SensorConfig config, const EepromImage& eeprom, Clock clock = {});

  SensorAnswer handle(const Frame& request);
  // One live measurement laid out as the answer to command 5; also what triggered sending sends.
  Frame liveFrame();

  // What one trigger sends while triggered sending is on: triggerBurst live frames.
  std::vector<Frame> triggeredFrames();
  bool triggeredSending() const { return triggered_; }
  int baudIndex() const { return baudIndex_; }
  const ParamImage& ram() const { return ram_; }
  const EepromImage& eeprom() const { return eeprom_; }
  const SensorConfig& config() const { return config_; }
  // What is under the sensor now: the fixed target, or the production line's part or belt.
  LineScene sceneNow() const;
  // Text of the last EEPROM file failure (empty when the last write went through).
  const QString& lastStoreError() const { return storeError_; }

 private:
  struct TriggerOutput {
    TeachResult result;
    bool triggered = false;
  };

  SensorAnswer ack(const Frame& request, int words) const;
  static SensorAnswer data(Frame f);
  bool persist();
  Reading measureNow(const Rgb& reflectance, bool transmitterOn, double noise);
  TriggerOutput applyTrigger(const TeachResult& eval, bool in0);
  TeachResult heldResult(uint16_t colour) const;
  SensorAnswer selfCalibrate();
  SensorAnswer measureOffsets();

  SensorConfig config_;
  Clock clock_;
  std::mt19937 rng_;
  ParamImage ram_{};
  EepromImage eeprom_;
  int baudIndex_ = 1;
  bool triggered_ = false;
  uint16_t frameCounter_ = 0;
  uint32_t triggeredCount_ = 0;
  QString storeError_;

  // Trigger bookkeeping: what was seen while triggered, and what the outputs hold afterwards.
  bool wasTriggered_ = false;
  std::array<int, 256> seen_{};
  TeachResult lastWhileTriggered_;
  TeachResult held_;
};

}  // namespace tavolux::sim
