/*
 * Derives white-light correction factors from raw sensor readings, and builds a cube-root table
 * that does not depend on them. Frames are added to RawSums one by one, Averages divides the sums,
 * and CheckFactors turns the result into factors or a reason for refusal, which FactorCheckMessage
 * words for the operator.
 */
#include "core/model/calibration_math.h"

#include <algorithm>
#include <cmath>

namespace tavolux {

uint16_t RawDeltaOf(uint16_t red, uint16_t green, uint16_t blue) {
  return static_cast<uint16_t>(std::max({red, green, blue}) - std::min({red, green, blue}));
}

void RawSums::Add(uint16_t red, uint16_t green, uint16_t blue) {
  raw_[0] += red;
  raw_[1] += green;
  raw_[2] += blue;
  // The spread is summed per frame, so channel swings that cancel out in the averages still count:
  // (100, 110, 100) and (110, 100, 100) average to a delta of 10, though the averaged channels
  // differ by only 5.
  delta_ += RawDeltaOf(red, green, blue);
  ++frames_;
}

RawAverages RawSums::Averages() const {
  RawAverages a;
  a.frames = frames_;
  // Avoids a division by zero; the zero frame count makes CheckFactors report NoFrames.
  if (frames_ == 0) return a;
  const auto n = static_cast<uint32_t>(frames_);
  for (size_t c = 0; c < 3; ++c) a.raw[c] = static_cast<uint16_t>(raw_[c] / n);
  a.delta = static_cast<uint16_t>(delta_ / n);
  return a;
}

FactorResult CheckFactors(uint16_t setValue, uint16_t maxDelta, const RawAverages& averages) {
  FactorResult r;
  if (averages.frames <= 0) return r;  // nothing measured: no factor can be computed
  if (averages.delta > maxDelta) {
    r.check = FactorCheck::DeltaTooHigh;
    return r;
  }
  for (size_t c = 0; c < 3; ++c) {
    const uint32_t raw = std::max<uint32_t>(1u, averages.raw[c]);
    // Even 65535 * 1024 fits in 32 bits. A set value of 3000 and an average of 2500 give 1228,
    // which passes.
    const uint32_t cf = static_cast<uint32_t>(setValue) * kFactorOne / raw;
    r.factors[c] = static_cast<uint16_t>(std::min<uint32_t>(cf, 0xFFFFu));
    // Tests the unclamped quotient. The first channel out of range ends the loop, so later factors
    // stay 0.
    if (cf < kFactorMin || cf > kFactorMax) {
      r.check = FactorCheck::OutOfRange;
      return r;
    }
  }
  r.check = FactorCheck::Passed;
  return r;
}

QString FactorCheckMessage(FactorCheck check) {
  switch (check) {
    case FactorCheck::DeltaTooHigh:
      return QStringLiteral(
          " The maximum delta of the raw data values RED,GREEN and BLUE is to high. \n Calibration is not "
          "possible. \n Verify, that the sensor shines on a WHITE target! \n Increase MAXIMUM DELTA OF RAW "
          "DATAS! ");
    case FactorCheck::OutOfRange:
      return QStringLiteral(
          " One of the calibration factor is out of range. \n Calibration is not possible. \n Verify, that "
          "the senor shines on a WHITE target! \n Choose a proper POWER value. ");
    case FactorCheck::NoFrames:
      return QStringLiteral(
          " No raw data arrived from the sensor. \n Calibration is not possible. \n Check the connection "
          "to the sensor! ");
    case FactorCheck::Passed:
      break;
  }
  return QString();
}

uint16_t CubeRootEntry(int i) {
  const double e = 1.0 / 3.0;
  // Entry 4 takes the root of 64 and truncates to 3999.
  return static_cast<uint16_t>(1000.0 * std::pow(16.0 * i, e));
}

CubeRootTable BuildCubeRootTable() {
  CubeRootTable t{};
  for (int i = 0; i < kCubeRootEntries; ++i) t[static_cast<size_t>(i)] = CubeRootEntry(i);
  return t;
}

}  // namespace tavolux
