#pragma once
// Signal history, strip charts and the signal-source selector of the live-data panel, and the
// per-frame rescaling of the three-sides view.
#include <cstdint>

#include "core/model/signal_scaling.h"
#include "ui/ui.h"

namespace tavolux {

struct AppContext;

class SignalHistory {
 public:
  explicit SignalHistory(AppContext& ctx) : ctx_(ctx) {}
  void RegisterCallbacks(ui::CallbackRegistry& reg);

  // Commit of SOURCE, start-up, GET and file load: which displays and graphs DATAP shows.
  void ApplySignalSource();
  // Once per complete frame, at the end of the live-display update.
  void UpdateSignalHistory();
  // Right after the live-display update: the selected view, and the three-sides view in the
  // sphere modes.
  void PlotSignalGraphs();
  void ScaleTeachGraph();
  void UpdateThreeSidesView();
  // Opens the three-sides window, the first time clear of the live graphs (beside the main
  // window where the screen has room).
  void DisplayThreeSidesView();

  const HistoryBuffer& RgbHistory() const { return rgb_; }
  const HistoryBuffer& IntensityHistory() const { return intensity_; }
  uint16_t SourceSelection() const { return source_; }

 private:
  void PlotHistory(int panel, const QString& chart, const HistoryBuffer& history);

  AppContext& ctx_;
  HistoryBuffer rgb_;        // Red, Green, Blue per sample
  HistoryBuffer intensity_;  // INT, upper band limit, lower band limit per sample
  uint16_t source_ = 0;
};

}  // namespace tavolux
