// The mean-value and recorded-value teach panels, on the real panels and against the simulator.
#include <QAbstractSpinBox>
#include <QApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include "link/link_fixture.h"
#include "gui/acquisition.h"
#include "gui/teach_assistants.h"
#include "core/model/teach_table.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

using Row = std::array<uint16_t, 5>;

// Feeds hand-made frames to the two teach panels and checks what they show and what they write
// into the teach table. A frame is put into the context first; a capture click or RecordTracePoint
// then takes it from there, and a teach click turns the result into a table row. The first panel
// averages captured frames, while the second lets a cursor choose one recorded frame. A second
// fixture runs the same panels in a live acquisition loop, which a test ends by clearing
// AcquisitionRunning.
class AssistantsTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Start(true);
    popups.shown.clear();
  }
  TeachAssistants& ta() { return app->assistants(); }
  int tp1() { return p().TEACHP1; }
  int tp2() { return p().TEACHP2; }
  void Click(int panel, const char* name) { QTest::mouseClick(u().Ctrl(panel, name).body(), Qt::LeftButton); }
  // The arguments start with X, Y and intensity, unlike the field order of the frame; the colours
  // stay 0 unless a test needs them.
  void Frame(uint16_t x, uint16_t y, uint16_t intensity, uint16_t r = 0, uint16_t g = 0, uint16_t b = 0) {
    MeasurementFrame& f = ctx().frame;
    f.Red = r, f.Green = g, f.Blue = b, f.X = x, f.Y = y, f.Int = intensity;
  }
  void Modes(uint16_t calc, uint16_t eval, uint16_t pmode = kPmodeStat) {
    u().SetCtrlVal(p().PARAP1, "Calcmode", calc);
    u().SetCtrlVal(p().PARAP1, "Evalmode", eval);
    u().SetCtrlVal(p().PARAP1, "EditPmode", pmode);
    // Calcmode goes into the working copy as well as the control, so that both agree whichever is
    // read. The other two modes are set in their controls only.
    ctx().wc.params[kCalcmode] = calc;
  }
  Row RowAt(int r) {
    Row v{};
    // Rows and columns are given from 0 and shifted to the table's count from 1, so RowAt(4) reads
    // table row 5.
    for (int c = 0; c < 5; ++c) v[c] = static_cast<uint16_t>(u().GetTableCellNum(p().TTP, "GridCtt", c + 1, r + 1));
    return v;
  }
  void SetRow(int r, const Row& v) {
    for (int c = 0; c < 5; ++c) u().SetTableCellVal(p().TTP, "GridCtt", c + 1, r + 1, v[c]);
  }
  double Num(int panel, const char* name) { return u().GetCtrlNum(panel, name); }
  double Cell(const char* grid, int col, int row) { return u().GetTableCellNum(tp1(), grid, col, row); }
  void Record(uint16_t x, uint16_t y, uint16_t intensity) {
    Frame(x, y, intensity);
    // The point is taken from the context's frame, so the frame must be filled first.
    ta().RecordTracePoint();
  }
  // Where a value of the graph lands on screen.
  QPoint PixelOf(const char* graph, double a, double b) {
    auto* plot = static_cast<QCustomPlot*>(u().Ctrl(tp2(), graph).body());
    // Recorded points can change the axis ranges, and the conversion uses the ranges and layout of
    // the moment. Without the replot the pixel could belong to an earlier picture.
    plot->replot();
    return QPoint(static_cast<int>(plot->xAxis->coordToPixel(a)), static_cast<int>(plot->yAxis->coordToPixel(b)));
  }
  void DragCursorTo(const char* graph, QPoint to) {
    QWidget* w = u().Ctrl(tp2(), graph).body();
    double cx = 0, cy = 0;
    u().GetGraphCursor(tp2(), graph, 1, &cx, &cy);
    // The press has to land on the cursor to grip it, so its present position is read first and
    // converted to pixels.
    QTest::mousePress(w, Qt::LeftButton, {}, PixelOf(graph, cx, cy));
    QTest::mouseMove(w, to);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
  }
  std::array<double, 3> Shown() { return {Num(tp2(), "DispTP2X"), Num(tp2(), "DispTP2Y"), Num(tp2(), "DispTP2Int")}; }
  std::array<double, 2> Cursor(const char* graph) {
    double a = 0, b = 0;
    u().GetGraphCursor(tp2(), graph, 1, &a, &b);
    return {a, b};
  }
};

}  // namespace

