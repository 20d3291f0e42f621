#pragma once
// The calibration sequences of one sensor, free of panels: the white-light correction (a
// measurement of live frames, the factors, the cube-root table and the waits around it), the
// sensor's self-calibration, the offsets, and reading the stored values back. A front end reads
// its controls into the arguments, runs one of these, and shows the result; the questions and
// messages are the front end's.
#include <cstdint>
#include <functional>

#include "core/model/calibration_math.h"
#include "core/session/session.h"

namespace tavolux {

namespace calibration {
constexpr int kMeasureFrames = 100;
constexpr int kSettleMs = 500;      // after the factors and after the table
constexpr int kTablePauseMs = 200;  // between announcing the table and its parts
constexpr uint16_t kTableAddress = 5888;
constexpr int kTableFrames = 1 + (kCubeRootEntries + kMaxTableBlock - 1) / kMaxTableBlock;
}  // namespace calibration

// The 36-byte answer of commands 32, 33 and 35, decoded into block words 0..17 of the image.
OperationResult ExchangeCalibrationFrame(Session& s, uint16_t command);

// Command 32: the factors and offsets stored in the sensor.
struct StoredCalibration {
  ChannelTriple factors{};
  ChannelTriple offsets{};
};
OperationResult ReadCalibration(Session& s, StoredCalibration* out);

// Command 33: the sensor calibrates itself on a white target. It may retune integral time (word
// 5), POWER and gain (word 15) to reach a good signal level; those go into the image's
// parameters, as the sensor now runs with them.
struct SelfCalibration {
  ChannelTriple factors{};
  uint16_t integral = 0, power = 0, gain = 0;
  ChannelTriple raw{};
};
OperationResult RunSelfCalibration(Session& s, SelfCalibration* out);

// Command 35: the sensor measures its dark offsets.
OperationResult MeasureOffsets(Session& s, ChannelTriple* offsets);

// Command 30 (factors) or 31 (offsets) with the three values, acknowledged.
OperationResult WriteFactors(Session& s, const ChannelTriple& factors);
OperationResult WriteOffsets(Session& s, const ChannelTriple& offsets);

// The cube-root table that follows every change of the sensor's calibration: announced (command
// 180), a pause, then in parts of 14 entries (command 182); ends at the first part that is not
// acknowledged.
OperationResult WriteCubeRootTable(Session& s);

// SEND on the offset panel: the offsets and, once acknowledged, the table.
OperationResult StoreOffsets(Session& s, const ChannelTriple& offsets);

// --- The white-light correction

// The measurement: kMeasureFrames live frames (each taken into the session's frame), their raw
// averages over the frames that arrived. The run flag stands raised meanwhile: STOP (or any
// other writer of the flag) or abandon() ends it at once, even inside a wait (Stopped); a
// missing frame's time-out adds nothing and the measurement goes on; a connection gone for good
// ends it (LinkLost, naming the frame). beforeRequest(i) runs before frame i is asked for,
// afterPass(i, arrived) after it, before the pass's pause.
struct WhiteLightMeasurement {
  OperationResult result;
  RawAverages averages;  // when Done
};
WhiteLightMeasurement MeasureWhiteLight(Session& s, const std::function<bool()>& abandon,
                                        const std::function<void(int)>& beforeRequest,
                                        const std::function<void(int, bool)>& afterPass);

// Where storing a correction stands, for the front end's messages and probes.
enum class CorrectionStage {
  FactorsSent,
  FirstSettle,
  FirstSettleDone,
  SecondSettle,
  SecondSettleDone
};

// Storing a correction: the factors, 0.5 s for the sensor's EEPROM, the table when the factors
// were acknowledged, 0.5 s again. The run flag stands raised through each step, so STOP (or any
// other writer of it) is noticed and said in `stopped`; what has been sent stays sent. The
// link's own time-outs lower the flag as well but are no STOP.
struct CorrectionStored {
  OperationResult factors;  // command 30's acknowledgement
  OperationResult table;    // commands 180 and 182; frames 0 when not sent
  bool stopped = false;
};
CorrectionStored StoreCorrection(
    Session& s, const ChannelTriple& factors,
    const std::function<void(CorrectionStage, const CorrectionStored&)>& stage);

}  // namespace tavolux
