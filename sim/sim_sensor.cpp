/*
 * Simulates the sensor, with a working copy of the parameters in RAM beside the EEPROM image.
 * handle() dispatches on word 1 of a request; parameter and row writes touch only RAM until a
 * store command, while factors, offsets and table blocks go straight into the EEPROM image and its
 * file. liveFrame() measures the current scene, evaluates the teach table and passes the result
 * through the trigger logic. Live data requests and triggered sending share that path, so both
 * advance the random generator, the trigger state and the frame counter.
 */
#include "sim/sim_sensor.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace tavolux::sim {
namespace {

constexpr int kCalibrationSamples = 16;
// Self-calibration retunes POWER when the strongest raw channel leaves this band.
constexpr uint16_t kSelfCalLow = 1500;
constexpr uint16_t kSelfCalHigh = 3800;
// Lies inside the band above, so a calibration that has reached it leaves the power alone the next
// time.
constexpr double kSelfCalAim = 3000.0;

}  // namespace

// Index 1 and unknown indexes both give 19200.
int BaudRateOfIndex(int index) {
  switch (index) {
    case 0: return 9600;
    case 2: return 38400;
    case 3: return 57600;
    case 4: return 115200;
    default: return 19200;
  }
}

// Resolves the escapes first and cuts or pads afterwards, so an escape counts as one byte. A
// backslash before another character, or at the end, stays as it is.
QByteArray IdentFromText(const QString& text) {
  const QByteArray in = text.toUtf8();
  QByteArray out;
  for (int i = 0; i < in.size(); ++i) {
    if (in[i] == '\\' && i + 1 < in.size() && (in[i + 1] == '0' || in[i + 1] == '\\')) {
      out.append(in[i + 1] == '0' ? '\0' : '\\');
      // Skips the escaped character; otherwise the second of two backslashes would start an escape
      // of its own.
      ++i;
    } else {
      out.append(in[i]);
    }
  }
  out = out.left(kIdentBytes);
  return out.leftJustified(kIdentBytes, ' ');
}

SimSensor::SimSensor(SensorConfig config, const EepromImage& eeprom, Clock clock)
    : config_(std::move(config)), clock_(std::move(clock)), rng_(config_.seed), eeprom_(eeprom) {
  if (!clock_) {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    // The timer is held by a shared_ptr because std::function needs a copyable callable; copies of
    // the clock then share one start time.
    clock_ = [timer] { return timer->elapsed(); };
  }
  if (config_.cycleMs <= 0) config_.cycleMs = 3000;
  config_.ident = config_.ident.leftJustified(kIdentBytes, ' ', true);
  // Power-up: RAM starts as the EEPROM left it, and so does the line speed.
  ram_ = eeprom_.params;
  // An index out of range in the image falls back to 1, which is 19200 baud.
  baudIndex_ = eeprom_.baudIndex <= kMaxBaudIndex ? eeprom_.baudIndex : 1;
}

LineScene SimSensor::sceneNow() const {
  const qint64 now = clock_();
  if (config_.fixedTarget >= 0) {
    LineScene s;
    s.reflectance = Targets()[static_cast<size_t>(config_.fixedTarget)].reflectance;
    s.in0 = InputHighAt(now, config_.cycleMs);
    return s;
  }
  return SceneAt(now, config_.cycleMs, ram_, eeprom_.factors, eeprom_.offsets, eeprom_.cubeRoot);
}

// Echoes the whole request with the answer mark in word 0. The word count does not shorten the
// frame; it says how many leading words form the acknowledgement, and the badack fault uses it to
// pick the word to spoil.
SensorAnswer SimSensor::ack(const Frame& request, int words) const {
  SensorAnswer a;
  a.kind = SensorAnswer::Kind::Ack;
  a.frame = request;
  a.frame[0] = kAnswerMark;
  a.ackWords = words;
  return a;
}

SensorAnswer SimSensor::data(Frame f) {
  SensorAnswer a;
  a.kind = SensorAnswer::Kind::Data;
  f[0] = kAnswerMark;
  a.frame = f;
  return a;
}

// Without a file the image lives in memory alone and this succeeds. On failure the caller has to
// put the old image back, since eeprom_ has already been changed by then.
bool SimSensor::persist() {
  storeError_.clear();
  if (config_.eepromPath.isEmpty()) return true;
  if (SaveEepromFile(config_.eepromPath, eeprom_, &storeError_)) return true;
  std::fprintf(stderr, "tavolux-sim: EEPROM file %s not written: %s\n",
               qPrintable(config_.eepromPath), qPrintable(storeError_));
  return false;
}

