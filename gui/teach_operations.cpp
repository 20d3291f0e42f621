/*
 * Fills, resets and rearranges the colour teach table. TeachDataTo and ResetTeachTable write the
 * grid cells only; the working copy follows when ReadParameterPanels runs, and the teach button
 * does that before redrawing because the circles are drawn from the working copy.
 * ConvertTeachTable goes the other way round: it converts the working copy and writes the result
 * back to the grid. Row numbers count from 0 except in grid calls, where rows and columns count
 * from 1.
 */
#include "gui/teach_operations.h"

#include <cmath>

#include "gui/context.h"
#include "core/model/live_colour.h"
#include "gui/parameter_panels.h"
#include "gui/parameter_rules.h"
#include "gui/table_attributes.h"
#include "gui/teach_graphs.h"
#include "core/model/teach_table.h"

namespace tavolux {

namespace {
constexpr const char* kTeachGrid = "GridCtt";
constexpr int kLastRow = kTeachRowCount - 1;

// Rounds to the nearest integer and keeps the low 16 bits, without clamping: 70000 becomes 4464
// and -1 becomes 65535.
uint16_t Word(double v) { return static_cast<uint16_t>(static_cast<long long>(std::lround(v)) & 0xFFFF); }
}  // namespace

void TeachOperations::RegisterCallbacks(ui::CallbackRegistry& reg) {
  reg.Add("CBF_GridCtt", [this](int, const QString&, ui::Event e) {
    // An edited table no longer matches what GO compares against: end the loop.
    if (e == ui::Event::ValueChanged) ctx_.AcquisitionRunning = 0;
  });
  reg.Add("CBF_EditNo", [this](int, const QString&, ui::Event e) {
    // The band shows the selected row only, so a new selection changes nothing else on the graphs.
    if (e == ui::Event::Commit) graphs_.DrawIntensityBand();
  });
  reg.Add("CBF_ButtonTeachDataTo", [this](int, const QString&, ui::Event e) {
    if (e != ui::Event::Commit) return;
    TeachDataTo();
    params_.ReadParameterPanels();
    graphs_.DrawTeachGraphs();
  });
  reg.Add("CBF_ButtonResetTable", [this](int, const QString&, ui::Event e) {
    if (e != ui::Event::Commit) return;
    if (ctx_.ui.ConfirmPopup(QStringLiteral("ATTENTION!"), QString::fromLatin1(kResetTableQuestion)))
      ResetTeachTable();
  });
  reg.Add("CBF_ButtonApplyFromAll", [this](int, const QString&, ui::Event e) {
    if (e == ui::Event::Commit) graphs_.ApplyFromAll();
  });
  // The increment is read when a row is taught.
  reg.AddHelpOnly("CBF_RadioInc");
}

void TeachOperations::TeachDataTo() {
  ui::Ui& u = ctx_.ui;
  const int ttp = ctx_.p.TTP;
  // X and Y as the operator sees them, the intensity from the latest frame: no exchange.
  const uint16_t x = Word(u.GetCtrlNum(ctx_.p.DATAP, "DispX"));
  const uint16_t y = Word(u.GetCtrlNum(ctx_.p.DATAP, "DispY"));
  const uint16_t intensity = ctx_.frame.Int;
  const int r = u.GetCtrlInt(ttp, "EditNo");
  // Leaves before anything is written, so a row number outside the table changes neither cells nor
  // colour.
  if (r < 0 || r > kLastRow) return;

  const uint16_t calcmode = params_.Param(kCalcmode);
  const uint16_t evalmode = params_.Param(kEvalmode);
  const uint16_t pmode = params_.Param(kPmode);
  std::array<uint16_t, kTeachValueCount> cells{};
  const int count = TaughtCells(evalmode, calcmode, pmode, x, y, intensity, cells);
  // TaughtCells decides by mode how many leading cells are set; cells from count onwards keep
  // their old contents.
  for (int c = 0; c < count; ++c) u.SetTableCellVal(ttp, kTeachGrid, c + 1, r + 1, cells[static_cast<size_t>(c)]);

  // Stops at the last row instead of wrapping, so further teaching overwrites that row.
  if (u.GetCtrlInt(ttp, "RadioInc") == 1 && r < kLastRow) u.SetCtrlVal(ttp, "EditNo", r + 1);

  if (u.GetCtrlInt(ctx_.p.TAP, "EditSetColor") == 1) {
    // Uses r, not EditNo, which may already point to the next row.
    attributes_.SetRowColor(r, ctx_.LiveColour);
  }
}

void TeachOperations::ResetTeachTable() {
  ui::Ui& u = ctx_.ui;
  u.SetCtrlVal(ctx_.p.TTP, "EditNo", 0);
  u.SetCtrlVal(ctx_.p.TEACHP1, "EditTPRowNo", 0);
  u.SetCtrlVal(ctx_.p.TEACHP2, "EditTPRowNo", 0);
  for (int r = 1; r <= kTeachRowCount; ++r) {
    for (int c = 1; c <= kTeachValueCount; ++c) u.SetTableCellVal(ctx_.p.TTP, kTeachGrid, c, r, 1);
  }
  struct Graph {
    int panel;
    const char* name;
  };
  const Graph graphs[] = {{ctx_.p.DATAP, "GraphXYCursor"},         {ctx_.p.DATAP, "GraphXYTeach"},
                          {ctx_.p.DATAP, "GraphIntTeach"},         {ctx_.p.P3SIDESVIEW, "Graph3SidesXY"},
                          {ctx_.p.P3SIDESVIEW, "Graph3SidesXInt"}, {ctx_.p.P3SIDESVIEW, "Graph3SidesYInt"}};
  // The plots still show the colours just erased. The edge line on GraphXYCursor goes with them
  // until the next DrawTeachGraphs.
  for (const Graph& g : graphs) u.DeleteGraphPlot(g.panel, g.name, -1);
}

void TeachOperations::ConvertTeachTable() {
  // The grid is laid out for the mode the panel showed before the control changed. Not the
  // working copy's mode: a GET that stopped part-way may have put the sensor's mode there.
  const uint16_t from = params_.ShownCalcmode();
  // From here the working copy holds cells in the old layout beside the new Calcmode, until the
  // conversion below matches them up.
  params_.ReadParameterPanels();
  const uint16_t to = ctx_.wc.params[kCalcmode];
  // The namespace is spelled out because the member of the same name would otherwise hide the free
  // function.
  tavolux::ConvertTeachTable(ctx_.wc.teach, from, to);
  ui::Ui& u = ctx_.ui;
  for (int r = 0; r < kTeachRowCount; ++r) {
    for (int c = 0; c < kTeachValueCount; ++c)
      u.SetTableCellVal(ctx_.p.TTP, kTeachGrid, c + 1, r + 1,
                        ctx_.wc.teach.rows[static_cast<size_t>(r)].v[static_cast<size_t>(c)]);
  }
}

}  // namespace tavolux
