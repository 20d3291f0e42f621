/*
 * Collects one sample per frame of the colour and intensity channels and draws them in the view
 * chosen by the signal source. UpdateSignalHistory must run before PlotSignalGraphs: it stores the
 * calculation mode in wc.params, which the plotting then uses to pick the taught ranges and to
 * decide on the three-sides window. ApplySignalSource sets source_ and the visible controls, and
 * PlotSignalGraphs follows source_ on the next frame. Both history buffers fill whatever source is
 * selected.
 */
#include "gui/signal_history.h"

#include <cmath>

#include "gui/context.h"
#include "gui/graph_names.h"
#include "core/model/teach_table.h"

namespace tavolux {

namespace {

using namespace graphs;

// Controls read every frame, as static strings.
const QString kDataSelect = QStringLiteral("SelectSource");
const QString kCalcmodeRing = QStringLiteral("Calcmode");
const QString kEditNo = QStringLiteral("EditNo");
const QString kTeachGrid = QStringLiteral("GridCtt");

constexpr int kStripPoints = 101;  // the whole history and one sample more on a screen
constexpr int kSourceCount = 4;

// Rounds to the nearest whole number, halves away from zero: 12.5 becomes 13.
int Cell(double v) { return static_cast<int>(std::lround(v)); }

// Which controls of DATAP each SOURCE selection shows.
struct SourceView {
  bool rgbDisplays, xyDisplays, rgbStrip, xyCursor, intStrip, teach;
};
// Indexed by the value of SelectSource, so the rows must keep the order of its entries and of the
// cases in PlotSignalGraphs. Each row sets one of the last four flags; teach stands for two
// graphs.
constexpr SourceView kSourceViews[kSourceCount] = {
    {true, false, true, false, false, false},
    {false, true, false, true, false, false},
    {false, true, false, false, true, false},
    {false, true, false, false, false, true},
};

}  // namespace

void SignalHistory::RegisterCallbacks(ui::CallbackRegistry& reg) {
  reg.Add("CBF_SelectSource", [this](int, const QString&, ui::Event e) {
    if (e == ui::Event::Commit) ApplySignalSource();
  });
  // The strip charts and the cursor graph only show their help on right-click.
  for (const char* name : {"CBF_GraphRgbStrip", "CBF_GraphIntStrip", "CBF_GraphXYCursor"}) reg.AddHelpOnly(name);
}

void SignalHistory::ApplySignalSource() {
  ui::Ui& u = ctx_.ui;
  const int data = ctx_.p.DATAP;
  const int selection = u.GetCtrlInt(data, kDataSelect);
  // A selection outside the table leaves source_ and the visible controls as they were, and keeps
  // the index below in range.
  if (selection < 0 || selection >= kSourceCount) return;
  source_ = static_cast<uint16_t>(selection);
  const SourceView& v = kSourceViews[selection];
  auto show = [&](const char* name, bool on) { u.SetCtrlAttribute(data, QString::fromLatin1(name), ui::Attr::Visible, on); };
  for (const char* n : {"DispRED", "DispGREEN", "DispBLUE"}) show(n, v.rgbDisplays);
  for (const char* n : {"DispX", "DispY", "DispINT"}) show(n, v.xyDisplays);
  show("GraphRgbStrip", v.rgbStrip);
  show("GraphXYCursor", v.xyCursor);
  show("GraphIntStrip", v.intStrip);
  show("GraphXYTeach", v.teach);
  show("GraphIntTeach", v.teach);
  if (selection == 3) {
    // The mode is read from the ring itself and not from wc.params, so the window opens correctly
    // even before a frame has been processed.
    const uint16_t calcmode = static_cast<uint16_t>(u.GetCtrlInt(ctx_.p.PARAP1, kCalcmodeRing));
    if (IsThreeDimensional(calcmode)) DisplayThreeSidesView();
  }
}

void SignalHistory::DisplayThreeSidesView() {
  ui::Ui& u = ctx_.ui;
  const int d = ctx_.p.DATAP;
  // Starts as a null rectangle, which adds nothing to the union. The five graphs are joined
  // whatever the source, so the window also stays clear of those a later selection shows.
  QRect graphs;
  for (const QString* g : {&graphs::kRgbStrip, &graphs::kXYCursor, &graphs::kIntStrip, &graphs::kXYTeach, &graphs::kIntTeach})
    graphs |= u.CtrlScreenRect(d, *g);
  u.DisplayPanelClearOf(ctx_.p.P3SIDESVIEW, ctx_.p.MAINP, graphs);
}

void SignalHistory::UpdateSignalHistory() {
  ui::Ui& u = ctx_.ui;
  const uint16_t calcmode = static_cast<uint16_t>(u.GetCtrlInt(ctx_.p.PARAP1, kCalcmodeRing));
  ctx_.wc.params[kCalcmode] = calcmode;
  // EditNo counts teach rows from 0 and the grid counts from 1: EditNo 4 reads grid row 5.
  const int row = u.GetCtrlInt(ctx_.p.TTP, kEditNo) + 1;
  // The band comes straight from the grid, so an edit shows on the next frame.
  const IntensityColumns cols = IntensityColumnsOf(calcmode);
  const int centre = Cell(u.GetTableCellNum(ctx_.p.TTP, kTeachGrid, cols.intensity, row));
  const int tolerance = Cell(u.GetTableCellNum(ctx_.p.TTP, kTeachGrid, cols.tolerance, row));
  const BandLimits band = StripBandLimits(centre, tolerance);

  const MeasurementFrame& f = ctx_.frame;
  // A later change of source therefore finds the past samples ready instead of an empty chart.
  rgb_.Push(f.Red, f.Green, f.Blue);
  intensity_.Push(f.Int, band.upper, band.lower);
}

// Plots the whole buffer again on each call, for the strip charts of the live-data panel and for
// the one in the three-sides window.
void SignalHistory::PlotHistory(int panel, const QString& chart, const HistoryBuffer& history) {
  ui::Ui& u = ctx_.ui;
  u.SetStripChartPoints(panel, chart, kStripPoints);
  // The left-most of the 101 points is the newest sample of the previous plot; the axis starts
  // after it, so the screen shows the history and only the history.
  u.SetAxisScalingMode(panel, chart, ui::Axis::X, false, 1, kStripPoints - 1);
  u.PlotStripChart(panel, chart, history.data(), HistoryBuffer::kSize);
}

void SignalHistory::PlotSignalGraphs() {
  const int data = ctx_.p.DATAP;
  switch (source_) {
    case 0: PlotHistory(data, kRgbStrip, rgb_); break;
    case 1: ctx_.ui.SetGraphCursor(data, kXYCursor, 1, ctx_.frame.X, ctx_.frame.Y); break;
    case 2: PlotHistory(data, kIntStrip, intensity_); break;
    case 3: ScaleTeachGraph(); break;
    default: break;
  }
  // The three-sides window follows every frame, shown or not, so it is current when opened.
  if (IsThreeDimensional(ctx_.wc.params[kCalcmode])) UpdateThreeSidesView();
}

// Fits the teach graph to the taught ranges and the live sample. The axes are set before the
// cursors, so the cursor is placed on this frame's scale.
void SignalHistory::ScaleTeachGraph() {
  ui::Ui& u = ctx_.ui;
  const int data = ctx_.p.DATAP;
  const MeasurementFrame& f = ctx_.frame;
  const TeachRanges r = TaughtRanges(ctx_.wc.teach, ctx_.wc.params[kCalcmode]);
  const AxisWindow w = SquareWindow(SpanAround(r.x, f.X), SpanAround(r.y, f.Y));
  u.SetAxisScalingMode(data, kXYTeach, ui::Axis::X, false, w.aMin, w.aMax);
  u.SetAxisScalingMode(data, kXYTeach, ui::Axis::Y, false, w.bMin, w.bMax);
  u.SetGraphCursor(data, kXYTeach, 1, f.X, f.Y);
  // This graph has one measured quantity, so the cursor moves along X while its Y stays at 50.0.
  u.SetGraphCursor(data, kIntTeach, 1, f.Int, 50.0);
}

void SignalHistory::UpdateThreeSidesView() {
  ui::Ui& u = ctx_.ui;
  const int view = ctx_.p.P3SIDESVIEW;
  const MeasurementFrame& f = ctx_.frame;
  const TeachRanges r = TaughtRanges(ctx_.wc.teach, ctx_.wc.params[kCalcmode]);
  // Each span serves two of the three graphs, but SquareWindow is applied per pair, so the limits
  // are worked out separately for every graph.
  const AxisSpan x = SpanAround(r.x, f.X), y = SpanAround(r.y, f.Y), z = SpanAround(r.z, f.Int);

  struct Side {
    const QString& graph;
    AxisSpan a, b;
  };
  const Side sides[] = {{kSidesXY, x, y}, {kSidesXInt, x, z}, {kSidesYInt, y, z}};
  for (const Side& s : sides) {
    const AxisWindow w = SquareWindow(s.a, s.b);
    u.SetAxisScalingMode(view, s.graph, ui::Axis::X, false, w.aMin, w.aMax);
    u.SetAxisScalingMode(view, s.graph, ui::Axis::Y, false, w.bMin, w.bMax);
  }
  // Only the Y axis is scaled here, from the samples in the buffer; PlotHistory sets the X axis.
  const StripRange strip = StripRangeOf(rgb_);
  u.SetAxisScalingMode(view, kSidesStrip, ui::Axis::Y, false, strip.lo, strip.hi);
  u.SetGraphCursor(view, kSidesXY, 1, f.X, f.Y);
  u.SetGraphCursor(view, kSidesXInt, 1, f.X, f.Int);
  u.SetGraphCursor(view, kSidesYInt, 1, f.Y, f.Int);
  PlotHistory(view, kSidesStrip, rgb_);
}

}  // namespace tavolux
