#pragma once
// The colour-space graphs of the live-data and three-sides panels. Placeholder: the teach table
// and the parameter rules already call these at the right moments; the drawing comes with the
// colour-space graph work.
namespace tavolux {

struct AppContext;

class TeachGraphs {
 public:
  explicit TeachGraphs(AppContext& ctx) : ctx_(ctx) {}

  void SetupGraphsForCalcMode() {}
  void DrawTeachGraphs() {}
  void DrawIntensityBand() {}
  void ApplyFromAll() {}

 private:
  [[maybe_unused]] AppContext& ctx_;
};

}  // namespace tavolux
