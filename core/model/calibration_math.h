#pragma once
// The arithmetic of the white-light correction, free of panels: the spread of the raw channels,
// the averages of a measurement, the factor checks and the sensor's cube-root table.
#include <QString>
#include <array>
#include <cstdint>

namespace tavolux {

using ChannelTriple = std::array<uint16_t, 3>;  // red, green, blue

constexpr uint16_t kFactorOne = 1024;  // a factor of 1024 leaves a channel as it is
constexpr uint16_t kFactorMin = 750;
constexpr uint16_t kFactorMax = 1300;
constexpr int kCubeRootEntries = 256;
using CubeRootTable = std::array<uint16_t, kCubeRootEntries>;

// Largest minus smallest of the three raw values.
uint16_t RawDeltaOf(uint16_t red, uint16_t green, uint16_t blue);

struct RawAverages {
  ChannelTriple raw{};
  uint16_t delta = 0;
  int frames = 0;  // frames the averages are taken over; 0 when none arrived
};

// Sums of the frames that arrived during a measurement. A frame that timed out adds nothing and
// is not counted, so a few time-outs do not drag the averages down.
class RawSums {
 public:
  void Add(uint16_t red, uint16_t green, uint16_t blue);
  RawAverages Averages() const;  // integer division by the frames that arrived
  int Frames() const { return frames_; }

 private:
  std::array<uint32_t, 3> raw_{};
  uint32_t delta_ = 0;
  int frames_ = 0;
};

enum class FactorCheck { Passed, NoFrames, DeltaTooHigh, OutOfRange };

struct FactorResult {
  FactorCheck check = FactorCheck::NoFrames;
  ChannelTriple factors{};  // valid when Passed; on OutOfRange, the factors as computed
};

// The three factors that bring each average to the set value, with the checks the sensor
// needs: the raw channels of a white target close enough together, every factor within
// 750..1300. An average delta equal to the maximum passes; averages below 1 count as 1.
FactorResult CheckFactors(uint16_t setValue, uint16_t maxDelta, const RawAverages& averages);

// The operator's message for a failed check (title "ATTENTION!"); empty for Passed.
QString FactorCheckMessage(FactorCheck check);

// Entry i = integer part of 1000 * (16 i)^(1/3), with 1/3 and the product in double precision
// as the sensor's firmware expects them (perfect cubes come out one below the exact value).
uint16_t CubeRootEntry(int i);
CubeRootTable BuildCubeRootTable();

}  // namespace tavolux