SensorAnswer SimSensor::handle(const Frame& q) {
  const uint16_t cmd = q[1];
  switch (cmd) {
    case kCmdWriteParams: {
      if (q[2] != 1 && q[2] != 2) return {};
      // Block 1 covers parameter words 0 to 14 and block 2 words 15 to 29; both travel in words 3
      // to 17 of the frame.
      const size_t base = q[2] == 1 ? 0 : 15;
      for (size_t k = 0; k < 15; ++k) ram_[base + k] = q[3 + k];
      return ack(q, 18);
    }
    case kCmdWriteRow: {
      if (q[2] >= kTeachRows) return {};
      for (int k = 0; k < kRowWords; ++k) ram_[static_cast<size_t>(RowBase(q[2]) + k)] = q[3 + k];
      return ack(q, 9);
    }
    case kCmdReadParams: {
      if (q[2] != 1 && q[2] != 2) return {};
      Frame f{};
      f[1] = cmd;
      f[2] = q[2];
      const size_t base = q[2] == 1 ? 0 : 15;
      for (size_t k = 0; k < 15; ++k) f[3 + k] = ram_[base + k];
      return data(f);
    }
    case kCmdReadRow: {
      if (q[2] >= kTeachRows) return {};
      Frame f{};
      f[1] = cmd;
      f[2] = q[2];
      for (int k = 0; k < kRowWords; ++k)
        f[static_cast<size_t>(3 + k)] = ram_[static_cast<size_t>(RowBase(q[2]) + k)];
      return data(f);
    }
    case kCmdLiveData:
      return data(liveFrame());
    case kCmdStoreEeprom: {
      const EepromImage before = eeprom_;
      eeprom_.params = ram_;
      // A changed baud rate becomes permanent only here; kCmdChangeBaud itself leaves the EEPROM
      // image alone.
      eeprom_.baudIndex = static_cast<uint16_t>(baudIndex_);
      if (!persist()) {
        eeprom_ = before;  // a store that did not reach the file did not happen
        return {};
      }
      return ack(q, 2);
    }
    case kCmdIdentify: {
      SensorAnswer a;
      a.kind = SensorAnswer::Kind::Text;
      a.text = config_.ident;
      return a;
    }
    case kCmdLoadEeprom:
      // Drops parameter and row writes that were not stored; the line speed in use stays as it is.
      ram_ = eeprom_.params;
      return ack(q, 2);
    case kCmdWriteFactors:
    case kCmdWriteOffsets: {
      // Saving writes eeprom_, not ram_, so parameter changes that are not yet stored do not slip
      // into the file along with these values.
      const EepromImage before = eeprom_;
      Triple& into = cmd == kCmdWriteFactors ? eeprom_.factors : eeprom_.offsets;
      into = {q[2], q[3], q[4]};
      if (!persist()) {
        eeprom_ = before;
        return {};
      }
      return ack(q, cmd == kCmdWriteFactors ? 5 : 2);
    }
    case kCmdReadCalib: {
      Frame f{};
      f[1] = cmd;
      for (size_t c = 0; c < 3; ++c) {
        f[2 + c] = eeprom_.factors[c];
        f[5 + c] = eeprom_.offsets[c];
      }
      return data(f);
    }
    case kCmdSelfCalib:
      return selfCalibrate();
    case kCmdMeasureOffsets:
      return measureOffsets();
    case kCmdTriggeredSending:
      // Gets no answer. The flag alone starts the sending: LinkSession looks at it after each
      // receive and runs its trigger timer accordingly.
      triggered_ = q[2] != 0;
      return {};
    case kCmdAnnounceTable:
      // Only checks the address and keeps no state, so the block writes below do not depend on it.
      if (q[2] != kTableBase) return {};
      return ack(q, 2);
    case kCmdWriteTableBlock: {
      const int address = q[2], count = q[3];
      // One address step is one table entry. The int arithmetic makes an address below kTableBase
      // negative, so it is refused instead of wrapping round to a large index.
      const int first = address - kTableBase;
      if (count < 1 || count > kMaxTableBlock || first < 0 || first + count > kCubeRootEntries)
        return {};
      const EepromImage before = eeprom_;
      for (int i = 0; i < count; ++i)
        eeprom_.cubeRoot[static_cast<size_t>(first + i)] = q[static_cast<size_t>(4 + i)];
      if (!persist()) {
        eeprom_ = before;
        return {};
      }
      // Covers the four header words and the entries: a block of 3 is acknowledged with 7 words.
      return ack(q, count + 4);
    }
    case kCmdChangeBaud: {
      if (q[2] > kMaxBaudIndex) return {};
      baudIndex_ = q[2];
      SensorAnswer a = ack(q, 3);
      a.newBaudIndex = q[2];
      return a;
    }
    default:
      return {};  // unknown codes are ignored, as the firmware does
  }
}

