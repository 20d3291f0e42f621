#include "core/session/calibration.h"

#include <algorithm>

#include "core/model/command_frames.h"

namespace tavolux {

namespace {

using Kind = OperationResult::Kind;

// Frame `frame` of `frames` failed; TxFrame still holds it. A connection that is gone is said
// as such, since no answer can come any more.
OperationResult FailedAt(const Session& s, Kind kind, int frame, int frames) {
  OperationResult r;
  r.kind = kind == Kind::NoAnswer && s.link.ConnectionLost() ? Kind::LinkLost : kind;
  r.frame = frame;
  r.frames = frames;
  r.command = static_cast<uint16_t>(WordAt(s.link.TxFrame.data(), 1));
  r.word2 = static_cast<uint16_t>(WordAt(s.link.TxFrame.data(), 2));
  return r;
}

OperationResult Acknowledged(const Session& s, int frame, int frames) {
  return s.link.LinkOk == 1 ? OperationResult{} : FailedAt(s, Kind::NoAnswer, frame, frames);
}

OperationResult WriteTriple(Session& s, uint16_t command, const ChannelTriple& values,
                            int ackWords) {
  SensorLink& link = s.link;
  link.FlushSerial();
  link.BuildFrame(command, 0, 0, 0, values.data(), 3);
  link.WriteFrame();
  link.AwaitAck(ackWords);
  return Acknowledged(s, 1, 1);
}

}  // namespace

OperationResult ExchangeCalibrationFrame(Session& s, uint16_t command) {
  SensorLink& link = s.link;
  link.BuildFrame(command, 0, 0, 0);
  link.ExchangeFrame();
  if (link.BytesMissing != 0) {
    OperationResult r = FailedAt(s, Kind::NoAnswer, 1, 1);
    link.HandleTimeout();
    return r;
  }
  DecodeAnswerFrame(link.RxFrame, s.image.block);
  return {};
}

OperationResult ReadCalibration(Session& s, StoredCalibration* out) {
  s.Running = 0;
  OperationResult r = ExchangeCalibrationFrame(s, kCmdReadCalib);
  if (!r.ok()) return r;
  const ParameterBlock& b = s.image.block;
  out->factors = {b[2], b[3], b[4]};
  out->offsets = {b[5], b[6], b[7]};
  return r;
}

OperationResult RunSelfCalibration(Session& s, SelfCalibration* out) {
  s.Running = 0;
  OperationResult r = ExchangeCalibrationFrame(s, kCmdSelfCalib);
  if (!r.ok()) return r;
  const ParameterBlock& b = s.image.block;
  out->factors = {b[2], b[3], b[4]};
  out->integral = b[5];
  out->power = b[6];
  out->gain = b[7];
  out->raw = {b[8], b[9], b[10]};
  ParameterSet& params = s.image.params;
  params[5] = out->integral;
  params[kPower] = out->power;
  params[15] = out->gain;
  return r;
}

OperationResult MeasureOffsets(Session& s, ChannelTriple* offsets) {
  OperationResult r = ExchangeCalibrationFrame(s, kCmdMeasureOffsets);
  if (!r.ok()) return r;
  const ParameterBlock& b = s.image.block;
  *offsets = {b[2], b[3], b[4]};
  return r;
}

OperationResult WriteFactors(Session& s, const ChannelTriple& factors) {
  return WriteTriple(s, kCmdWriteFactors, factors, 5);
}

OperationResult WriteOffsets(Session& s, const ChannelTriple& offsets) {
  return WriteTriple(s, kCmdWriteOffsets, offsets, 2);
}

OperationResult WriteCubeRootTable(Session& s) {
  using namespace calibration;
  SensorLink& link = s.link;
  const CubeRootTable table = BuildCubeRootTable();
  int at = 1;
  link.FlushSerial();
  link.BuildFrame(kCmdAnnounceTable, 0, kTableAddress, 0);
  link.WriteFrame();
  link.AwaitAck(2);
  if (link.LinkOk == 0) return FailedAt(s, Kind::NoAnswer, at, kTableFrames);
  link.Pause(kTablePauseMs);
  for (int first = 0; first < kCubeRootEntries; first += kMaxTableBlock) {
    ++at;
    const int count = std::min(kMaxTableBlock, kCubeRootEntries - first);
    link.BuildFrame(kCmdWriteTableBlock, static_cast<uint16_t>(first),
                    static_cast<uint16_t>(kTableAddress + first), static_cast<uint16_t>(count),
                    table.data(), kCubeRootEntries);
    link.WriteFrame();
    link.AwaitAck(count + 4);
    if (link.LinkOk == 0) return FailedAt(s, Kind::NoAnswer, at, kTableFrames);
  }
  OperationResult done;
  done.frames = kTableFrames;
  return done;
}

OperationResult StoreOffsets(Session& s, const ChannelTriple& offsets) {
  OperationResult r = WriteOffsets(s, offsets);
  if (!r.ok()) return r;
  r = WriteCubeRootTable(s);
  // Frames count from the offsets' own.
  if (r.frame > 0) ++r.frame;
  r.frames = 1 + calibration::kTableFrames;
  return r;
}

WhiteLightMeasurement MeasureWhiteLight(Session& s, const std::function<bool()>& abandon,
                                        const std::function<void(int)>& beforeRequest,
                                        const std::function<void(int, bool)>& afterPass) {
  using namespace calibration;
  SensorLink& link = s.link;
  WhiteLightMeasurement out;
  RawSums sums;
  link.FlushSerial();
  s.Running = 1;
  auto stopped = [&s, &abandon] { return s.Running != 1 || (abandon && abandon()); };
  for (int i = 0; i < kMeasureFrames && !stopped(); ++i) {
    if (beforeRequest) beforeRequest(i);
    link.BuildFrame(kCmdLiveData, 0, 0, 0);
    link.ExchangeFrame(stopped);
    if (stopped()) break;  // no "TIMEOUT" for an answer the operator did not wait for
    const bool arrived = link.BytesMissing == 0;
    if (!arrived) {
      const OperationResult failed = FailedAt(s, Kind::NoAnswer, i + 1, kMeasureFrames);
      link.HandleTimeout();
      // Gone for good: the remaining frames would each wait out their time-out for nothing.
      if (link.ConnectionLost()) {
        out.result = failed;
        out.result.kind = Kind::LinkLost;
        s.Running = 0;
        return out;
      }
      s.Running = 1;  // a missing frame adds nothing, and the measurement goes on
    } else {
      s.TakeLiveFrame();
      sums.Add(s.frame.RawRed, s.frame.RawGreen, s.frame.RawBlue);
    }
    if (afterPass) afterPass(i, arrived);
    // The pause processes the pending events itself, so a front end's redraw runs inside the
    // 10 ms instead of in front of them.
    link.Pause(Session::kPassPauseMs);
  }
  const bool complete = !stopped();
  s.Running = 0;
  out.result.frames = kMeasureFrames;
  if (!complete) {
    out.result.kind = Kind::Stopped;  // by the operator: no frame failed
    return out;
  }
  out.averages = sums.Averages();
  return out;
}

CorrectionStored StoreCorrection(
    Session& s, const ChannelTriple& factors,
    const std::function<void(CorrectionStage, const CorrectionStored&)>& stage) {
  using namespace calibration;
  SensorLink& link = s.link;
  CorrectionStored out;
  auto at = [&](CorrectionStage st) {
    if (stage) stage(st, out);
  };
  // The flag stands raised through each step so that a writer of it is seen; the flag is down
  // between the steps, as it is after them.
  auto watched = [&](const std::function<void()>& step) {
    const uint32_t timeouts = link.Timeouts;
    s.Running = 1;
    step();
    if (s.Running != 1 && link.Timeouts == timeouts) out.stopped = true;
    s.Running = 0;
  };
  watched([&] { out.factors = WriteFactors(s, factors); });
  at(CorrectionStage::FactorsSent);
  // The sensor stores into its EEPROM meanwhile; the front end stays alive.
  at(CorrectionStage::FirstSettle);
  watched([&] { link.Pause(kSettleMs); });
  at(CorrectionStage::FirstSettleDone);
  if (out.factors.ok() && link.LinkOk == 1) watched([&] { out.table = WriteCubeRootTable(s); });
  at(CorrectionStage::SecondSettle);
  watched([&] { link.Pause(kSettleMs); });
  at(CorrectionStage::SecondSettleDone);
  return out;
}

}  // namespace tavolux
