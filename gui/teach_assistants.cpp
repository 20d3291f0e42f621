/*
 * Helps the operator fill a teach row from measured frames, either from the mean of captured
 * frames or from a recorded trace. In the mean-value assistant the DispTP1Counter control is the
 * shared state: it says how many rows of the capture table count. Capturing, undoing and editing
 * lead to RefreshMeans, which computes the means and then the spread around them. TeachMeanValues
 * reads these results back from the panel and writes them to the teach grid, after which the
 * parameter panels are read again and the graphs redrawn.
 */
#include "gui/teach_assistants.h"

#include <algorithm>
#include <cmath>

#include "gui/context.h"
#include "gui/shell.h"
#include "gui/acquisition.h"
#include "gui/parameter_panels.h"
#include "gui/parameter_rules.h"
#include "gui/teach_graphs.h"
#include "core/model/teach_table.h"

namespace tavolux {

namespace {

constexpr const char* kValues = "GridTP1Values";
constexpr const char* kMean = "GridTP1Mean";
constexpr const char* kTeachGrid = "GridCtt";
constexpr int kViewTeachP1 = 3, kViewData = 1;
constexpr uint32_t kResetBusyColour = 0xFF0000, kButtonGrey = 0xE0E0E0;

// Rounds, then keeps the low 16 bits, so values outside 0 to 65535 wrap instead of being limited:
// 70000 becomes 4464 and -1 becomes 65535.
uint16_t Word(double v) { return static_cast<uint16_t>(static_cast<long long>(std::lround(v)) & 0xFFFF); }

// Texts of the mean-value panel by calculation mode; nullptr leaves the text as it is.
struct MeanLabels {
  const char* columns[3];
  const char* maxDeltaXY;
  const char* maxDeltaInt;
  const char* valueCto;
  const char* valueIto;
  const char* teachCto;
  const char* teachIto;
  const char* ctoEntries[3];
  const char* itoEntries[3];
};
// Indexed by calculation mode 0 to 3. Modes 2 and 3 have a single tolerance, so their ITO texts
// are null, while the CTO entries and the column headings are set in every row because they are
// used without a null check.
const MeanLabels kMeanLabels[4] = {
    {{"X", "Y", "INT"}, "d (X/Y)", "d INT", "VALUE CTO", "VALUE ITO", "TEACH CTO WITH", "TEACH ITO WITH",
     {"VALUE CTO", "d (X/Y)", "d (X/Y)+VALUE CTO"}, {"VALUE ITO", "d INT", "d INT+VALUE ITO"}},
    {{"s", "i", "M"}, "d (s/i)", "d M", "VALUE siTO", "VALUE MTO", "TEACH siTO WITH", "TEACH MTO WITH",
     {"VALUE siTO", "d (s/i)", "d (s/i)+VALUE siTO"}, {"VALUE MTO", "d M", "d M+VALUE MTO"}},
    {{"X", "Y", "INT"}, "d (X/Y/INT)", nullptr, "VALUE TOL", nullptr, "TEACH TOL WITH", nullptr,
     {"VALUE TOL", "d (X/Y/INT)", "d (X/Y/INT)+VALUE TOL"}, {nullptr, nullptr, nullptr}},
    {{"s", "i", "M"}, "d (s/i/INT)", "d M", "VALUE TOL", nullptr, "TEACH TOL WITH", nullptr,
     {"VALUE TOL", "d (s/i/INT)", "d (s/i/INT)+VALUE TOL"}, {nullptr, nullptr, nullptr}},
};

}  // namespace

void TeachAssistants::RegisterCallbacks(ui::CallbackRegistry& reg) {
  auto onCommit = [&reg](const char* name, std::function<void()> action) {
    reg.Add(QString::fromLatin1(name), [action](int, const QString&, ui::Event e) {
      if (e == ui::Event::Commit) action();
    });
  };
  auto confirmed = [this] {
    return ctx_.ui.ConfirmPopup(QStringLiteral("ATTENTION!"), QStringLiteral("Do you really want to reset the table?"));
  };
  onCommit("CBF_ButtonTeachMeanVal", [this] { OpenMeanValueTeach(); });
  onCommit("CBF_ButtonTP1Capture", [this] { CaptureFrame(); });
  onCommit("CBF_ButtonTP1Undo", [this] { UndoLastFrame(); });
  onCommit("CBF_ButtonTP1ResetTable", [this, confirmed] {
    if (confirmed()) ResetCaptureTable();
  });
  // The order matters: teaching changes cells of the grid, the panels are then read again, and the
  // graphs are drawn last so that they can show the new row.
  onCommit("CBF_ButtonTP1Teach", [this] {
    TeachMeanValues();
    params_.ReadParameterPanels();
    graphs_.DrawTeachGraphs();
  });
  // Editing a captured value by hand recomputes the means and the spread from the table as it now
  // stands.
  reg.Add("CBF_GridTP1Values", [this](int, const QString&, ui::Event e) {
    if (e == ui::Event::ValueChanged) RefreshMeans();
  });
  // A running recording goes on behind the live-data panel.
  onCommit("CBF_ButtonCloseTeachPanel", [this] { shell_.ShowViewPanel(kViewData); });

  onCommit("CBF_ButtonTeachRecVal", [this] { OpenRecordedValueTeach(); });
  onCommit("CBF_ButtonTP2Start", [this] { RecordTrace(); });
  onCommit("CBF_ButtonTP2Reset", [this, confirmed] {
    if (confirmed()) ResetTrace();
  });
  onCommit("CBF_ButtonTP2Teach", [this] { TeachCursorPosition(); });
  const char* const graphs[] = {"CBF_GraphXYTP2", "CBF_GraphXIntTP2", "CBF_GraphYIntTP2"};
  // The graph number is captured by value because the callback outlives the loop variable.
  for (int g = 0; g < 3; ++g) onCommit(graphs[g], [this, g] { SyncTraceCursors(g); });
  // The choices and read-outs of both assistants are read when used, or only show.
  for (const char* name : {"CBF_TEACHP1", "CBF_GridTP1Mean", "CBF_DispTP1Counter", "CBF_DispTP1MaxDeltaXY",
                           "CBF_DispTP1MaxDeltaInt", "CBF_EditTP1TeachCtoWith", "CBF_EditTP1ValueCto",
                           "CBF_EditTP1TeachItoWith", "CBF_EditTP1ValueIto", "CBF_EditTPRowNo", "CBF_TEACHP2",
                           "CBF_DispTP2Counter"})
    reg.AddHelpOnly(name);
  // Each of the three graphs saves the whole recorded trace as CSV.
  for (const char* g : {"GraphXYTP2", "GraphXIntTP2", "GraphYIntTP2"})
    reg.AddGraphTable(QString::fromLatin1(g), [this] { return RecordedTraceTable(); });
}

void TeachAssistants::ApplyTeachAssistantLabels() {
  const uint16_t calcmode = ctx_.wc.params[kCalcmode];
  ApplyMeanTeachLabels(calcmode, params_.Param(kEvalmode));
  ApplyRecordedTeachLabels(calcmode);
}

// Adapts the mean-value panel to the two modes: the evaluation mode decides what is dimmed, the
// calculation mode the texts and which intensity controls are visible.
void TeachAssistants::ApplyMeanTeachLabels(uint16_t calcmode, uint16_t evalmode) {
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.TEACHP1;
  // MIN DIST always teaches the fixed tolerance: nothing to choose.
  const bool minDist = evalmode == kEvalMinDist;
  u.SetDimmed(p, "EditTP1TeachCtoWith", minDist);
  u.SetDimmed(p, "EditTP1ValueCto", minDist);

  // Modes above 3 have no row in kMeanLabels; the texts stay as they are, but the dimming above
  // has already been applied.
  if (calcmode > 3) return;
  const MeanLabels& l = kMeanLabels[calcmode];
  auto label = [&](const char* control, const char* text) {
    if (text) u.SetCtrlAttribute(p, control, ui::Attr::Label, QString::fromLatin1(text));
  };
  for (int c = 0; c < 3; ++c) {
    // Columns 1 to 3 hold Red, Green and Blue in every mode, so just columns 4 to 6 get new
    // headings.
    u.SetTableColumnLabel(p, kValues, c + 4, QString::fromLatin1(l.columns[c]));
    u.SetTableColumnLabel(p, kMean, c + 4, QString::fromLatin1(l.columns[c]));
  }
  label("DispTP1MaxDeltaXY", l.maxDeltaXY);
  label("DispTP1MaxDeltaInt", l.maxDeltaInt);
  label("EditTP1ValueCto", l.valueCto);
  label("EditTP1ValueIto", l.valueIto);
  label("EditTP1TeachCtoWith", l.teachCto);
  label("EditTP1TeachItoWith", l.teachIto);
  for (int i = 0; i < 3; ++i) {
    // The entry's text changes with the mode but its value stays i, so TeachMeanValues can read
    // the choice as 0, 1 or 2 in any mode.
    u.ReplaceListItem(p, "EditTP1TeachCtoWith", i, QString::fromLatin1(l.ctoEntries[i]), i);
    if (l.itoEntries[i]) u.ReplaceListItem(p, "EditTP1TeachItoWith", i, QString::fromLatin1(l.itoEntries[i]), i);
  }
  const bool intensityTolerance = !IsThreeDimensional(calcmode);
  for (const char* name : {"EditTP1TeachItoWith", "EditTP1ValueIto", "DispTP1MaxDeltaInt"})
    u.SetCtrlAttribute(p, name, ui::Attr::Visible, intensityTolerance);
}

void TeachAssistants::OpenMeanValueTeach() {
  shell_.ShowViewPanel(kViewTeachP1);
  ApplyTeachAssistantLabels();
  // A running loop (GO or a recording) already delivers frames; any other sensor operation
  // (GET, SEND, a calibration, connecting) must not have live requests put between its own.
  if (ctx_.AcquisitionRunning == 1 || shell_.SensorOperationRunning()) return;
  acquisition_.Go();
}

void TeachAssistants::CaptureFrame() {
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.TEACHP1;
  // The counter goes up by one until the table is full, then stays at kCaptureRows, so further
  // captures overwrite the last row. A counter of 0 gives row 1.
  const int n = std::min(u.GetCtrlInt(p, "DispTP1Counter"), kCaptureRows - 1) + 1;
  u.SetCtrlVal(p, "DispTP1Counter", n);
  u.SetActiveTableCell(p, kValues, 1, n);
  const MeasurementFrame& f = ctx_.frame;
  // The column order is relied on elsewhere: ComputeSpread reads from the fourth value on, and
  // TeachMeanValues takes its means from columns 4 to 6.
  const uint16_t values[kCaptureColumns] = {f.Red, f.Green, f.Blue, f.X, f.Y, f.Int};
  for (int c = 0; c < kCaptureColumns; ++c) u.SetTableCellVal(p, kValues, c + 1, n, values[c]);
  RefreshMeans();
}

void TeachAssistants::UndoLastFrame() {
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.TEACHP1;
  // The counter stops at 0. Going from 3 to 2 clears row 3 below; at 0 the already unused row 1 is
  // cleared again.
  const int n = std::max(u.GetCtrlInt(p, "DispTP1Counter") - 1, 0);
  u.SetCtrlVal(p, "DispTP1Counter", n);
  // The active cell is placed five rows above the last counted one, but not above row 1: a counter
  // of 8 selects row 3, a counter of 2 selects row 1.
  u.SetActiveTableCell(p, kValues, 1, std::max(n - 5, 1));
  for (int c = 1; c <= kCaptureColumns; ++c) u.SetTableCellVal(p, kValues, c, n + 1, 0);
  RefreshMeans();
}

void TeachAssistants::ResetCaptureTable() {
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.TEACHP1;
  u.SetCtrlAttribute(p, "ButtonTP1ResetTable", ui::Attr::CmdButtonColor, kResetBusyColour);
  // Lets the button's busy colour show before the cells are cleared one by one. Other callbacks
  // may run here, while the counter and the table still hold the old capture.
  ui::Ui::ProcessSystemEvents();
  u.SetCtrlVal(p, "DispTP1Counter", 0);
  for (int r = 1; r <= kCaptureRows; ++r) {
    for (int c = 1; c <= kCaptureColumns; ++c) u.SetTableCellVal(p, kValues, c, r, 0);
  }
  u.SetActiveTableCell(p, kValues, 1, 1);
  for (int c = 1; c <= kCaptureColumns; ++c) u.SetTableCellVal(p, kMean, c, 1, 0);
  u.SetCtrlVal(p, "DispTP1MaxDeltaXY", 0);
  u.SetCtrlVal(p, "DispTP1MaxDeltaInt", 0);
  u.SetCtrlAttribute(p, "ButtonTP1ResetTable", ui::Attr::CmdButtonColor, kButtonGrey);
}

// Works from the table cells and not from stored frames, so captured and hand-edited values are
// treated alike.
void TeachAssistants::RefreshMeans() {
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.TEACHP1;
  // The clamp keeps the row count within the frames array below, whatever the control holds.
  const int n = std::clamp(u.GetCtrlInt(p, "DispTP1Counter"), 0, kCaptureRows);
  if (n == 0) {
    // The last means stay with the module; only what the panel shows is cleared.
    for (int c = 1; c <= kCaptureColumns; ++c) u.SetTableCellVal(p, kMean, c, 1, 0);
    u.SetCtrlVal(p, "DispTP1MaxDeltaXY", 0);
    u.SetCtrlVal(p, "DispTP1MaxDeltaInt", 0);
    return;
  }
  CapturedFrame frames[kCaptureRows];
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < kCaptureColumns; ++c)
      frames[r][static_cast<size_t>(c)] = Word(u.GetTableCellNum(p, kValues, c + 1, r + 1));
  }
  // The means must be stored before ComputeSpread runs, because it measures the spread against
  // captureMeans_.
  captureMeans_ = MeansOf(frames, n);
  for (int c = 0; c < kCaptureColumns; ++c) u.SetTableCellVal(p, kMean, c + 1, 1, captureMeans_[static_cast<size_t>(c)]);
  ComputeSpread();
}

