/*
 * Fills the teach grid with a small fixed set of colours and produces live values that move
 * between those same colours, so the views can be fed without a sensor. Both functions draw on one
 * colour table, which is why the frames land on the taught rows. The table is taught through the
 * panel controls and then read back and drawn, while a frame goes straight into the context and
 * its displays.
 */
#include "tools/demo_line.h"

#include <algorithm>
#include <iterator>

#include "gui/parameter_panels.h"
#include "gui/parameter_rules.h"
#include "gui/teach_graphs.h"
#include "core/model/teach_table.h"
#include "ui/ui.h"

namespace tavolux::demo {

namespace {

// (X, Y, INT) and the row colour shown in the graphs.
struct DemoColour {
  int x, y, intensity;
  uint32_t rgb;
};
const DemoColour kColours[] = {
    {1365, 1365, 3500, 0x808080}, {2600, 900, 1800, 0xE02020}, {1000, 2200, 2000, 0x20A020},
    {900, 800, 1200, 0x2040E0},   {2000, 1800, 3000, 0xD0C000}, {2400, 1200, 2500, 0xFF8000},
};
constexpr int kColourCount = static_cast<int>(std::size(kColours));

}  // namespace

void TeachDemoTable(Application& app, uint16_t calcmode) {
  AppContext& ctx = app.context();
  ui::Ui& u = ctx.ui;
  u.SetCtrlVal(ctx.p.PARAP1, "Calcmode", calcmode);
  const bool sphere = IsThreeDimensional(calcmode);
  for (int r = 0; r < kTeachRowCount; ++r) {
    int cells[5] = {1, 1, 1, 1, 1};
    if (r < kColourCount) {
      const DemoColour& c = kColours[r];
      if (sphere) {
        // Three dimensions: intensity third, then one tolerance and the spare. The other branch
        // puts a tolerance on each side of the intensity.
        const int v[5] = {c.x, c.y, c.intensity, 110, 1};
        std::copy(v, v + 5, cells);
      } else {
        const int v[5] = {c.x, c.y, 90, c.intensity, 160};
        std::copy(v, v + 5, cells);
      }
      ctx.RowColors[static_cast<size_t>(r)] = c.rgb;
    }
    for (int col = 0; col < 5; ++col) u.SetTableCellVal(ctx.p.TTP, "GridCtt", col + 1, r + 1, cells[col]);
  }
  u.SetCtrlVal(ctx.p.TTP, "EditNo", 4);
  // The labels and rules follow the mode set above, and the panels are read before the graphs are
  // drawn from them.
  app.rules().ApplyCalcModeLabels();
  app.rules().ApplyEvalModeRule();
  app.params().ReadParameterPanels();
  app.teachGraphs().DrawTeachGraphs();
}

// i must not be negative, since it selects the table entry.
void DemoFrame(AppContext& ctx, int i, std::mt19937& rng) {
  std::normal_distribution<double> noise(0.0, 12.0);
  const int step = i / 30;
  // k rises by a sixth per frame and stays at 1 from the sixth on. Frame 33 is step 1 with k =
  // 0.5, halfway from the second colour to the third: X is 1800 before noise.
  const double k = std::min(1.0, (i % 30) / 6.0);
  const DemoColour& from = kColours[step % kColourCount];
  const DemoColour& to = kColours[(step + 1) % kColourCount];
  const double x = from.x + (to.x - from.x) * k + noise(rng);
  const double y = from.y + (to.y - from.y) * k + noise(rng);
  const double in = from.intensity + (to.intensity - from.intensity) * k + noise(rng) * 2;
  // Limits before converting, because a double outside the range of uint16_t has no defined
  // result.
  auto clamp = [](double v) { return static_cast<uint16_t>(std::clamp(v, 0.0, 4095.0)); };
  MeasurementFrame& f = ctx.frame;
  f.X = clamp(x);
  f.Y = clamp(y);
  f.Int = clamp(in);
  // The channels are the colour shares scaled by intensity. The grey entry gives 1365 * 3500 /
  // 2048 = 2332 in all three, as 4095 - 1365 - 1365 is 1365 again.
  f.Red = clamp(x * in / 2048);
  f.Green = clamp(y * in / 2048);
  f.Blue = clamp((4095 - x - y) * in / 2048);
  ui::Ui& u = ctx.ui;
  const int data = ctx.p.DATAP;
  u.SetCtrlVal(data, "DispRED", f.Red);
  u.SetCtrlVal(data, "DispGREEN", f.Green);
  u.SetCtrlVal(data, "DispBLUE", f.Blue);
  u.SetCtrlVal(data, "DispX", f.X);
  u.SetCtrlVal(data, "DispY", f.Y);
  u.SetCtrlVal(data, "DispINT", f.Int);
}

}  // namespace tavolux::demo
