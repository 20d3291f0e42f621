// The recorded-value teach TEACHP2 (the TeachAssistants members of its half).
#include <algorithm>
#include <cmath>

#include "gui/context.h"
#include "gui/shell.h"
#include "core/link/sensor_link.h"
#include "gui/acquisition.h"
#include "gui/parameter_panels.h"
#include "gui/parameter_rules.h"
#include "gui/teach_assistants.h"
#include "gui/teach_graphs.h"
#include "core/model/teach_table.h"

namespace tavolux {

namespace {

constexpr int kViewTeachP2 = 4;
constexpr uint32_t kDotColour = 0xFF0000;
constexpr const char* kGraphs[3] = {"GraphXYTP2", "GraphXIntTP2", "GraphYIntTP2"};
// Which of X, Y, INT each graph shows across and up.
constexpr int kAxes[3][2] = {{0, 1}, {0, 2}, {1, 2}};

uint16_t Word(double v) { return static_cast<uint16_t>(static_cast<long long>(std::lround(v)) & 0xFFFF); }

}  // namespace

// Picks the three value names for the calculation mode, then builds the graph and display labels
// from them. kAxes gives the pair: graph 1 holds {0, 2}, so it reads X/INT, or s/M in the two si
// modes.
void TeachAssistants::ApplyRecordedTeachLabels(uint16_t calcmode) {
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.TEACHP2;
  const bool si = calcmode == kCalcSiM || calcmode == kCalcSiM3;
  const char* const axes[3] = {si ? "s" : "X", si ? "i" : "Y", si ? "M" : "INT"};
  for (int g = 0; g < 3; ++g) {
    const QString across = QString::fromLatin1(axes[kAxes[g][0]]), up = QString::fromLatin1(axes[kAxes[g][1]]);
    u.SetCtrlAttribute(p, kGraphs[g], ui::Attr::Label, across + "/" + up);
    u.SetAxisLabel(p, kGraphs[g], ui::Axis::X, across);
    u.SetAxisLabel(p, kGraphs[g], ui::Axis::Y, up);
  }
  const char* const displays[3] = {"DispTP2X", "DispTP2Y", "DispTP2Int"};
  for (int i = 0; i < 3; ++i) u.SetCtrlAttribute(p, displays[i], ui::Attr::Label, QString::fromLatin1(axes[i]));
  u.SetCtrlAttribute(p, "DispTP2X", ui::Attr::LabelBgColor, si ? 0x00FF00u : 0xE0E0E0u);
  u.SetCtrlAttribute(p, "DispTP2Y", ui::Attr::LabelBgColor, si ? 0x80FFFFu : 0xE0E0E0u);
  u.SetCtrlAttribute(p, "DispTP2X", ui::Attr::TextBgColor, 0xFF0000u);
  u.SetCtrlAttribute(p, "DispTP2Y", ui::Attr::TextBgColor, si ? 0xFFFF00u : 0x00FF00u);
}

void TeachAssistants::OpenRecordedValueTeach() {
  shell_.ShowViewPanel(kViewTeachP2);
  ApplyTeachAssistantLabels();
}

// The sensor operation is held until the frame loop ends, and nothing happens when it is refused.
// Each pass takes the frame first, because RecordTracePoint reads its values from ctx_.frame.
void TeachAssistants::RecordTrace() {
  SensorOperation op(shell_);
  if (!op) return;
  params_.ReadParameterPanels();
  graphs_.DrawTeachGraphs();
  Acquisition& acq = acquisition_;
  acq.RunFrameLoop([this, &acq] {
    acq.TakeLiveFrame();
    RecordTracePoint();
  });
}

void TeachAssistants::RecordTracePoint() {
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.TEACHP2;
  if (!cloudsReady_) {
    // One series per graph with room for the whole trace: recording allocates nothing.
    for (const char* g : kGraphs) u.ConfigurePointCloud(p, g, RecordedTrace::kCapacity, kDotColour);
    cloudsReady_ = true;
  }
  const double v[3] = {static_cast<double>(ctx_.frame.X), static_cast<double>(ctx_.frame.Y),
                       static_cast<double>(ctx_.frame.Int)};
  u.SetCtrlVal(p, "DispTP2X", v[0]);
  u.SetCtrlVal(p, "DispTP2Y", v[1]);
  u.SetCtrlVal(p, "DispTP2Int", v[2]);

  // The counter display itself holds the trace length: it is the index for the next point here and
  // the number of valid points for the cursor search and the table.
  int n = u.GetCtrlInt(p, "DispTP2Counter");
  // Only a stored frame gets a dot, so every dot a cursor can land on is a recorded frame.
  if (trace_.Append(n, v[0], v[1], v[2])) {
    for (int g = 0; g < 3; ++g) {
      const double a = v[kAxes[g][0]], b = v[kAxes[g][1]];
      u.PlotCloudPoint(p, kGraphs[g], a, b);
      u.SetGraphCursor(p, kGraphs[g], 1, a, b);
    }
    ++n;
  }
  // Tested for frames that were not stored too, so a trace that is already full also stops the
  // loop. With n at kCapacity - 1, a stored frame raises it to kCapacity and ends the recording.
  if (n >= RecordedTrace::kCapacity) ctx_.AcquisitionRunning = 0;  // this frame is the last
  u.SetCtrlVal(p, "DispTP2Counter", n);
}

void TeachAssistants::ShowTracePoint(int k) {
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.TEACHP2;
  const RecordedTrace::Point& pt = trace_.At(k);
  u.SetCtrlVal(p, "DispTP2X", Word(pt.v[0]));
  u.SetCtrlVal(p, "DispTP2Y", Word(pt.v[1]));
  u.SetCtrlVal(p, "DispTP2Int", Word(pt.v[2]));
  for (int g = 0; g < 3; ++g) u.SetGraphCursor(p, kGraphs[g], 1, pt.v[kAxes[g][0]], pt.v[kAxes[g][1]]);
}

// The graph number indexes kGraphs and so must be 0 to 2. The cursor gives only two of the three
// values; Find turns them into a point number, and that point supplies the third.
void TeachAssistants::SyncTraceCursors(int graph) {
  if (graph < 0 || graph > 2) return;
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.TEACHP2;
  const int n = u.GetCtrlInt(p, "DispTP2Counter");
  double a = 0, b = 0;
  u.GetGraphCursor(p, kGraphs[graph], 1, &a, &b);
  ShowTracePoint(trace_.Find(n, graph, a, b));
}

void TeachAssistants::TeachCursorPosition() {
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.TEACHP2;
  const uint16_t x = Word(u.GetCtrlNum(p, "DispTP2X"));
  const uint16_t y = Word(u.GetCtrlNum(p, "DispTP2Y"));
  const uint16_t intensity = Word(u.GetCtrlNum(p, "DispTP2Int"));
  // The wrap to 16 bits rules out a negative row: -1 becomes 65535, so the check below needs no
  // lower bound.
  const int rowNo = Word(u.GetCtrlNum(p, "EditTPRowNo"));
  ctx_.frame.X = x;
  ctx_.frame.Y = y;
  ctx_.frame.Int = intensity;
  if (rowNo >= kTeachRowCount) return;
  std::array<uint16_t, kTeachValueCount> cells{};
  const int count = TaughtCells(params_.Param(kEvalmode), params_.Param(kCalcmode),
                                params_.Param(kPmode), x, y, intensity, cells);
  // Only the first count cells are written. Table columns and rows count from 1, so cell 0 of row
  // 0 goes to column 1, row 1.
  for (int c = 0; c < count; ++c)
    u.SetTableCellVal(ctx_.p.TTP, "GridCtt", c + 1, rowNo + 1, cells[static_cast<size_t>(c)]);
  AdvanceRowNo(p, rowNo);
}

ui::GraphTable TeachAssistants::RecordedTraceTable() const {
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.TEACHP2;
  ui::GraphTable t;
  // The values under the names the displays show (X, Y, INT or s, i, M).
  t.columns << QStringLiteral("point");
  for (const char* d : {"DispTP2X", "DispTP2Y", "DispTP2Int"})
    t.columns << u.GetCtrlAttribute(p, d, ui::Attr::Label).toString();
  // Keeps the reads within the trace's capacity. A negative counter gives no rows, and the max
  // below stops it from turning into a huge unsigned size.
  const int n = std::min(u.GetCtrlInt(p, "DispTP2Counter"), RecordedTrace::kCapacity);
  t.cells.reserve(static_cast<size_t>(std::max(n, 0)) * 4);
  for (int k = 0; k < n; ++k) {
    const RecordedTrace::Point& pt = trace_.At(k);
    t.cells.insert(t.cells.end(), {static_cast<double>(k), pt.v[0], pt.v[1], pt.v[2]});
  }
  return t;
}

// Setting the counter to 0 is what empties the trace: trace_ is not touched, but the cursor search
// and the table go by the counter and no longer reach its old points.
void TeachAssistants::ResetTrace() {
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.TEACHP2;
  for (const char* g : kGraphs) u.DeleteGraphPlot(p, g, -1);
  u.SetCtrlVal(p, "DispTP2Counter", 0);
}

}  // namespace tavolux
