/*
 * Reduces captured sensor frames to teach-table values, and keeps a trace of points that can be
 * searched by coordinates. The means come first, since SpreadOf measures each frame against them;
 * MeanTeachCells then takes means and spread as inputs and applies the tolerance choices. The
 * trace is independent of this and holds no count of its own, so the caller passes the count both
 * to store and to search.
 */
#include "core/model/assistant_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/model/teach_table.h"

namespace tavolux {

CaptureMeans MeansOf(const CapturedFrame* frames, int n) {
  CaptureMeans means{};
  for (int c = 0; c < kCaptureColumns; ++c) {
    int32_t sum = 0;  // 100 frames of at most 65535 fit easily
    for (int r = 0; r < n; ++r) sum += frames[r][static_cast<size_t>(c)];
    means[static_cast<size_t>(c)] = static_cast<uint16_t>(sum / n);
  }
  return means;
}

Spread SpreadOf(const CapturedFrame* frames, int n, const CaptureMeans& means, uint16_t calcmode) {
  Spread s;
  for (int r = 0; r < n; ++r) {
    const int32_t dX = frames[r][3] - means[3];
    const int32_t dY = frames[r][4] - means[4];
    const int32_t dI = std::abs(frames[r][5] - means[5]);
    if (dI > s.maxDInt) s.maxDInt = static_cast<uint16_t>(dI);
    // The cast comes before the product because a deviation near 65535 squared overflows 32 bits.
    // Deviations of 3 and 4 give 5; an intensity deviation of 12 as third axis makes it 13.
    double sq = static_cast<double>(dX) * dX + static_cast<double>(dY) * dY;
    if (IsThreeDimensional(calcmode)) sq += static_cast<double>(dI) * dI;
    const double d = std::trunc(std::sqrt(sq));
    // A distance between two 16-bit points can pass 65535 only across the third axis.
    const uint16_t dist = static_cast<uint16_t>(std::min(d, 65535.0));
    if (dist > s.maxDist) s.maxDist = dist;
  }
  return s;
}

uint16_t ChosenTolerance(int choice, uint16_t typed, uint16_t maxDelta, uint16_t current) {
  switch (choice) {
    case 0: return typed;
    case 1: return maxDelta;
    // The cast wraps the sum: 65530 + 10 becomes 4.
    case 2: return static_cast<uint16_t>(typed + maxDelta);
    default: return current;
  }
}

int MeanTeachCells(const MeanTeachInput& in, std::array<uint16_t, 5>& row) {
  const bool one = IsThreeDimensional(in.calcmode);
  const bool minDist = in.evalmode == kEvalMinDist;
  // The current tolerance must be read before the cells below are overwritten; its column depends
  // on the mode.
  uint16_t t = ChosenTolerance(in.ctoChoice, in.typedCto, in.maxDist, row[one ? 3 : 2]);
  if (minDist) t = kMinDistTolerance;
  row[0] = in.meanX;
  row[1] = in.meanY;
  if (one) {
    row[2] = in.meanInt;
    row[3] = t;
    return 4;
  }
  row[2] = t;
  row[3] = in.meanInt;
  row[4] = ChosenTolerance(in.itoChoice, in.typedIto, in.maxDInt, row[4]);
  return 5;
}

bool RecordedTrace::Append(int count, double x, double y, double intensity) {
  if (count < 0 || count >= kCapacity) return false;
  points_[static_cast<size_t>(count)] = {{x, y, intensity}};
  return true;
}

int RecordedTrace::Find(int count, int graph, double a, double b) const {
  static constexpr int kAxes[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  if (graph < 0 || graph > 2) return 0;
  const int ia = kAxes[graph][0], ib = kAxes[graph][1];
  count = std::min(count, kCapacity);
  for (int k = 0; k < count; ++k) {
    const Point& p = points_[static_cast<size_t>(k)];
    // On duplicates the earliest point wins.
    if (p.v[ia] == a && p.v[ib] == b) return k;
  }
  return 0;
}

}  // namespace tavolux
