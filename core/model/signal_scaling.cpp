/*
 * Turns taught colours and sample histories into limits for the graphs. TaughtRanges grows one
 * range per axis over the rows in use; SpanAround stretches such a range to a live value, and
 * SquareWindow gives two spans a common width.
 */
#include "core/model/signal_scaling.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/model/teach_table.h"

namespace tavolux {

void HistoryBuffer::Push(double a, double b, double c) {
  // Source and target overlap, which memmove allows and memcpy does not.
  std::memmove(v_.data(), v_.data() + 3, (kSize - 3) * sizeof(double));
  v_[kSize - 3] = a;
  v_[kSize - 2] = b;
  v_[kSize - 1] = c;
}

BandLimits StripBandLimits(int centre, int tolerance) {
  // Worked out in full int: the cells go up to 65535, and a sum that wrapped to a negative
  // 16-bit value would draw the upper trace below zero.
  return {std::min(centre + tolerance, 4095), std::max(centre - tolerance, 0)};
}

void AxisRange::Widen(int lo, int hi) {
  min = std::min({min, lo, hi});
  max = std::max({max, lo, hi});
}

AxisRange AxisRange::Ordered() const {
  // With no row at all the start values cross over: 0 .. 10000.
  return max < min ? AxisRange{max, min} : *this;
}

// Expects an ordered range. For 100..300 a live value of 400 gives span 300 and middle 250; 50
// gives span 250 and middle 175.
AxisSpan SpanAround(const AxisRange& r, int v) {
  if (v > r.max) {
    const int span = v - r.min;
    return {span, r.min + span / 2};
  }
  if (v < r.min) {
    const int span = r.max - v;
    return {span, v + span / 2};
  }
  const int span = r.max - r.min;
  return {span, r.min + span / 2};
}

AxisWindow SquareWindow(const AxisSpan& a, const AxisSpan& b) {
  // The wider axis sets both: spans 300 and 200 give half 150, so a middle of 250 shows 75..425.
  const int half = std::max(a.span, b.span) / 2;
  return {static_cast<double>(a.mid - half - 25), static_cast<double>(a.mid + half + 25),
          static_cast<double>(b.mid - half - 25), static_cast<double>(b.mid + half + 25)};
}

TeachRanges TaughtRanges(const TeachTable& table, uint16_t calcmode) {
  const bool sphere = IsThreeDimensional(calcmode);
  TeachRanges r;
  for (const TeachRow& row : table.rows) {
    const int x = row.v[0], y = row.v[1];
    if (x <= 10 && y <= 10) continue;
    const int tol = row.v[static_cast<std::size_t>(RadiusIndex(calcmode))];
    r.x.Widen(x - tol, x + tol);
    r.y.Widen(y - tol, y + tol);
    if (sphere) r.z.Widen(row.v[2] - tol, row.v[2] + tol);
  }
  r.x = r.x.Ordered();
  r.y = r.y.Ordered();
  // Outside the sphere modes z was never widened and comes out as 0..10000.
  r.z = r.z.Ordered();
  return r;
}

// Samples from 120.7 to 300.2 give 105..315. The buffer starts zeroed, so lo stays 0 until 100
// triples have been pushed.
StripRange StripRangeOf(const HistoryBuffer& history) {
  double lo = 4096, hi = 0;
  for (int i = 0; i < HistoryBuffer::kSize; ++i) {
    const double v = history[i];
    if (v < lo) lo = std::trunc(v);
    if (v > hi) hi = std::trunc(v);
  }
  return {std::max(static_cast<int>(lo) - 15, 0), static_cast<int>(hi) + 15};
}

}  // namespace tavolux