// --- TEACHP1 ------------------------------------------------------------------------------------

TEST_F(AssistantsTest, CaptureUndoAndResetKeepTheCounterInItsLimits) {
  app->shell().ShowViewPanel(3);
  // The intensity equals the capture number, so every row tells which frame it holds: row 99 holds
  // 99, and row 100 holds 100 until the last capture writes 101 over it.
  for (int i = 1; i <= 101; ++i) {
    Frame(1000, 2000, static_cast<uint16_t>(i), 10, 20, 30);
    Click(tp1(), "ButtonTP1Capture");
  }
  EXPECT_EQ(Num(tp1(), "DispTP1Counter"), 100);
  EXPECT_EQ(Cell("GridTP1Values", 6, 100), 101) << "the 101st replaces row 100";
  EXPECT_EQ(Cell("GridTP1Values", 6, 99), 99);
  // The sum of 1 to 99 is 4950; with 101 it is 5051, and whole-number division by 100 gives 50.
  EXPECT_EQ(Cell("GridTP1Mean", 6, 1), (4950 + 101) / 100);  // 1..99 and 101
  EXPECT_EQ(Cell("GridTP1Mean", 1, 1), 10);

  Click(tp1(), "ButtonTP1Undo");
  EXPECT_EQ(Num(tp1(), "DispTP1Counter"), 99);
  EXPECT_EQ(Cell("GridTP1Values", 6, 100), 0);
  // Row 100 no longer counts: 4950 / 99 is exactly 50.
  EXPECT_EQ(Cell("GridTP1Mean", 6, 1), 50);

  // The answer is queued before the click because the question is asked, and answered, inside it.
  popups.confirmAnswers = {false};
  Click(tp1(), "ButtonTP1ResetTable");
  EXPECT_EQ(Num(tp1(), "DispTP1Counter"), 99) << "declined";
  popups.confirmAnswers = {true};
  Click(tp1(), "ButtonTP1ResetTable");
  EXPECT_EQ(popups.LastText(), "Do you really want to reset the table?");
  EXPECT_EQ(Num(tp1(), "DispTP1Counter"), 0);
  EXPECT_EQ(Cell("GridTP1Values", 1, 1), 0);
  EXPECT_EQ(Cell("GridTP1Values", 6, 50), 0);
  EXPECT_EQ(Cell("GridTP1Mean", 6, 1), 0);
  EXPECT_EQ(u().GetCtrlAttribute(tp1(), "ButtonTP1ResetTable", ui::Attr::CmdButtonColor).toUInt(), 0xE0E0E0u);

  // UNDO at 0 keeps 0 and clears row 1, the means and both deviations; the module keeps its means.
  u().SetTableCellVal(tp1(), "GridTP1Values", 4, 1, 77);
  u().SetTableCellVal(tp1(), "GridTP1Mean", 4, 1, 55);
  u().SetCtrlVal(tp1(), "DispTP1MaxDeltaXY", 9);
  Click(tp1(), "ButtonTP1Undo");
  EXPECT_EQ(Num(tp1(), "DispTP1Counter"), 0);
  EXPECT_EQ(Cell("GridTP1Values", 4, 1), 0);
  EXPECT_EQ(Cell("GridTP1Mean", 4, 1), 0);
  EXPECT_EQ(Num(tp1(), "DispTP1MaxDeltaXY"), 0);
  // Means() counts from 0 and the grid from 1, so index 3 is column 4, the X value. Every captured
  // frame had X 1000.
  EXPECT_EQ(ta().Means()[3], 1000) << "CaptureMeans keeps its last values";
}

