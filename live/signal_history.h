#pragma once
// Signal history, strip charts and the signal-source selector of the live-data panel.
// Placeholder: GET and file load already ask for the displays of the current source; the
// history itself comes with the signal-history work.
namespace tavolux {

struct AppContext;

class SignalHistory {
 public:
  explicit SignalHistory(AppContext& ctx) : ctx_(ctx) {}

  void ApplySignalSource() {}
  void UpdateSignalHistory() {}
  void PlotSignalGraphs() {}

 private:
  [[maybe_unused]] AppContext& ctx_;
};

}  // namespace tavolux
