#pragma once
// The arithmetic of the signal views, without widgets: the two 100-sample histories, the
// intensity band of the selected teach row, and the automatic zoom of the teach graphs around
// the taught colours and the live value.
#include <array>
#include <cstdint>

#include "core/model/parameter_block.h"

namespace tavolux {

// The last 100 samples as interleaved triples, oldest first; the newest is at 297..299.
class HistoryBuffer {
 public:
  static constexpr int kSamples = 100;
  static constexpr int kSize = 3 * kSamples;

  // Drops the oldest triple and appends (a, b, c). Fixed work, no allocation.
  void Push(double a, double b, double c);
  const double* data() const { return v_.data(); }
  double operator[](int i) const { return v_[static_cast<std::size_t>(i)]; }

 private:
  std::array<double, kSize> v_{};
};

// Upper and lower trace of the intensity band in the strip chart: centre +/- tolerance, held
// to the 0..4095 the displays show.
struct BandLimits {
  int upper, lower;
};
BandLimits StripBandLimits(int centre, int tolerance);

// An axis range in graph units; min may exceed max until Ordered().
struct AxisRange {
  int min = 10000, max = 0;
  void Widen(int lo, int hi);
  AxisRange Ordered() const;
};

// Span and middle of an axis that has to show [min, max] and the live value v.
struct AxisSpan {
  int span, mid;
};
AxisSpan SpanAround(const AxisRange& r, int v);

// Manual limits of two axes of one graph: the same width on both, so circles stay round.
struct AxisWindow {
  double aMin, aMax, bMin, bMax;
};
AxisWindow SquareWindow(const AxisSpan& a, const AxisSpan& b);

// Ranges of the taught colours for the zoomed X/Y graph: rows whose X and Y are both 10 or less
// are unused and left out; each other row adds its coordinates +/- tolerance (Value3 in the
// circle modes, Value4 in the sphere modes).
struct TeachRanges {
  AxisRange x, y, z;  // z: the intensity (sphere modes only)
};
TeachRanges TaughtRanges(const TeachTable& table, uint16_t calcmode);

// y range of the three-sides strip chart: the history's extremes with 15 counts of margin.
struct StripRange {
  int lo, hi;
};
StripRange StripRangeOf(const HistoryBuffer& history);

}  // namespace tavolux
