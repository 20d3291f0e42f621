#pragma once
// Arithmetic of the two teach assistants that needs no panel: means and spread of the captured
// frames, the tolerance choices of the mean-value teach, and the recorded trace with its
// cursor search.
#include <array>
#include <cstdint>
#include <memory>

namespace tavolux {

constexpr int kCaptureRows = 100;
constexpr int kCaptureColumns = 6;  // R, G, B, X, Y, INT (or s, i, M)
using CapturedFrame = std::array<uint16_t, kCaptureColumns>;
using CaptureMeans = std::array<uint16_t, kCaptureColumns>;

// Column means over the first n frames, each truncated towards zero. n > 0.
CaptureMeans MeansOf(const CapturedFrame* frames, int n);

struct Spread {
  uint16_t maxDist = 0;  // largest distance of a frame from the mean colour
  uint16_t maxDInt = 0;  // largest |INT - mean INT|
};
// In the two-tolerance CALCMODEs (0, 1) the distance is in the colour plane; in the others it
// takes the intensity in as a third axis. Each distance is truncated to a whole number.
Spread SpreadOf(const CapturedFrame* frames, int n, const CaptureMeans& means, uint16_t calcmode);

// The tolerance to teach for a ring choice: 0 the typed value, 1 the largest deviation, 2 both
// added (modulo 65536), 3 (and anything else) the value the row holds now.
uint16_t ChosenTolerance(int choice, uint16_t typed, uint16_t maxDelta, uint16_t current);

// MIN DIST compares against the nearest row whatever the tolerance, so it always gets this one.
constexpr uint16_t kMinDistTolerance = 40;

// The cells of a teach-table row that the mean-value teach writes, from Value1 on: 5 in the
// two-tolerance modes, 4 in the others (whose Value5 stays as it was). `row` holds the row's
// cells as they are now, for the NO CHANGE choices.
struct MeanTeachInput {
  uint16_t calcmode = 0, evalmode = 0;
  uint16_t meanX = 0, meanY = 0, meanInt = 0;
  uint16_t maxDist = 0, maxDInt = 0;
  int ctoChoice = 0, itoChoice = 0;
  uint16_t typedCto = 0, typedIto = 0;
};
int MeanTeachCells(const MeanTeachInput& in, std::array<uint16_t, 5>& row);

// The recorded-value teach's trace: 60000 points of X, Y, INT (or s, i, M), allocated once for
// the life of the program. A reset only sets the count to 0; the old points stay until
// overwritten.
class RecordedTrace {
 public:
  static constexpr int kCapacity = 60000;
  struct Point {
    double v[3];  // X, Y, INT
  };

  RecordedTrace() : points_(new Point[kCapacity]()) {}

  // Stores the point as number count and counts it; false (nothing stored) when full.
  bool Append(int count, double x, double y, double intensity);
  const Point& At(int k) const { return points_[static_cast<size_t>(k)]; }

  // The first of points 0 .. count-1 whose pair in graph 0 (X, Y), 1 (X, INT) or 2 (Y, INT)
  // equals (a, b) exactly; 0 when none does.
  int Find(int count, int graph, double a, double b) const;

 private:
  std::unique_ptr<Point[]> points_;
};

}  // namespace tavolux