TEST_F(AssistantsTest, EditingACapturedCellUpdatesMeansAndDeviationsAtOnce) {
  Modes(kCalcXyInt, kEvalBestHit);
  Frame(100, 100, 100);
  ta().CaptureFrame();
  ta().CaptureFrame();
  EXPECT_EQ(Num(tp1(), "DispTP1MaxDeltaXY"), 0);
  // The operator types 108 into X of frame 2.
  auto* table = u().Ctrl(tp1(), "GridTP1Values").table();
  app->shell().ShowViewPanel(3);
  // Qt counts from 0: row 1, column 3 here is column 4, row 2 in the check below.
  table->setCurrentCell(1, 3);
  table->edit(table->currentIndex());
  // A spin box contains a line edit of its own, so the spin box is looked for first and the plain
  // line edit only when there is none.
  QWidget* editor = table->viewport()->findChild<QAbstractSpinBox*>();
  if (!editor) editor = table->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  // Selecting everything first makes the typed digits replace the 100 instead of joining it.
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor, "108");
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::processEvents();  // the view commits the editor's value from a queued call
  EXPECT_EQ(Cell("GridTP1Values", 4, 2), 108);
  EXPECT_EQ(Cell("GridTP1Mean", 4, 1), 104);
  // X is now 100 and 108 around a mean of 104, and Y has not moved, so each frame lies 4 away.
  EXPECT_EQ(Num(tp1(), "DispTP1MaxDeltaXY"), 4);
}

TEST_F(AssistantsTest, TeachWritesTheMeansWithTheChosenTolerancesAndAdvancesTheRow) {
  struct Case {
    uint16_t calc, eval;
    int cto, ito;
    Row want;
  };
  // Frames (X, Y, INT) (100, 100, 100) and (106, 108, 112): means 103, 104, 106; distance
  // 5 (3, 4) or 7 with INT 6 (sqrt 61); INT deviation 6. Typed CTO 10, ITO 20.
  const Case cases[] = {
      {kCalcXyInt, kEvalBestHit, 2, 1, {103, 104, 15, 106, 6}},
      {kCalcSiM, kEvalMinDist, 0, 3, {103, 104, 40, 106, 9}},
      {kCalcXyInt3, kEvalFirstHit, 1, 0, {103, 104, 106, 7, 9}},
      {kCalcSiM3, kEvalCol5, 3, 2, {103, 104, 106, 9, 9}},
  };
  for (const Case& c : cases) {
    Modes(c.calc, c.eval);
    ta().ApplyTeachAssistantLabels();
    // The reset starts the counter again, so each case averages just its own two frames.
    popups.confirmAnswers = {true};
    Click(tp1(), "ButtonTP1ResetTable");
    Frame(100, 100, 100);
    Click(tp1(), "ButtonTP1Capture");
    Frame(106, 108, 112);
    Click(tp1(), "ButtonTP1Capture");
    u().SetCtrlVal(tp1(), "EditTP1TeachCtoWith", c.cto);
    u().SetCtrlVal(tp1(), "EditTP1TeachItoWith", c.ito);
    u().SetCtrlVal(tp1(), "EditTP1ValueCto", 10);
    u().SetCtrlVal(tp1(), "EditTP1ValueIto", 20);
    u().SetCtrlVal(tp1(), "EditTPRowNo", 4);
    // The nines mark the row, so a column that teaching leaves alone can be told from one it
    // writes.
    SetRow(4, {9, 9, 9, 9, 9});
    const uint32_t colour = ctx().RowColors[4];
    Click(tp1(), "ButtonTP1Teach");
    EXPECT_EQ(RowAt(4), c.want) << "calc " << c.calc << " eval " << c.eval;
    EXPECT_EQ(ctx().wc.teach.rows[4].v, c.want) << "the working copy follows";
    EXPECT_EQ(Num(tp1(), "EditTPRowNo"), 4) << "no auto-increment";
    EXPECT_EQ(ctx().RowColors[4], colour);
  }
}

