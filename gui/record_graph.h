#pragma once
// The signal-graph panel GRAPHP: every recorded frame drawn as the next point of seven growing
// lines (red, green, blue, X, Y, INT, temperature), one of them visible at a time.
#include <array>
#include <cstdint>

#include "ui/ui.h"

namespace tavolux {

struct AppContext;
class Shell;

class RecordGraph {
 public:
  static constexpr int kSignals = 7;
  // Points kept per line: the x axis counts modulo 65536, so one full sweep of it.
  static constexpr int kMaxPoints = 65536;

  RecordGraph(AppContext& ctx, Shell& shell) : ctx_(ctx), shell_(shell) {}
  void RegisterCallbacks(ui::CallbackRegistry& reg);

  void ClearRecordGraph();
  // The current live values as the next point of every line.
  void AppendRecordGraph();
  // Shows the graph that SIGNAL names (any other value: red).
  void SelectRecordGraph();

  uint16_t RecordGraphIndex() const { return index_; }
  static const char* GraphName(int signal);

 private:
  std::array<uint16_t, kSignals> CurrentValues() const;
  // What a graph saves as CSV: one row per recorded frame, its x and the signal.
  ui::GraphTable RecordedPoints(int signal) const;

  AppContext& ctx_;
  Shell& shell_;
  uint16_t index_ = 0;
  // Per signal the last segment drawn: its two x and two y values.
  std::array<std::array<uint16_t, 2>, kSignals> xs_{}, ys_{};
  // The line of each graph; 0 after a clear, until its first point.
  std::array<int, kSignals> plots_{};
};

}  // namespace tavolux
