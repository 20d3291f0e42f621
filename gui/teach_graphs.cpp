/*
 * Draws the still background of the colour-space graphs: edge line, tolerance circles and
 * intensity band. SetupGraphsForCalcMode picks labels, colours and axis ranges by Calcmode and
 * clears the old plots without drawing new ones, so DrawTeachGraphs has to follow before the
 * circles are back. The circles come from the teach rows in the working copy, while the band is
 * read straight from the grid. A caller that wants both to agree therefore runs
 * ReadParameterPanels first, as ApplyFromAll does.
 */
#include "gui/teach_graphs.h"

#include <cmath>
#include <vector>

#include "gui/context.h"
#include "gui/graph_names.h"
#include "gui/parameter_panels.h"
#include "core/model/teach_table.h"

namespace tavolux {

namespace {

using namespace graphs;

constexpr uint32_t kEdgeLineColor = 0xA0A0A0;
constexpr uint32_t kBandColor = 0x408080;
// Lies outside the 24-bit colour values used here, so it cannot be mistaken for a real fill.
constexpr uint32_t kNoFill = 0xFFFFFFFFu;

// Labels and colours of the coordinate displays, and the full-range axes, per kind of mode.
struct ModeLook {
  const char* x;
  const char* y;
  const char* intensity;
  uint32_t xLabelBg, xValueBg, yLabelBg, yValueBg;
  // Upper ends of the axes; the lower end is 0 throughout.
  double planeX, planeY, intensityMax;
};
constexpr ModeLook kXyLook = {"X", "Y", "INT", 0xE0E0E0, 0xFF0000, 0xE0E0E0, 0x00FF00, 4096, 4096, 4096};
constexpr ModeLook kSiLook = {"s", "i", "M", 0x00FF00, 0xFF0000, 0x80FFFF, 0xFFFF00, 10000, 4000, 1200};

// A mode other than these two, even an unknown one, gets the s/i/M look and no edge line.
bool IsXyMode(uint16_t calcmode) { return calcmode == kCalcXyInt || calcmode == kCalcXyInt3; }

}  // namespace

void TeachGraphs::RegisterCallbacks(ui::CallbackRegistry& reg) {
  reg.Add("CBF_P3SIDESVIEW", [this](int panel, const QString&, ui::Event e) {
    if (e == ui::Event::Close) ctx_.ui.HidePanel(panel);
  });
  // The window's own way out where no window manager gives it a title bar to close it by.
  reg.Add("CBF_Button3SidesClose", [this](int panel, const QString&, ui::Event e) {
    // Fires Close rather than hiding the panel itself, so both ways out run through the one
    // handler above.
    if (e == ui::Event::Commit) ctx_.ui.FirePanel(panel, ui::Event::Close);
  });
  // The graphs only show their help on right-click, which the layer does.
  reg.AddHelpOnly("CBF_Graph3SidesView");
  for (const char* name : {"CBF_GraphXYTeach", "CBF_GraphIntTeach"}) reg.AddHelpOnly(name);
}

// Read from the control and not from the working copy, so the graphs follow a mode that has been
// chosen but not yet read in.
uint16_t TeachGraphs::CalcMode() const {
  return static_cast<uint16_t>(ctx_.ui.GetCtrlInt(ctx_.p.PARAP1, QStringLiteral("Calcmode")));
}

void TeachGraphs::SetupGraphsForCalcMode() {
  ui::Ui& u = ctx_.ui;
  const int data = ctx_.p.DATAP;
  const ModeLook& look = IsXyMode(CalcMode()) ? kXyLook : kSiLook;

  u.SetCtrlAttribute(data, "DispX", ui::Attr::Label, look.x);
  u.SetCtrlAttribute(data, "DispY", ui::Attr::Label, look.y);
  u.SetCtrlAttribute(data, "DispINT", ui::Attr::Label, look.intensity);
  u.SetCtrlAttribute(data, "DispX", ui::Attr::LabelBgColor, look.xLabelBg);
  u.SetCtrlAttribute(data, "DispX", ui::Attr::TextBgColor, look.xValueBg);
  u.SetCtrlAttribute(data, "DispY", ui::Attr::LabelBgColor, look.yLabelBg);
  u.SetCtrlAttribute(data, "DispY", ui::Attr::TextBgColor, look.yValueBg);

  // Index -1 takes all plots of a graph. Circles and bands drawn for the old mode would be
  // meaningless on the new axes.
  for (const QString& g : {kXYCursor, kXYTeach, kIntTeach}) u.DeleteGraphPlot(data, g, -1);
  for (const QString& g : {kSidesXY, kSidesXInt, kSidesYInt}) u.DeleteGraphPlot(ctx_.p.P3SIDESVIEW, g, -1);

  // Intensity is the Y axis of the strip but the X axis of the teach graph, where the band is
  // drawn upright.
  u.SetAxisScalingMode(data, kXYCursor, ui::Axis::X, false, 0, look.planeX);
  u.SetAxisScalingMode(data, kXYCursor, ui::Axis::Y, false, 0, look.planeY);
  u.SetAxisScalingMode(data, kIntStrip, ui::Axis::Y, false, 0, look.intensityMax);
  u.SetAxisScalingMode(data, kIntTeach, ui::Axis::X, false, 0, look.intensityMax);

  // The signal-graph panel names the same three signals.
  const int graphs = ctx_.p.GRAPHP;
  u.SetCtrlAttribute(graphs, "DispGpX", ui::Attr::Label, look.x);
  u.SetCtrlAttribute(graphs, "DispGpY", ui::Attr::Label, look.y);
  u.SetCtrlAttribute(graphs, "DispGpInt", ui::Attr::Label, look.intensity);
  const char* const signalLabels[] = {look.x, look.y, look.intensity};
  // The three signals sit at list positions 3 to 5, and each item's value equals its position: Y
  // is item 4 with value 4.
  for (int i = 0; i < 3; ++i)
    u.ReplaceListItem(graphs, "EditSignal", 3 + i, QString::fromLatin1(signalLabels[i]), 3 + i);
}

void TeachGraphs::DrawIntensityBand() {
  ui::Ui& u = ctx_.ui;
  const uint16_t calcmode = CalcMode();
  // EditNo counts from 0 and grid rows from 1, so EditNo 4 reads grid row 5.
  const int row = u.GetCtrlInt(ctx_.p.TTP, QStringLiteral("EditNo")) + 1;
  const IntensityColumns cols = IntensityColumnsOf(calcmode);
  const QString grid = QStringLiteral("GridCtt");
  const int intensity = static_cast<int>(std::lround(u.GetTableCellNum(ctx_.p.TTP, grid, cols.intensity, row)));
  const int tolerance = static_cast<int>(std::lround(u.GetTableCellNum(ctx_.p.TTP, grid, cols.tolerance, row)));
  const IntensityBand band = IntensityBandOf(intensity, tolerance);
  u.DeleteGraphPlot(ctx_.p.DATAP, kIntTeach, -1);
  // The height of 0 to 100 carries no measured value; only the left and right edges mean
  // something.
  u.PlotRectangle(ctx_.p.DATAP, kIntTeach, band.lo, 0, band.hi, 100, kBandColor, kBandColor);
}

// Adds to whatever the graph already shows, so the caller has to clear it first or circles pile
// up.
void TeachGraphs::DrawTripleCircles(int panel, const QString& graph) {
  const uint16_t calcmode = CalcMode();
  const int radius = RadiusIndex(calcmode);
  for (int r = 0; r < kTeachRowCount; ++r) {
    const TeachRow& row = ctx_.wc.teach.rows[static_cast<size_t>(r)];
    // Signed, because a corner may fall below zero: x 10 with tolerance 30 starts at -20. The
    // radius column depends on the mode, hence the index.
    const int x = row.v[0], y = row.v[1], t = row.v[static_cast<size_t>(radius)];
    ctx_.ui.PlotArc(panel, graph, x - t, y - t, x + t, y + t, ctx_.RowColors[static_cast<size_t>(r)],
                    kNoFill, 2);
  }
}

void TeachGraphs::DrawTeachGraphs() {
  ui::Ui& u = ctx_.ui;
  const int data = ctx_.p.DATAP, view = ctx_.p.P3SIDESVIEW;
  // Clears its own graph, which is why kIntTeach is not among the deletions below.
  DrawIntensityBand();
  u.DeleteGraphPlot(data, kXYCursor, -1);
  u.DeleteGraphPlot(data, kXYTeach, -1);
  for (const QString& g : {kSidesXY, kSidesXInt, kSidesYInt}) u.DeleteGraphPlot(view, g, -1);

  const uint16_t calcmode = CalcMode();
  // PlotXY reads kRampSize values from both arrays, so the line is left out unless both ramps have
  // exactly that length.
  if (IsXyMode(calcmode) && ctx_.RampUp.size() == kRampSize && ctx_.RampDown.size() == kRampSize) {
    // The edge of the X/Y plane: X + Y cannot exceed full scale.
    std::vector<double> xs(ctx_.RampUp.begin(), ctx_.RampUp.end());
    std::vector<double> ys(ctx_.RampDown.begin(), ctx_.RampDown.end());
    u.PlotXY(data, kXYCursor, xs.data(), ys.data(), kRampSize, ui::PlotStyle::FatLine, kEdgeLineColor);
  }
  // Each row is a sphere seen from three sides, with the same radius v[3] in every view. In other
  // modes the three-sides window stays empty after the deletions above.
  if (IsThreeDimensional(calcmode)) {
    for (int r = 0; r < kTeachRowCount; ++r) {
      const TeachRow& row = ctx_.wc.teach.rows[static_cast<size_t>(r)];
      const int x = row.v[0], y = row.v[1], z = row.v[2], t = row.v[3];
      const uint32_t color = ctx_.RowColors[static_cast<size_t>(r)];
      u.PlotArc(view, kSidesXY, x - t, y - t, x + t, y + t, color);
      u.PlotArc(view, kSidesXInt, x - t, z - t, x + t, z + t, color);
      u.PlotArc(view, kSidesYInt, y - t, z - t, y + t, z + t, color);
    }
  }
  DrawTripleCircles(data, kXYTeach);
}

void TeachGraphs::ApplyFromAll() {
  ctx_.AcquisitionRunning = 0;
  params_.ReadParameterPanels();
  DrawTeachGraphs();
  // Must come after DrawTeachGraphs, which empties kXYCursor and would wipe these circles. They
  // share that graph with the edge line.
  DrawTripleCircles(ctx_.p.DATAP, kXYCursor);
}

}  // namespace tavolux