TEST_F(AssistantsTest, AutoIncrementOfRowNoStopsAtThirty) {
  // The increment switch sits on the teach table panel, yet both assistants obey it.
  u().SetCtrlVal(p().TTP, "RadioInc", 1);
  u().SetCtrlVal(p().TAP, "EditSetColor", 1);  // automatic colours: the assistants still leave them
  ctx().LiveColour = 0x123456;
  for (int panel : {tp1(), tp2()}) {
    // From 29 the number moves to 30, from 30 it stays, as that is the last row, and from 0 it
    // moves to 1.
    const std::pair<int, int> cases[] = {{29, 30}, {30, 30}, {0, 1}};
    for (const auto& [from, to] : cases) {
      u().SetCtrlVal(panel, "EditTPRowNo", from);
      Click(panel, panel == tp1() ? "ButtonTP1Teach" : "ButtonTP2Teach");
      EXPECT_EQ(Num(panel, "EditTPRowNo"), to) << u().PanelName(panel).toStdString() << " from " << from;
    }
  }
  // Both panels taught row 29 while the live colour was 0x123456; the row still has its default
  // colour.
  EXPECT_EQ(ctx().RowColors[29], 0x800000u);
}

TEST_F(AssistantsTest, LabelsFollowTheCalculationAndEvaluationModes) {
  Modes(kCalcSiM, kEvalMinDist);
  ta().ApplyTeachAssistantLabels();
  EXPECT_EQ(u().GetTableColumnLabel(tp1(), "GridTP1Values", 6), "M");
  EXPECT_EQ(u().GetTableColumnLabel(tp1(), "GridTP1Mean", 4), "s");
  EXPECT_EQ(u().GetCtrlAttribute(tp1(), "EditTP1TeachCtoWith", ui::Attr::Label).toString(), "TEACH siTO WITH");
  EXPECT_EQ(u().GetLabelFromIndex(tp1(), "EditTP1TeachItoWith", 2), "d M+VALUE MTO");
  EXPECT_EQ(u().GetLabelFromIndex(tp1(), "EditTP1TeachItoWith", 3), "NO CHANGE");
  // MIN DIST brings its own colour tolerance, so the choice and the typed value are dimmed.
  EXPECT_TRUE(u().IsDimmed(tp1(), "EditTP1TeachCtoWith"));
  EXPECT_TRUE(u().IsDimmed(tp1(), "EditTP1ValueCto"));
  EXPECT_EQ(u().GetCtrlAttribute(tp2(), "GraphXIntTP2", ui::Attr::Label).toString(), "s/M");
  EXPECT_EQ(u().GetCtrlAttribute(tp2(), "DispTP2Y", ui::Attr::Label).toString(), "i");
  EXPECT_EQ(u().GetCtrlAttribute(tp2(), "DispTP2X", ui::Attr::LabelBgColor).toUInt(), 0x00FF00u);
  EXPECT_EQ(u().GetCtrlAttribute(tp2(), "DispTP2Y", ui::Attr::TextBgColor).toUInt(), 0xFFFF00u);

  // The second half builds on the first: dimming has to be lifted again, and the "d M" checked
  // further down is left over from the s/i/M labels set above.
  Modes(kCalcXyInt3, kEvalBestHit);
  ta().ApplyTeachAssistantLabels();
  EXPECT_FALSE(u().IsDimmed(tp1(), "EditTP1TeachCtoWith"));
  EXPECT_EQ(u().GetCtrlAttribute(tp1(), "DispTP1MaxDeltaXY", ui::Attr::Label).toString(), "d (X/Y/INT)");
  EXPECT_EQ(u().GetCtrlAttribute(tp1(), "DispTP1MaxDeltaInt", ui::Attr::Label).toString(), "d M") << "unchanged in mode 2";
  // With INT inside the common tolerance there is no separate one to set, so its controls are
  // hidden. Teaching leaves the fifth column alone in this mode as well.
  for (const char* c : {"EditTP1TeachItoWith", "EditTP1ValueIto", "DispTP1MaxDeltaInt"})
    EXPECT_FALSE(u().GetCtrlAttribute(tp1(), c, ui::Attr::Visible).toBool()) << c;
  EXPECT_EQ(u().GetCtrlAttribute(tp2(), "GraphYIntTP2", ui::Attr::Label).toString(), "Y/INT");
  EXPECT_EQ(u().GetCtrlAttribute(tp2(), "DispTP2X", ui::Attr::LabelBgColor).toUInt(), 0xE0E0E0u);
  EXPECT_EQ(u().GetCtrlAttribute(tp2(), "DispTP2Y", ui::Attr::TextBgColor).toUInt(), 0x00FF00u);
}