// Takes the parameters from RAM but the correction values from the EEPROM image, so unsaved
// parameter writes show at once.
Reading SimSensor::measureNow(const Rgb& reflectance, bool transmitterOn, double noise) {
  return Measure(reflectance, ram_, eeprom_.factors, eeprom_.offsets, eeprom_.cubeRoot, transmitterOn,
                 noise, rng_);
}

// Rebuilds a result from a colour number alone. The group is word 5 of its teach row and is filled
// in only when groups are switched on, the evaluation mode is not kCol5 and the number lies within
// the table.
TeachResult SimSensor::heldResult(uint16_t colour) const {
  TeachResult r;
  r.colourNo = colour;
  if (colour < kTeachRows && ram_[kWordColorGroups] == 1 && ram_[kWordEvalmode] != kCol5)
    r.group = ram_[static_cast<size_t>(RowBase(colour) + 5)];
  return r;
}

// Keeps state from one measurement to the next, so it has to be called once per live frame. While
// the trigger is on, the evaluation passes through and is counted by colour; when it goes off, the
// held result is fixed, and the trigger mode decides what is shown until the next trigger.
SimSensor::TriggerOutput SimSensor::applyTrigger(const TeachResult& eval, bool in0) {
  const uint16_t mode = ram_[kWordTrigger];
  // Continuous mode and codes above kTrigExt4 bypass the trigger. Clearing the flag keeps a later
  // change of mode from being taken for the end of a trigger.
  if (mode == kTrigCont || mode > kTrigExt4) {
    wasTriggered_ = false;
    return {eval, false};
  }
  // In self mode the evaluation is its own trigger: a colour number other than 0 counts as on.
  const bool triggered = mode == kTrigSelf ? eval.colourNo != 0 : in0;
  if (triggered) {
    if (!wasTriggered_) seen_.fill(0);
    wasTriggered_ = true;
    ++seen_[eval.colourNo & 0xFF];
    lastWhileTriggered_ = eval;
    return {eval, true};
  }
  if (wasTriggered_) {
    // Trigger just ended: fix what the outputs hold until the next one.
    wasTriggered_ = false;
    // The colour seen most often wins, and a tie goes to the lowest number, as max_element returns
    // the first maximum: four hits each for 3 and 5 hold 3.
    const auto most = static_cast<uint16_t>(std::max_element(seen_.begin(), seen_.end()) - seen_.begin());
    held_ = mode == kTrigExt1 ? lastWhileTriggered_ : heldResult(most);
  }
  switch (mode) {
    case kTrigExt2: return {TeachResult{}, false};   // fail condition between triggers
    case kTrigExt4: return {eval, false};            // transmitter off: the evaluation sees dark
    default: return {held_, false};
  }
}

Frame SimSensor::liveFrame() {
  const LineScene scene = sceneNow();
  const bool in0 = scene.in0;
  // Dark only in mode kTrigExt4 while the input is low; in the other modes the transmitter stays
  // on between triggers.
  const bool transmitterOn = !(ram_[kWordTrigger] == kTrigExt4 && !in0);
  const Reading m = measureNow(scene.reflectance, transmitterOn, config_.noise);
  const TriggerOutput out = applyTrigger(EvaluateTeachTable(ram_, m.a, m.b, m.c), in0);
  // The housing warms up from 30 to about 38 degrees C over the first quarter of an hour.
  const double minutes = clock_() / 60000.0;
  // After 10 minutes this is 30 + 8 * 0.632 = 35.06, sent as 35.
  const auto temperature = static_cast<uint16_t>(std::lround(30.0 + 8.0 * (1.0 - std::exp(-minutes / 10.0))));

  Frame f{};
  f[0] = kAnswerMark;
  f[1] = kCmdLiveData;
  for (size_t c = 0; c < 3; ++c) {
    f[2 + c] = m.cal[c];
    f[9 + c] = m.raw[c];
  }
  f[5] = m.a;
  f[6] = m.b;
  f[7] = m.c;
  f[8] = out.result.colourNo;
  f[12] = temperature;
  f[13] = out.result.group;
  f[14] = out.triggered ? 1 : 0;
  f[15] = static_cast<uint16_t>(out.result.deltaC);
  f[16] = scene.row >= 0 ? static_cast<uint16_t>(scene.row) : kNoColour;
  f[17] = ++frameCounter_;
  return f;
}

