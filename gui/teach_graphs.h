#pragma once
// The colour-space graphs: tolerance circles of the taught colours, the edge line of the X/Y
// plane and the intensity band of the selected row on the live-data panel and the three-sides
// window, and the axes, labels and colours that follow CALCMODE. The moving parts (cursors,
// zoom) are drawn per frame by the signal history.
#include <QString>
#include <cstdint>

#include "ui/ui.h"

namespace tavolux {

struct AppContext;
class ParameterPanels;

class TeachGraphs {
 public:
  TeachGraphs(AppContext& ctx, ParameterPanels& params) : ctx_(ctx), params_(params) {}
  void RegisterCallbacks(ui::CallbackRegistry& reg);

  void SetupGraphsForCalcMode();
  void DrawTeachGraphs();
  void DrawIntensityBand();
  void ApplyFromAll();

 private:
  uint16_t CalcMode() const;
  // A circle of each teach row around (x, y), drawn with a double-width outline so it stands
  // out against the cursor and the grid.
  void DrawTripleCircles(int panel, const QString& graph);

  AppContext& ctx_;
  ParameterPanels& params_;
};

}  // namespace tavolux