// --- TEACHP2 ------------------------------------------------------------------------------------

TEST_F(AssistantsTest, CursorsSnapToRecordedPointsAndFollowEachOther) {
  Click(p().DATAP, "ButtonTeachRecVal");
  ASSERT_TRUE(u().IsPanelVisible(tp2()));
  Record(1000, 1000, 500);
  Record(2000, 1500, 800);
  Record(3000, 2500, 1200);
  EXPECT_EQ(Shown(), (std::array<double, 3>{3000, 2500, 1200})) << "the newest frame";
  EXPECT_EQ(u().GetNumCloudPoints(tp2(), "GraphXYTP2"), 3);

  // Near, not on, the second point of the X/Y graph: the cursor snaps onto it.
  DragCursorTo("GraphXYTP2", PixelOf("GraphXYTP2", 2000, 1500) + QPoint(3, -2));
  EXPECT_EQ(Cursor("GraphXYTP2"), (std::array<double, 2>{2000, 1500}));
  EXPECT_EQ(Shown(), (std::array<double, 3>{2000, 1500, 800}));
  // Each graph plots another pair of the same frame (2000, 1500, 800), so all three cursors must
  // move to the chosen frame together.
  EXPECT_EQ(Cursor("GraphXIntTP2"), (std::array<double, 2>{2000, 800}));
  EXPECT_EQ(Cursor("GraphYIntTP2"), (std::array<double, 2>{1500, 800}));

  // TEACH takes the cursor's frame (mode 0, MIN DIST, DYN).
  Modes(kCalcXyInt, kEvalMinDist, kPmodeDyn);
  u().SetCtrlVal(tp2(), "EditTPRowNo", 3);
  Click(tp2(), "ButtonTP2Teach");
  EXPECT_EQ(RowAt(3), (Row{2000, 1500, 40, 800, 100}));
  // Teaching also makes the chosen frame the current one: the last recorded frame had left 1200
  // here.
  EXPECT_EQ(ctx().frame.Int, 800);
}

TEST_F(AssistantsTest, EqualXAndYSelectTheEarlierFrame) {
  app->shell().ShowViewPanel(4);
  Record(1000, 1000, 500);
  Record(2000, 1500, 800);
  Record(2000, 1500, 900);
  DragCursorTo("GraphXYTP2", PixelOf("GraphXYTP2", 2000, 1500));
  // Both frames fall on one spot in the X/Y graph, and the lower index wins, so INT is 800 and not
  // 900.
  EXPECT_EQ(Shown()[2], 800);
  // In the X/INT graph the two are apart: the later one can be chosen there.
  DragCursorTo("GraphXIntTP2", PixelOf("GraphXIntTP2", 2000, 900));
  EXPECT_EQ(Shown()[2], 900);
  EXPECT_EQ(Cursor("GraphXYTP2"), (std::array<double, 2>{2000, 1500}));
}

TEST_F(AssistantsTest, ArrowKeysStepTheCursorFromFrameToFrame) {
  app->shell().ShowViewPanel(4);
  Record(1000, 1000, 500);
  Record(2000, 1500, 800);
  Record(3000, 2500, 1200);
  QWidget* graph = u().Ctrl(tp2(), "GraphXIntTP2").body();
  graph->setFocus();
  QTest::keyClick(graph, Qt::Key_Left);
  EXPECT_EQ(Shown(), (std::array<double, 3>{2000, 1500, 800})) << "from the newest back one";
  EXPECT_EQ(Cursor("GraphXYTP2"), (std::array<double, 2>{2000, 1500}));
  QTest::keyClick(graph, Qt::Key_Left);
  // There are only two frames before the newest, so this third step to the left has nowhere to go.
  QTest::keyClick(graph, Qt::Key_Left);
  EXPECT_EQ(Shown()[0], 1000) << "stops at the first";
  // One step from the first frame leads to the second, whose Y and INT are 1500 and 800.
  QTest::keyClick(graph, Qt::Key_Right);
  EXPECT_EQ(Cursor("GraphYIntTP2"), (std::array<double, 2>{1500, 800}));
}