void TeachAssistants::ComputeSpread() {
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.TEACHP1;
  const int n = std::clamp(u.GetCtrlInt(p, "DispTP1Counter"), 0, kCaptureRows);
  CapturedFrame frames[kCaptureRows];
  for (int r = 0; r < n; ++r) {
    // Only X, Y and INT are filled in; the three colour values of each frame are not set here, so
    // the spread must not depend on them.
    for (int c = 3; c < kCaptureColumns; ++c)
      frames[r][static_cast<size_t>(c)] = Word(u.GetTableCellNum(p, kValues, c + 1, r + 1));
  }
  const Spread s = SpreadOf(frames, n, captureMeans_, params_.Param(kCalcmode));
  u.SetCtrlVal(p, "DispTP1MaxDeltaXY", s.maxDist);
  u.SetCtrlVal(p, "DispTP1MaxDeltaInt", s.maxDInt);
}

// Writes the means and the chosen tolerances into the teach row named by EditTPRowNo. It changes
// just the grid; the caller has to read the panels again.
void TeachAssistants::TeachMeanValues() {
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.TEACHP1;
  // A negative row number wraps to a large one, -1 to 65535, so the single comparison below
  // rejects it too. Nothing is written then and the row number does not advance.
  const int rowNo = Word(u.GetCtrlNum(p, "EditTPRowNo"));
  if (rowNo >= kTeachRowCount) return;
  MeanTeachInput in;
  in.calcmode = params_.Param(kCalcmode);
  in.evalmode = params_.Param(kEvalmode);
  // The means and the spread are taken from the panel, not from captureMeans_, so what the
  // operator sees is what is taught. After a reset that is 0, while captureMeans_ still holds the
  // previous result.
  in.meanX = Word(u.GetTableCellNum(p, kMean, 4, 1));
  in.meanY = Word(u.GetTableCellNum(p, kMean, 5, 1));
  in.meanInt = Word(u.GetTableCellNum(p, kMean, 6, 1));
  in.maxDist = Word(u.GetCtrlNum(p, "DispTP1MaxDeltaXY"));
  in.maxDInt = Word(u.GetCtrlNum(p, "DispTP1MaxDeltaInt"));
  in.ctoChoice = u.GetCtrlInt(p, "EditTP1TeachCtoWith");
  in.itoChoice = u.GetCtrlInt(p, "EditTP1TeachItoWith");
  in.typedCto = Word(u.GetCtrlNum(p, "EditTP1ValueCto"));
  in.typedIto = Word(u.GetCtrlNum(p, "EditTP1ValueIto"));
  std::array<uint16_t, 5> row{};
  // The row's present cells are loaded first, so a cell that MeanTeachCells does not set goes back
  // with its old value.
  for (int c = 0; c < 5; ++c) row[static_cast<size_t>(c)] = Word(u.GetTableCellNum(ctx_.p.TTP, kTeachGrid, c + 1, rowNo + 1));
  const int count = MeanTeachCells(in, row);
  // Only the first count cells are written: with a count of 4, column 5 of the grid is not
  // touched.
  for (int c = 0; c < count; ++c) u.SetTableCellVal(ctx_.p.TTP, kTeachGrid, c + 1, rowNo + 1, row[static_cast<size_t>(c)]);
  AdvanceRowNo(p, rowNo);
}

void TeachAssistants::AdvanceRowNo(int panel, int row) {
  // Moves on only when RadioInc is 1, and stops at the last row in use: with a TeachRowCount of 5,
  // row 3 leads to row 4, and row 4 stays.
  if (ctx_.ui.GetCtrlInt(ctx_.p.TTP, "RadioInc") == 1 && row < ctx_.TeachRowCount - 1)
    ctx_.ui.SetCtrlVal(panel, "EditTPRowNo", row + 1);
}

}  // namespace tavolux