// The count runs on across bursts: with every 5th frame unmarked and bursts of 2, the first frame
// of the third trigger and the second of the fifth lack the mark.
std::vector<Frame> SimSensor::triggeredFrames() {
  std::vector<Frame> frames;
  for (int i = 0; i < std::max(1, config_.triggerBurst); ++i) {
    Frame f = liveFrame();
    ++triggeredCount_;
    if (config_.triggerUnmarkedEvery > 0 && triggeredCount_ % static_cast<uint32_t>(config_.triggerUnmarkedEvery) == 0)
      f[0] = 0x0000;
    frames.push_back(f);
  }
  return frames;
}

// Measures, corrects the transmitter power once if needed, and derives the factors from the last
// measurement. The scene is read once, so all samples see the same target even if the line moves
// on.
SensorAnswer SimSensor::selfCalibrate() {
  // The operator holds a white target under the sensor; whatever is there is taken as white.
  const Rgb inView = sceneNow().reflectance;
  auto averageRaw = [this, &inView] {
    std::array<uint32_t, 3> sum{};
    for (int i = 0; i < kCalibrationSamples; ++i) {
      const Reading m = measureNow(inView, true, config_.noise);
      for (size_t c = 0; c < 3; ++c) sum[c] += m.raw[c];
    }
    Triple avg{};
    for (size_t c = 0; c < 3; ++c) avg[c] = static_cast<uint16_t>(sum[c] / kCalibrationSamples);
    return avg;
  };
  Triple raw = averageRaw();
  if (ram_[kWordPmode] != kPmodeDyn) {
    const uint16_t peak = *std::max_element(raw.begin(), raw.end());
    // A peak of 0 is left out, as the line below divides by it.
    if (peak > 0 && (peak < kSelfCalLow || peak > kSelfCalHigh)) {
      // Assumes the signal grows in proportion to the power: power 300 with a peak of 1000 becomes
      // 300 * 3000 / 1000 = 900.
      const long power = std::lround(ram_[kWordPower] * kSelfCalAim / peak);
      ram_[kWordPower] = static_cast<uint16_t>(std::clamp(power, 1L, 1000L));
      // Measured again, because the factors have to match the new power.
      raw = averageRaw();
    }
  }
  // Set value: the mean of the three raw channels, so the correction keeps the brightness.
  const uint32_t mean = (uint32_t{raw[0]} + raw[1] + raw[2]) / 3u;
  const EepromImage before = eeprom_;
  for (size_t c = 0; c < 3; ++c) {
    // Raw values 2000, 2500 and 3000 have the mean 2500 and give 1280, 1024 and 853. The lower
    // bound of 1 avoids a division by zero, and the clamp keeps the result of a nearly dark
    // channel within 16 bits.
    const uint32_t cf = mean * 1024u / std::max<uint32_t>(1u, raw[c]);
    eeprom_.factors[c] = static_cast<uint16_t>(std::clamp<uint32_t>(cf, 1u, 65535u));
  }
  if (!persist()) {
    eeprom_ = before;
    return {};
  }
  Frame f{};
  f[1] = kCmdSelfCalib;
  for (size_t c = 0; c < 3; ++c) {
    f[2 + c] = eeprom_.factors[c];
    f[8 + c] = raw[c];
  }
  f[5] = ram_[kWordIntegral];
  f[6] = ram_[kWordPower];
  f[7] = ram_[kWordGain];
  return data(f);
}

// Only reports the dark level and stores nothing; the values take effect once they are sent back
// with kCmdWriteOffsets.
SensorAnswer SimSensor::measureOffsets() {
  // Receiver covered and LED off: only the dark level and its noise remain. The stored offsets
  // are not applied here, since they are what is being measured.
  ParamImage dark = ram_;
  // Changed in a copy, so the LED mode in use stays as it was.
  dark[kWordLedMode] = kLedModeOff;
  std::array<uint32_t, 3> sum{};
  for (int i = 0; i < kCalibrationSamples; ++i) {
    const Reading m = Measure(Targets()[0].reflectance, dark, {1024, 1024, 1024}, {0, 0, 0},
                              eeprom_.cubeRoot, false, config_.noise, rng_);
    for (size_t c = 0; c < 3; ++c) sum[c] += m.raw[c];
  }
  Frame f{};
  f[1] = kCmdMeasureOffsets;
  // Half the divisor is added to round to the nearest count: a sum of 104 over 16 samples is 6.5
  // and gives 7, where plain division would give 6.
  for (size_t c = 0; c < 3; ++c)
    f[2 + c] = static_cast<uint16_t>((sum[c] + kCalibrationSamples / 2) / kCalibrationSamples);
  return data(f);
}

}  // namespace tavolux::sim