TEST_F(AssistantsTest, TeachAfterRecordingTeachesTheNewestFrameWithTheDefaultRule) {
  struct Case {
    uint16_t calc, eval, pmode;
    Row want;
  };
  // Neither case moves a cursor, so X, Y and intensity come from the newest frame. In the first,
  // 100 and 50 are the tolerances on either side of the 700. In the second, the intensity moves to
  // the third column, 200 is the common tolerance, and the 9 set beforehand survives in the fifth.
  const Case cases[] = {
      {kCalcSiM, kEvalFirstHit, kPmodeDyn, {2100, 2200, 100, 700, 50}},
      {kCalcSiM3, kEvalBestHit, kPmodeStat, {2100, 2200, 700, 200, 9}},
  };
  app->shell().ShowViewPanel(4);
  Record(1000, 1000, 500);
  Record(2100, 2200, 700);
  for (const Case& c : cases) {
    Modes(c.calc, c.eval, c.pmode);
    SetRow(8, {9, 9, 9, 9, 9});
    u().SetCtrlVal(tp2(), "EditTPRowNo", 8);
    Click(tp2(), "ButtonTP2Teach");
    EXPECT_EQ(RowAt(8), c.want) << "calc " << c.calc;
  }
}

TEST_F(AssistantsTest, ResetEmptiesGraphsAndCountButNoPointFallsBackToPointZero) {
  app->shell().ShowViewPanel(4);
  Record(1111, 2222, 333);
  Record(1500, 2500, 600);
  popups.confirmAnswers = {false};
  Click(tp2(), "ButtonTP2Reset");
  EXPECT_EQ(Num(tp2(), "DispTP2Counter"), 2) << "declined";
  popups.confirmAnswers = {true};
  Click(tp2(), "ButtonTP2Reset");
  EXPECT_EQ(popups.LastTitle(), "ATTENTION!");
  EXPECT_EQ(Num(tp2(), "DispTP2Counter"), 0);
  for (const char* g : {"GraphXYTP2", "GraphXIntTP2", "GraphYIntTP2"}) EXPECT_EQ(u().GetNumCloudPoints(tp2(), g), 0) << g;
  EXPECT_EQ(Shown(), (std::array<double, 3>{1500, 2500, 600})) << "the displays stay";

  // With no point left a cursor release selects point 0 of the previous recording.
  ta().SyncTraceCursors(0);
  EXPECT_EQ(Shown(), (std::array<double, 3>{1111, 2222, 333}));
  Record(10, 20, 30);
  EXPECT_EQ(Num(tp2(), "DispTP2Counter"), 1);
  EXPECT_EQ(ta().Trace().At(0).v[0], 10);
}

TEST_F(AssistantsTest, TheSixtyThousandthFrameEndsTheRecording) {
  app->shell().ShowViewPanel(4);
  // No loop runs in this test; the flag is set by hand so that its clearing can be seen.
  ctx().AcquisitionRunning = 1;
  // This stops one frame short of full. X stays below 4000, Y below 3000 and INT below 7, so the
  // last frame, 4001, 4002, 4003, cannot be mistaken for an earlier one.
  for (int k = 0; k < RecordedTrace::kCapacity - 1; ++k)
    Record(static_cast<uint16_t>(k % 4000), static_cast<uint16_t>(k / 20), static_cast<uint16_t>(k % 7));
  EXPECT_EQ(ctx().AcquisitionRunning, 1);
  Record(4001, 4002, 4003);
  EXPECT_EQ(ctx().AcquisitionRunning, 0);
  EXPECT_EQ(Num(tp2(), "DispTP2Counter"), 60000);
  EXPECT_EQ(ta().Trace().At(59999).v[2], 4003);
  // Full: a further frame is shown but neither stored nor plotted.
  ctx().AcquisitionRunning = 1;
  Record(7, 8, 9);
  // A full recording clears the flag again at the first further frame, so an acquisition started
  // anew would stop at once.
  EXPECT_EQ(ctx().AcquisitionRunning, 0);
  EXPECT_EQ(Num(tp2(), "DispTP2Counter"), 60000);
  EXPECT_EQ(u().GetNumCloudPoints(tp2(), "GraphXYTP2"), 60000);
  EXPECT_EQ(ta().Trace().At(59999).v[2], 4003);
}

