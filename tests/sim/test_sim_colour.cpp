// The simulator's colour evaluation: which teach row a measurement hits in each evaluation mode,
// and the coordinates it computes.
#include <gtest/gtest.h>

#include "sim/colour_model.h"

namespace tavolux::sim {
namespace {

// Three taught rows; rows 0 and 1 overlap around X 1050 .. 1100.
ParamImage SmallTable(uint16_t evalMode, uint16_t calcMode = 0, uint16_t maxCol = 3) {
  ParamImage p{};
  p[kWordEvalmode] = evalMode;
  p[kWordCalcmode] = calcMode;
  p[kWordMaxColNo] = maxCol;
  p[kWordIntlim] = 100;
  const std::array<std::array<uint16_t, 7>, 3> rows{{
      {1000, 1000, 100, 2000, 200, 7, 0},
      {1150, 1000, 300, 2000, 200, 8, 0},
      {3000, 500, 50, 1000, 100, 9, 0},
  }};
  for (size_t r = 0; r < rows.size(); ++r)
    for (size_t k = 0; k < 7; ++k) p[static_cast<size_t>(RowBase(static_cast<int>(r))) + k] = rows[r][k];
  return p;
}

TEST(SimColour, EvaluationModes) {
  struct Case {
    const char* what;
    ParamImage p;
    uint16_t a, b, c;
    uint16_t colour;
    int16_t deltaC;
  };
  const Case cases[] = {
      {"first hit takes the first row that contains it", SmallTable(kFirstHit), 1090, 1000, 2000, 0, 90},
      {"best hit takes the nearest containing row", SmallTable(kBestHit), 1090, 1000, 2000, 1, 60},
      {"first hit, no hit: distance to the last enabled row", SmallTable(kFirstHit), 2000, 2000, 2000, 255, 1803},
      {"first hit, MAXCOL-No 1: row 0 is the last enabled", SmallTable(kFirstHit, 0, 1), 1300, 1000, 2000, 255, 300},
      {"best hit, no hit", SmallTable(kBestHit), 2000, 2000, 2000, 255, -1},
      {"min dist ignores the colour tolerance", SmallTable(kMinDist), 2900, 500, 1000, 2, 100},
      {"min dist still needs the intensity band", SmallTable(kMinDist), 1000, 1000, 2500, 255, -1},
      {"intensity band gates a hit", SmallTable(kBestHit), 1000, 1000, 2201, 255, -1},
      {"below INTLIM nothing is detected", SmallTable(kFirstHit), 1000, 1000, 99, 255, -1},
      {"MAXCOL-No 0 evaluates no row", SmallTable(kFirstHit, 0, 0), 1000, 1000, 2000, 255, -1},
      {"MAXCOL-No above 31 counts as 31", SmallTable(kBestHit, 0, 40), 1000, 1000, 2000, 0, 0},
      // Three-dimensional modes: Value3 is INT, Value4 the sphere radius.
      {"sphere hit", SmallTable(kFirstHit, 2), 1000, 1000, 150, 0, 50},
      {"outside every sphere", SmallTable(kFirstHit, 2), 4000, 4000, 4000, 255, 5371},
  };
  for (const Case& c : cases) {
    const TeachResult r = EvaluateTeachTable(c.p, c.a, c.b, c.c);
    EXPECT_EQ(r.colourNo, c.colour) << c.what;
    EXPECT_EQ(r.deltaC, c.deltaC) << c.what;
  }
}

TEST(SimColour, GroupsAndCol5) {
  ParamImage p = SmallTable(kBestHit);
  EXPECT_EQ(EvaluateTeachTable(p, 3000, 500, 1000).group, 255);  // groups off
  p[kWordColorGroups] = 1;
  EXPECT_EQ(EvaluateTeachTable(p, 3000, 500, 1000).group, 9);

  // COL5 looks at the first five rows only and never reports a group.
  ParamImage col5 = SmallTable(kCol5, 0, 6);
  col5[kWordColorGroups] = 1;
  const size_t row5 = static_cast<size_t>(RowBase(5));
  col5[row5] = 500, col5[row5 + 1] = 3000, col5[row5 + 2] = 100, col5[row5 + 3] = 2000, col5[row5 + 4] = 200;
  EXPECT_EQ(EvaluateTeachTable(col5, 500, 3000, 2000).colourNo, 255);
  const TeachResult hit = EvaluateTeachTable(col5, 3000, 500, 1000);
  EXPECT_EQ(hit.colourNo, 2);
  EXPECT_EQ(hit.group, 255);
}

TEST(SimColour, Coordinates) {
  const CubeRootTable cube = FactoryCubeRootTable();
  EXPECT_EQ(cube[1], 2519);
  EXPECT_EQ(cube[4], 3999);
  EXPECT_EQ(cube[255], 15979);

  Reading r;
  r.cal = {3000, 1000, 95};
  ComputeCoordinates(r, 0, cube);
  EXPECT_EQ(r.a, 4095 * 3000 / 4095);
  EXPECT_EQ(r.b, 1000);
  EXPECT_EQ(r.c, 1365);

  r.cal = {2048, 2048, 2048};  // grey: on the neutral point of s and i
  ComputeCoordinates(r, 3, cube);
  EXPECT_EQ(r.a, 2048);
  EXPECT_EQ(r.b, 2048);
  EXPECT_EQ(r.c, cube[128] * 3 / 12);

  r.cal = {0, 0, 0};
  ComputeCoordinates(r, 2, cube);
  EXPECT_EQ(r.a, 0);
  EXPECT_EQ(r.c, 0);
}

}  // namespace
}  // namespace tavolux::sim
