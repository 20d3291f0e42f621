#include "gui/record_graph.h"

#include "gui/context.h"
#include "gui/shell.h"

namespace tavolux {

namespace {

struct SignalGraph {
  const char* graph;
  const char* display;
  uint32_t colour;
};

const SignalGraph kGraphs[RecordGraph::kSignals] = {
    {"GraphGpRed", "DispGpRed", 0xFF0000},  {"GraphGpGreen", "DispGpGreen", 0x00FF00},
    {"GraphGpBlue", "DispGpBlue", 0x0000FF}, {"GraphGpX", "DispGpX", 0xFF0000},
    {"GraphGpY", "DispGpY", 0x00FF00},      {"GraphGpInt", "DispGpInt", 0x008080},
    {"GraphGpTemp", "DispGpTemp", 0x008080},
};

constexpr int kViewGraphs = 2;  // GRAPHP's place among the view panels
constexpr int kViewData = 1;

}  // namespace

const char* RecordGraph::GraphName(int signal) {
  return signal >= 0 && signal < kSignals ? kGraphs[signal].graph : kGraphs[0].graph;
}

void RecordGraph::RegisterCallbacks(ui::CallbackRegistry& reg) {
  reg.Add("CBF_EditSignal", [this](int, const QString&, ui::Event e) {
    if (e == ui::Event::Commit) SelectRecordGraph();
  });
  reg.Add("CBF_ButtonGpClose", [this](int, const QString&, ui::Event e) {
    if (e == ui::Event::Commit) shell_.ShowViewPanel(kViewData);
  });
  reg.Add("CBF_ButtonShowGraph", [this](int, const QString&, ui::Event e) {
    if (e == ui::Event::Commit) shell_.ShowViewPanel(kViewGraphs);
  });
  reg.AddHelpOnly("CBF_GRAPHP");
  reg.AddHelpOnly("CBF_PanelGraphGraph");
  for (int s = 0; s < kSignals; ++s)
    reg.AddGraphTable(QString::fromLatin1(kGraphs[s].graph), [this, s] { return RecordedPoints(s); });
}

ui::GraphTable RecordGraph::RecordedPoints(int signal) const {
  ui::Ui& u = ctx_.ui;
  const SignalGraph& sg = kGraphs[signal];
  ui::GraphTable t;
  // The signal under the name its display shows (X or s, INT or M).
  t.columns << QStringLiteral("frame") << u.GetCtrlAttribute(ctx_.p.GRAPHP, sg.display, ui::Attr::Label).toString();
  const int plot = plots_[static_cast<size_t>(signal)];
  if (plot == 0) return t;
  const QVector<QPointF> points = u.GetPlotPoints(ctx_.p.GRAPHP, sg.graph, plot);
  // A line from a clear starts with its first point twice (a segment of no length); the frame
  // is one row.
  const int first = points.size() >= 2 && points[0].x() == points[1].x() ? 1 : 0;
  t.cells.reserve(static_cast<size_t>(points.size() - first) * 2);
  for (int i = first; i < points.size(); ++i) {
    t.cells.push_back(points[i].x());
    t.cells.push_back(points[i].y());
  }
  return t;
}

std::array<uint16_t, RecordGraph::kSignals> RecordGraph::CurrentValues() const {
  const MeasurementFrame& f = ctx_.frame;
  return {f.Red, f.Green, f.Blue, f.X, f.Y, f.Int, f.Temperature};
}

void RecordGraph::ClearRecordGraph() {
  index_ = 0;
  const auto values = CurrentValues();
  for (int s = 0; s < kSignals; ++s) {
    ctx_.ui.DeleteGraphPlot(ctx_.p.GRAPHP, kGraphs[s].graph, -1);
    plots_[static_cast<size_t>(s)] = 0;
    xs_[static_cast<size_t>(s)] = {0, 0};
    ys_[static_cast<size_t>(s)] = {values[static_cast<size_t>(s)], values[static_cast<size_t>(s)]};
  }
}

void RecordGraph::AppendRecordGraph() {
  ui::Ui& u = ctx_.ui;
  const int g = ctx_.p.GRAPHP;
  const auto values = CurrentValues();
  for (int s = 0; s < kSignals; ++s) {
    const auto i = static_cast<size_t>(s);
    u.SetCtrlVal(g, kGraphs[s].display, values[i]);
    xs_[i] = {xs_[i][1], index_};
    ys_[i] = {ys_[i][1], values[i]};
    if (index_ == 0) ys_[i][0] = values[i];  // the first point after a clear stands alone
    // Each new segment starts where the last one ended, so the line grows by its end point;
    // one line per graph draws the same picture as a plot per segment, at a fraction of the
    // cost once thousands of frames are recorded.
    if (plots_[i] == 0) {
      const double x[2] = {double(xs_[i][0]), double(xs_[i][1])};
      const double y[2] = {double(ys_[i][0]), double(ys_[i][1])};
      plots_[i] = u.PlotXY(g, kGraphs[s].graph, x, y, 2, ui::PlotStyle::Line, kGraphs[s].colour);
    } else {
      const double x = xs_[i][1], y = ys_[i][1];
      u.AppendPlotXY(g, kGraphs[s].graph, plots_[i], &x, &y, 1, kMaxPoints);
    }
  }
  ++index_;
}

void RecordGraph::SelectRecordGraph() {
  ui::Ui& u = ctx_.ui;
  const int g = ctx_.p.GRAPHP;
  const int signal = u.GetCtrlInt(g, "EditSignal");
  for (const SignalGraph& s : kGraphs) u.SetCtrlAttribute(g, s.graph, ui::Attr::Visible, false);
  u.SetCtrlAttribute(g, GraphName(signal), ui::Attr::Visible, true);
}

}  // namespace tavolux
