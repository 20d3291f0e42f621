// The simulator's colour evaluation: which teach row a measurement hits in each evaluation mode,
// and the coordinates it computes.
#include <gtest/gtest.h>

#include "sim/colour_model.h"
#include "sim/eeprom_file.h"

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

// Measure run backwards lands on the coordinates asked for, in every calculation mode and with
// uneven correction factors and offsets.
TEST(SimColour, ReflectanceForReadsBackAsTheRequestedCoordinates) {
  const EepromImage e = FactoryEeprom();
  const Triple factors{980, 1130, 1310};
  struct Case {
    uint16_t calc, a, b, c;
    int slack;  // s/i/M go through a 256-entry table, so they land to within its steps
  };
  const Case cases[] = {
      {0, 1365, 1365, 2000, 2}, {0, 2600, 700, 900, 2},  {2, 900, 2100, 1500, 2},
      {1, 2100, 1950, 3500, 12}, {3, 1900, 2200, 3000, 12},
  };
  for (const Case& c : cases) {
    ParamImage p = e.params;
    p[kWordCalcmode] = c.calc;
    Rgb refl{};
    ASSERT_TRUE(ReflectanceFor(p, factors, e.offsets, e.cubeRoot, c.a, c.b, c.c, &refl)) << c.calc;
    std::mt19937 rng;
    const Reading r = Measure(refl, p, factors, e.offsets, e.cubeRoot, true, 0.0, rng);
    EXPECT_NEAR(r.a, c.a, c.slack) << "mode " << c.calc;
    EXPECT_NEAR(r.b, c.b, c.slack) << "mode " << c.calc;
    EXPECT_NEAR(r.c, c.c, c.slack) << "mode " << c.calc;
  }
  ParamImage dark = e.params;
  dark[kWordLedMode] = kLedModeOff;
  Rgb refl{};
  EXPECT_FALSE(ReflectanceFor(dark, factors, e.offsets, e.cubeRoot, 1365, 1365, 2000, &refl));
}

// The production line follows the teach table: each taught row's part hits that row all through
// its stay (drift included), then a reject hits nothing, and the belt shows between parts.
TEST(SimColour, LinePartsSitOnTheTaughtRows) {
  const EepromImage e = FactoryEeprom();
  constexpr int kCycle = 3000;
  auto evaluate = [&](const ParamImage& p, qint64 ms) {
    const LineScene s = SceneAt(ms, kCycle, p, e.factors, e.offsets, e.cubeRoot);
    std::mt19937 rng;
    const Reading r = Measure(s.reflectance, p, e.factors, e.offsets, e.cubeRoot, true, 0.0, rng);
    return std::make_pair(s, EvaluateTeachTable(p, r.a, r.b, r.c));
  };

  struct Case {
    const char* what;
    uint16_t calc, eval;
    std::vector<int> rows;  // taught rows, copied from the factory colours in turn
  };
  const Case cases[] = {
      {"factory table, best hit", 0, kBestHit, {0, 1, 2, 3, 4}},
      {"rows spread over the table, first hit", 0, kFirstHit, {3, 7, 20}},
      {"three-dimensional mode", 2, kBestHit, {1, 2, 9}},
      {"COL5 looks at the first five rows only", 0, kCol5, {1, 4, 6}},
  };
  for (const Case& c : cases) {
    ParamImage p = e.params;
    for (int r = 0; r < kTeachRows; ++r)
      for (int k = 0; k < 5; ++k) p[static_cast<size_t>(RowBase(r) + k)] = 1;
    p[kWordCalcmode] = c.calc;
    p[kWordEvalmode] = c.eval;
    p[kWordMaxColNo] = 31;
    for (size_t i = 0; i < c.rows.size(); ++i) {
      const size_t from = static_cast<size_t>(RowBase(static_cast<int>(i)));
      const size_t to = static_cast<size_t>(RowBase(c.rows[i]));
      const uint16_t* f = &e.params[from];
      if (c.calc == 2)  // X, Y, INT, TOL
        p[to] = f[0], p[to + 1] = f[1], p[to + 2] = f[3], p[to + 3] = 200;
      else
        for (size_t k = 0; k < 5; ++k) p[to + k] = f[k];
    }
    std::vector<int> expected = c.rows;
    if (c.eval == kCol5) expected = {1, 4};  // row 6 is beyond the outputs
    const qint64 parts = static_cast<qint64>(expected.size());
    for (qint64 slot = 0; slot < 2 * (parts + 1); ++slot) {
      const qint64 base = slot * kCycle;
      for (qint64 at : {base + 200, base + 900, base + 1700}) {  // in view, drifting
        const auto [scene, hit] = evaluate(p, at);
        EXPECT_TRUE(scene.in0) << c.what << " at " << at;
        const qint64 k = slot % (parts + 1);
        if (k < parts) {
          EXPECT_EQ(hit.colourNo, expected[static_cast<size_t>(k)]) << c.what << " at " << at;
          EXPECT_EQ(scene.row, expected[static_cast<size_t>(k)]) << c.what << " at " << at;
        } else {
          EXPECT_EQ(hit.colourNo, 255) << c.what << ": reject at " << at;
          EXPECT_EQ(scene.row, -1) << c.what << " at " << at;
        }
      }
      const auto [belt, beltHit] = evaluate(p, base + 2500);
      EXPECT_FALSE(belt.in0) << c.what;
      EXPECT_EQ(belt.row, -1) << c.what;
    }
  }

  // The rejects take turns: off-colour (FIRST HIT: distance to the last row), then dark (-1).
  ParamImage first = e.params;
  first[kWordEvalmode] = kFirstHit;
  const qint64 n = 6;  // five taught rows and the reject
  const TeachResult offColour = evaluate(first, 5 * kCycle + 900).second;
  const TeachResult dark = evaluate(first, (n + 5) * kCycle + 900).second;
  EXPECT_EQ(offColour.colourNo, 255);
  EXPECT_GT(offColour.deltaC, 0);
  EXPECT_EQ(dark.colourNo, 255);
  EXPECT_EQ(dark.deltaC, -1);

  // An empty table: the fixed targets take turns.
  ParamImage empty = e.params;
  for (int r = 0; r < kTeachRows; ++r) empty[static_cast<size_t>(RowBase(r))] = empty[static_cast<size_t>(RowBase(r) + 1)] = 1;
  const LineScene red = SceneAt(kCycle + 900, kCycle, empty, e.factors, e.offsets, e.cubeRoot);
  EXPECT_EQ(red.reflectance.r, Targets()[1].reflectance.r);
  EXPECT_EQ(red.row, -1);
}

}  // namespace
}  // namespace tavolux::sim
