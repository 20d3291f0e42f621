// TEACH DATA TO, RESET and the CALCMODE rearrangement on the real teach-table panel.
#include <QTableWidget>
#include <gtest/gtest.h>

#include "core/link/sensor_link.h"
#include "gui/parameter_transfer.h"
#include "support/app_fixture.h"
#include "gui/teach_operations.h"
#include "core/model/teach_table.h"

using namespace tavolux;
using tavolux::test::AppFixture;

namespace {

using Row = std::array<uint16_t, 5>;

// Drives the panels by setting controls and firing their events, then compares the grid, the
// working copy and the other panels.
class TeachTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Start(true);
    ctx().session.link.AnswerTimeoutS = 0.05;  // no sensor here: the CALCMODE send fails fast
    popups.shown.clear();
  }
  int ttp() { return p().TTP; }
  // Reads what the grid holds, not the working copy. r counts from 0 as EditNo does, hence the + 1
  // for the grid's own numbering.
  Row RowAt(int r) {
    Row v{};
    for (int c = 0; c < 5; ++c) v[c] = static_cast<uint16_t>(u().GetTableCellNum(ttp(), "GridCtt", c + 1, r + 1));
    return v;
  }
  void SetRow(int r, const Row& v) {
    for (int c = 0; c < 5; ++c) u().SetTableCellVal(ttp(), "GridCtt", c + 1, r + 1, v[c]);
  }
  // X and Y go into the displays but the intensity into the current frame, because the teach is
  // expected to pick them up from these places.
  void Live(uint16_t x, uint16_t y, uint16_t intensity) {
    u().SetCtrlVal(p().DATAP, "DispX", x);
    u().SetCtrlVal(p().DATAP, "DispY", y);
    ctx().frame.Int = intensity;
  }
  // Fires both events in the order a choice by the operator raises them; setting the value alone
  // would not be enough to start the rearrangement.
  void ChooseCalcMode(uint16_t mode) {
    u().SetCtrlVal(p().PARAP1, "Calcmode", mode);
    u().Fire(p().PARAP1, "Calcmode", ui::Event::ValueChanged);
    u().Fire(p().PARAP1, "Calcmode", ui::Event::Commit);
  }
};

}  // namespace

TEST_F(TeachTest, TeachDataToWritesTheLiveValuesWithDefaultTolerances) {
  struct Case {
    uint16_t eval, calc, pmode;
    Row want;
  };
  // The third and fifth cells of the first two rows are tolerances chosen by evaluation,
  // calculation and power mode. In the last row the intensity moves to cell 3 with its tolerance
  // of 100 behind it, and the 9 shows that cell 5 was not written.
  const Case cases[] = {
      {kEvalBestHit, kCalcXyInt, kPmodeDyn, {1200, 1300, 200, 2500, 100}},
      {kEvalMinDist, kCalcSiM, kPmodeStat, {1200, 1300, 40, 2500, 50}},
      {kEvalFirstHit, kCalcXyInt3, kPmodeStat, {1200, 1300, 2500, 100, 9}},  // spare untouched
  };
  Live(1200, 1300, 2500);
  for (const Case& c : cases) {
    u().SetCtrlVal(p().PARAP1, "Evalmode", c.eval);
    u().SetCtrlVal(p().PARAP1, "Calcmode", c.calc);
    u().SetCtrlVal(p().PARAP1, "EditPmode", c.pmode);
    u().SetCtrlVal(ttp(), "EditNo", 12);
    SetRow(12, {9, 9, 9, 9, 9});
    // Grid row 13 belongs to teach row 12. Its group is set to 3 to show that teaching leaves the
    // attributes of the row alone.
    u().SetTableCellVal(p().PARAP2, "EditGridGroups", 1, 13, 3);
    u().Fire(ttp(), "ButtonTeachDataTo", ui::Event::Commit);
    EXPECT_EQ(RowAt(12), c.want) << "eval " << c.eval << " calc " << c.calc;
    // The neighbour must keep its ones, which catches a slip between EditNo counting from 0 and
    // the grid counting from 1.
    EXPECT_EQ(RowAt(11), (Row{1, 1, 1, 1, 1}));
    EXPECT_EQ(u().GetTableCellNum(p().PARAP2, "EditGridGroups", 1, 13), 3);
    EXPECT_EQ(ctx().wc.teach.rows[12].v, c.want);  // the working copy follows the grid
    EXPECT_EQ(u().GetCtrlInt(ttp(), "EditNo"), 12);  // no auto increment
  }
}

TEST_F(TeachTest, AutoIncrementStopsAtTheLastRow) {
  // With the increment on, a teach moves EditNo from 29 to 30. Row 30 is the last of 31, so the
  // second teach leaves it there.
  u().SetCtrlVal(ttp(), "RadioInc", 1);
  u().SetCtrlVal(ttp(), "EditNo", 29);
  u().Fire(ttp(), "ButtonTeachDataTo", ui::Event::Commit);
  EXPECT_EQ(u().GetCtrlInt(ttp(), "EditNo"), 30);
  u().Fire(ttp(), "ButtonTeachDataTo", ui::Event::Commit);
  EXPECT_EQ(u().GetCtrlInt(ttp(), "EditNo"), 30);
}