// --- against the simulator ------------------------------------------------------------------------

class AssistantsLive : public LinkFixture {
 protected:
  void SetUp() override {
    LinkFixture::SetUp();
    StartSim(Transport::Tcp, {"--target", "white", "--noise", "0"});
    OpenLinkDirect(Transport::Tcp);
    app->acquisition().onRequest = [this] {
      ++requests;
      if (onRequest) onRequest(requests);
    };
  }
  void Click(int panel, const char* name) { QTest::mouseClick(u().Ctrl(panel, name).body(), Qt::LeftButton); }
  int requests = 0;
  std::function<void(int)> onRequest;
};

TEST_F(AssistantsLive, MeanValueTeachRunsGoAndCapturesLiveFrames) {
  onRequest = [&](int n) {
    // The zero timer puts the clicks off until the event loop runs next, so they do not happen in
    // the middle of the request that called the hook.
    if (n == 5) QTimer::singleShot(0, [&] {
        EXPECT_TRUE(u().IsDimmed(p().MAINP, "ButtonGo"));
        Click(p().TEACHP1, "ButtonTP1Capture");
        Click(p().DATAP, "ButtonTeachMeanVal");  // already running: no second loop
      });
    // The click below returns only when the loop has ended, so the loop must be stopped from
    // inside, here at request 12.
    if (n == 12) ctx().AcquisitionRunning = 0;
  };
  Click(p().DATAP, "ButtonTeachMeanVal");
  EXPECT_TRUE(u().IsPanelVisible(p().TEACHP1));
  EXPECT_EQ(requests, 12);
  EXPECT_EQ(u().GetCtrlNum(p().TEACHP1, "DispTP1Counter"), 1);
  // Further frames arrive after the capture, but without noise they repeat the same values, so the
  // display still equals the captured row.
  EXPECT_EQ(u().GetTableCellNum(p().TEACHP1, "GridTP1Values", 1, 1), u().GetCtrlNum(p().TEACHP1, "DispTP1Red"));
  EXPECT_GT(u().GetTableCellNum(p().TEACHP1, "GridTP1Mean", 4, 1), 0);
  EXPECT_FALSE(u().IsDimmed(p().MAINP, "ButtonGo")) << "busy ended with the loop";
}

TEST_F(AssistantsLive, ResetDuringARecordingStartsAgainFromPointZero) {
  Click(p().DATAP, "ButtonTeachRecVal");
  // The question comes up later, inside the running loop, so its answer has to be waiting before
  // the start.
  popups.confirmAnswers = {true};
  onRequest = [&](int n) {
    if (n == 6) QTimer::singleShot(0, [&] { Click(p().TEACHP2, "ButtonTP2Reset"); });
    if (n == 9) ctx().AcquisitionRunning = 0;
  };
  Click(p().TEACHP2, "ButtonTP2Start");
  EXPECT_EQ(requests, 9);
  // Five frames, the reset, then the frames that followed it from point 0.
  const int after = static_cast<int>(u().GetCtrlNum(p().TEACHP2, "DispTP2Counter"));
  EXPECT_GE(after, 1);
  EXPECT_LE(after, 4);
  EXPECT_EQ(u().GetNumCloudPoints(p().TEACHP2, "GraphXYTP2"), after);
  // Point 0 was written again after the reset; with no noise its X equals that of the latest
  // frame.
  EXPECT_EQ(app->assistants().Trace().At(0).v[0], ctx().frame.X);
  EXPECT_FALSE(u().IsDimmed(p().TEACHP2, "ButtonTP2Start"));
  EXPECT_EQ(u().GetCtrlNum(p().DATAP, "DispX"), 0) << "the live displays rest while recording";
}
