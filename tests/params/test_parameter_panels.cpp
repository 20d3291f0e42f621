// The working copy against the real parameter panels.
#include <gtest/gtest.h>

#include "gui/parameter_panels.h"
#include "support/app_fixture.h"

using namespace tavolux;
using tavolux::test::AppFixture;

namespace {
// Values every control can show: ring words take one of their entries.
WorkingCopy PanelValues() {
  WorkingCopy wc;
  // The 17 values are for the words that have a control; the remaining elements are
  // zero-initialised and stay 0 in the working copy.
  const uint16_t words[kParameterWordCount] = {
      777, 1, 12, 2, 345, 6, 17, 2, 5, 3, 1, 1500, 2600, 1, 2, 200, 450};
  for (int k = 0; k < kParameterWordCount; ++k) wc.params[k] = words[k];
  for (int r = 0; r < kTeachRowCount; ++r) {
    // Column and row are both readable from the value: row index 30, column index 4 holds 4030. A
    // transposed or shifted cell therefore fails the comparison.
    for (int c = 0; c < 5; ++c) wc.teach.rows[r].v[c] = static_cast<uint16_t>(1000 * c + r);
    wc.groups[r] = static_cast<uint16_t>(30 - r);
    // Values from 60000 up do not fit a signed 16-bit number, so a signed conversion on the way
    // through the grid would show.
    wc.hold[r] = static_cast<uint16_t>(60000 + r);
  }
  return wc;
}
}  // namespace

TEST_F(AppFixture, WriteThenReadParameterPanelsReturnsEveryShownValue) {
  Start(false);
  ParameterPanels panels(ctx());
  const WorkingCopy wanted = PanelValues();
  ctx().wc = wanted;
  panels.WriteParameterPanels();
  // Emptying the working copy leaves the panels as the source of the values compared below.
  ctx().wc = WorkingCopy();
  panels.ReadParameterPanels();
  for (int k = 0; k < 17; ++k) EXPECT_EQ(ctx().wc.params[k], wanted.params[k]) << "word " << k;
  EXPECT_EQ(ctx().wc.groups, wanted.groups);
  EXPECT_EQ(ctx().wc.hold, wanted.hold);
  for (int r = 0; r < kTeachRowCount; ++r) EXPECT_EQ(ctx().wc.teach.rows[r].v, wanted.teach.rows[r].v) << r;
}

TEST_F(AppFixture, HoldGridFirstRowIsParameterWordFourAndTheRestRowHolds) {
  Start(false);
  ParameterPanels panels(ctx());
  u().SetTableCellVal(p().PARAP2, "EditGridHold", 1, 1, 99);
  u().SetTableCellVal(p().PARAP2, "EditGridHold", 1, 2, 11);
  // Hold grid row n belongs to hold[n - 2] from row 2 on, so the last entry, hold[30], sits in row
  // 32. The groups grid has no such shift: its row 31 is groups[30].
  u().SetTableCellVal(p().PARAP2, "EditGridHold", 1, 32, 33);
  u().SetTableCellVal(p().PARAP2, "EditGridGroups", 1, 31, 4);
  u().SetTableCellVal(p().TTP, "GridCtt", 5, 31, 555);
  panels.ReadParameterPanels();
  EXPECT_EQ(ctx().wc.params[kHold], 99);
  EXPECT_EQ(ctx().wc.hold[0], 11);
  EXPECT_EQ(ctx().wc.hold[30], 33);
  EXPECT_EQ(ctx().wc.groups[30], 4);
  EXPECT_EQ(ctx().wc.teach.rows[30].v[4], 555);
  panels.PackParameterBlock();
  EXPECT_EQ(ctx().wc.block[kHold], 99);
  // The 30 parameter words come first, then seven words per teach row with the hold value last.
  // Row index 30 gives 30 + 210 + 6 = 246; row index 0 gives 36.
  EXPECT_EQ(ctx().wc.block[30 + 7 * 30 + 6], 33);
  EXPECT_EQ(ctx().wc.block[30 + 6], 11);
}

TEST_F(AppFixture, MaxColNoFromTheSensorArrivesCutOnThePanel) {
  Start(false);
  ParameterPanels panels(ctx());
  panels.ReadParameterPanels();
  for (int i = 0; i < 18; ++i) ctx().wc.block[i] = 0;
  ctx().wc.block[0] = 170;
  ctx().wc.block[1] = 3;
  ctx().wc.block[2] = 1;
  // In an answer the parameters start after three leading words, so parameter word k is found at
  // index 3 + k. The 50 exceeds the 31 rows there are and must be cut.
  ctx().wc.block[3 + kMaxColNo] = 50;
  panels.ApplyParameterAnswer();
  panels.WriteParameterPanels();
  EXPECT_EQ(u().GetCtrlInt(p().PARAP1, "EditMaxcolNo"), 31);
}