TEST_F(TeachTest, ResetAsksThenSetsEveryValueCellToOne) {
  // The first cell differs from row to row: row 3 holds 3 + 5 = 8, which the check after the
  // refused reset looks for.
  for (int r = 0; r < 31; ++r) SetRow(r, {uint16_t(r + 5), 6, 7, 8, 9});
  u().SetCtrlVal(ttp(), "EditNo", 17);
  u().SetCtrlVal(p().TEACHP1, "EditTPRowNo", 4);
  u().SetCtrlVal(p().TEACHP2, "EditTPRowNo", 5);
  u().SetTableCellVal(p().PARAP2, "EditGridGroups", 1, 3, 2);
  u().SetTableCellVal(p().PARAP2, "EditGridHold", 1, 3, 700);
  // One point in each graph, so that the zero counts after the reset prove that it cleared them.
  u().PlotPoint(p().DATAP, "GraphXYTeach", 10, 10, ui::PlotStyle::Dots, 0xFF0000);
  u().PlotPoint(p().P3SIDESVIEW, "Graph3SidesYInt", 10, 10, ui::PlotStyle::Dots, 0xFF0000);

  // The scripted answer is No, so the table must stay as it is. The popup count is checked before
  // the second press adds another question.
  popups.confirmAnswers = {false};
  u().Fire(ttp(), "ButtonResetTable", ui::Event::Commit);
  EXPECT_EQ(RowAt(3), (Row{8, 6, 7, 8, 9}));
  ASSERT_EQ(popups.shown.size(), 1u);
  EXPECT_EQ(popups.shown[0].title, "ATTENTION!");
  EXPECT_EQ(popups.shown[0].text, "Do you really want to reset the table?");

  popups.confirmAnswers = {true};
  u().Fire(ttp(), "ButtonResetTable", ui::Event::Commit);
  for (int r = 0; r < 31; ++r) EXPECT_EQ(RowAt(r), (Row{1, 1, 1, 1, 1})) << r;
  EXPECT_EQ(u().GetCtrlInt(ttp(), "EditNo"), 0);
  EXPECT_EQ(u().GetCtrlInt(p().TEACHP1, "EditTPRowNo"), 0);
  EXPECT_EQ(u().GetCtrlInt(p().TEACHP2, "EditTPRowNo"), 0);
  EXPECT_EQ(u().GetNumGraphPlots(p().DATAP, "GraphXYTeach"), 0);
  EXPECT_EQ(u().GetNumGraphPlots(p().P3SIDESVIEW, "Graph3SidesYInt"), 0);
  // Group and hold time are not value cells and have to survive the reset.
  EXPECT_EQ(u().GetTableCellNum(p().PARAP2, "EditGridGroups", 1, 3), 2);
  EXPECT_EQ(u().GetTableCellNum(p().PARAP2, "EditGridHold", 1, 3), 700);
}

TEST_F(TeachTest, CalcModeChangeRearrangesTheTableAndSendsToRam) {
  // The first and the last row are filled, so a rearrangement that stops short of the end is
  // noticed.
  SetRow(0, {100, 200, 30, 900, 60});
  SetRow(30, {1, 2, 3, 4, 5});
  // Starts from EEPROM, so that the switch to RAM by the mode change can be seen.
  app->transfer().ApplySelector(kTargetEeprom, true);

  ChooseCalcMode(kCalcSiM);  // 0 -> 1: only the headings change
  EXPECT_EQ(RowAt(0), (Row{100, 200, 30, 900, 60}));
  EXPECT_EQ(ctx().ParameterTarget, kTargetRam);
  EXPECT_EQ(u().GetCtrlInt(p().MAINP, "SelectRAM"), 1);
  EXPECT_EQ(u().GetCtrlInt(p().MAINP, "SelectEEPROM"), 0);
  EXPECT_EQ(u().GetTableColumnLabel(ttp(), "GridCtt", 3), "siTO");

  // From two to three dimensions, the intensity 900 moves to column 3, the tolerance 30 to column
  // 4, and the spare becomes 1. The intensity tolerance 60 is lost.
  ChooseCalcMode(kCalcXyInt3);
  EXPECT_EQ(RowAt(0), (Row{100, 200, 900, 30, 1}));
  EXPECT_EQ(RowAt(30), (Row{1, 2, 4, 3, 1}));
  EXPECT_EQ(u().GetTableColumnLabel(ttp(), "GridCtt", 4), "TOL");
  ChooseCalcMode(kCalcSiM3);
  EXPECT_EQ(RowAt(0), (Row{100, 200, 900, 30, 1}));
  // On the way back the single tolerance 30 fills both tolerance columns, so the last cell is 30
  // and not the 60 it began with.
  ChooseCalcMode(kCalcXyInt);
  EXPECT_EQ(RowAt(0), (Row{100, 200, 30, 900, 30}));
  EXPECT_EQ(ctx().wc.params[kCalcmode], kCalcXyInt);
  EXPECT_FALSE(u().IsDimmed(p().PARAP1, "Calcmode"));  // busy state ended
}

TEST_F(TeachTest, EditingAGridCellEndsARunningLoop) {
  ctx().AcquisitionRunning = 1;
  u().Fire(ttp(), "GridCtt", ui::Event::Commit);  // only a changed value ends the loop
  EXPECT_EQ(ctx().AcquisitionRunning, 1);
  QTableWidget* t = u().Ctrl(ttp(), "GridCtt").table();
  // Changes the Qt item directly, as a finished cell edit does. Item (4, 2) counts from 0 with the
  // row first, so it is column 3, row 5 in the grid's own calls.
  t->item(4, 2)->setData(Qt::EditRole, 321);
  EXPECT_EQ(ctx().AcquisitionRunning, 0);
  EXPECT_EQ(u().GetTableCellNum(ttp(), "GridCtt", 3, 5), 321);
}
