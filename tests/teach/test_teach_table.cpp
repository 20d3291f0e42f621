// Default tolerances of TEACH DATA TO, the live colour it gives a row, and the CALCMODE
// rearrangement, without panels.
#include <gtest/gtest.h>

#include "core/model/live_colour.h"
#include "core/model/teach_table.h"

using namespace tavolux;

TEST(TeachTable, TaughtCellsFollowEvaluationModeCalculationModeAndPowerMode) {
  // Three different values, so that a cell filled from the wrong input shows up.
  constexpr uint16_t X = 1111, Y = 2222, I = 3333;
  struct Case {
    uint16_t eval, calc, pmode;
    std::array<uint16_t, 5> cells;
    // How many leading cells are written: 5 in two dimensions, 4 in three. Cells beyond the count
    // are not compared, so the 0 in those rows is only a filler.
    int count;
  };
  // The evaluation mode picks the colour tolerance: 200 for best hit, 40 for minimum distance,
  // otherwise 100. The intensity tolerance is 50 in the s/i mode; in X/Y/INT it halves from static
  // to dynamic power, 200 to 100 or 100 to 50. The unknown evaluation mode 9 gets the same values
  // as first hit.
  const Case cases[] = {
      {kEvalBestHit, kCalcXyInt, kPmodeStat, {X, Y, 200, I, 200}, 5},
      {kEvalBestHit, kCalcXyInt, kPmodeDyn, {X, Y, 200, I, 100}, 5},
      {kEvalBestHit, kCalcSiM, kPmodeStat, {X, Y, 200, I, 50}, 5},
      {kEvalBestHit, kCalcXyInt3, kPmodeStat, {X, Y, I, 200, 0}, 4},
      {kEvalMinDist, kCalcXyInt, kPmodeStat, {X, Y, 40, I, 200}, 5},
      {kEvalMinDist, kCalcXyInt, kPmodeDyn, {X, Y, 40, I, 100}, 5},
      {kEvalMinDist, kCalcSiM, kPmodeDyn, {X, Y, 40, I, 50}, 5},
      {kEvalMinDist, kCalcSiM3, kPmodeDyn, {X, Y, I, 40, 0}, 4},
      {kEvalFirstHit, kCalcXyInt, kPmodeStat, {X, Y, 100, I, 100}, 5},
      {kEvalFirstHit, kCalcXyInt, kPmodeDyn, {X, Y, 100, I, 50}, 5},
      {kEvalFirstHit, kCalcSiM, kPmodeStat, {X, Y, 100, I, 50}, 5},
      {kEvalFirstHit, kCalcXyInt3, kPmodeDyn, {X, Y, I, 100, 0}, 4},
      {kEvalCol5, kCalcXyInt, kPmodeDyn, {X, Y, 100, I, 50}, 5},
      {kEvalCol5, kCalcSiM3, kPmodeStat, {X, Y, I, 100, 0}, 4},
      {9, kCalcXyInt, kPmodeStat, {X, Y, 100, I, 100}, 5},
  };
  for (const Case& c : cases) {
    std::array<uint16_t, 5> cells{};
    const int count = TaughtCells(c.eval, c.calc, c.pmode, X, Y, I, cells);
    EXPECT_EQ(count, c.count) << "eval " << c.eval << " calc " << c.calc << " pmode " << c.pmode;
    for (int k = 0; k < count; ++k)
      EXPECT_EQ(cells[k], c.cells[k]) << "eval " << c.eval << " calc " << c.calc << " pmode " << c.pmode
                                      << " cell " << k + 1;
  }
}

TEST(TeachTable, ConversionBetweenTwoAndThreeDimensionalModes) {
  // All five cells differ, so each one can be followed to its new column.
  const TeachRow row2d{{100, 200, 30, 900, 60}};
  struct Case {
    uint16_t from, to;
    std::array<uint16_t, 5> want;
  };
  // Modes 0 and 1 are two-dimensional, 2 and 3 three-dimensional, and cells move only when that
  // changes. So 0 to 3 rearranges the row, while 0 to 1 and 2 to 3 return it as it was, and so
  // does the unknown target 7.
  const Case cases[] = {
      {0, 2, {100, 200, 900, 30, 1}}, {1, 3, {100, 200, 900, 30, 1}}, {0, 3, {100, 200, 900, 30, 1}},
      {0, 1, {100, 200, 30, 900, 60}}, {1, 0, {100, 200, 30, 900, 60}}, {0, 0, {100, 200, 30, 900, 60}},
      {2, 3, {100, 200, 30, 900, 60}}, {0, 7, {100, 200, 30, 900, 60}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConvertTeachRow(row2d, c.from, c.to).v, c.want) << c.from << " -> " << c.to;

  // And back: TOL becomes both tolerances; the intensity returns to column 4.
  const TeachRow row3d = ConvertTeachRow(row2d, 0, 2);
  // The way back is not an exact inverse: the intensity tolerance of 60 was dropped on the way out
  // and comes back as 30.
  EXPECT_EQ(ConvertTeachRow(row3d, 2, 0).v, (std::array<uint16_t, 5>{100, 200, 30, 900, 30}));
  EXPECT_EQ(ConvertTeachRow(row3d, 3, 1).v, (std::array<uint16_t, 5>{100, 200, 30, 900, 30}));

  TeachTable table;
  // The row number in the first cell shows that every row is converted in its own place: {r, 1, 2,
  // 3, 4} must become {r, 1, 3, 2, 1}.
  for (int r = 0; r < kTeachRowCount; ++r) table.rows[r] = TeachRow{{uint16_t(r), 1, 2, 3, 4}};
  ConvertTeachTable(table, 1, 2);
  for (int r = 0; r < kTeachRowCount; ++r)
    EXPECT_EQ(table.rows[r].v, (std::array<uint16_t, 5>{uint16_t(r), 1, 3, 2, 1})) << r;
}

// The live colour that TEACH DATA TO gives a row: 12-bit channels scaled to 8 bits, each part
// limited to 255 so that a calibrated value above 4095 never spills into its neighbour.
TEST(LiveColour, EachChannelIsScaledAndLimitedTo255) {
  struct Case {
    uint16_t red, green, blue;
    uint32_t rgb;
  };
  // Scaling divides by 16 and drops the fraction: 16, 32, 48 give 1, 2, 3, and 15 gives 0. 4096
  // would give 256, one more than a byte holds, and is limited to 255.
  const Case cases[] = {
      {0, 0, 0, 0x000000},          {4095, 4095, 4095, 0xFFFFFF}, {16, 32, 48, 0x010203},
      {4096, 0, 0, 0xFF0000},       {0, 5000, 0, 0x00FF00},       {0, 0, 65535, 0x0000FF},
      {65535, 65535, 65535, 0xFFFFFF}, {8000, 15, 4100, 0xFF00FF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LiveColour(c.red, c.green, c.blue), c.rgb) << c.red << " " << c.green << " " << c.blue;
    // The overload that takes a frame must agree with the one that takes three channels.
    MeasurementFrame f;
    f.Red = c.red;
    f.Green = c.green;
    f.Blue = c.blue;
    EXPECT_EQ(LiveColour(f), c.rgb);
  }
}
