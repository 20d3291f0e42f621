// The arithmetic of the white-light correction: averages over the frames that arrived, and the
// cube-root table the sensor gets.
#include <gtest/gtest.h>

#include "core/model/calibration_math.h"

using namespace tavolux;

TEST(CalibrationMath, RawDeltaIsLargestMinusSmallest) {
  EXPECT_EQ(RawDeltaOf(100, 300, 200), 200);
  EXPECT_EQ(RawDeltaOf(4095, 0, 17), 4095);
  EXPECT_EQ(RawDeltaOf(7, 7, 7), 0);
}

// Time-outs add nothing and are not counted: the averages are those of the frames that came.
TEST(CalibrationMath, AveragesAreTakenOverTheFramesThatArrived) {
  RawSums none;
  EXPECT_EQ(none.Averages().frames, 0);
  EXPECT_EQ(CheckFactors(2048, 500, none.Averages()).check, FactorCheck::NoFrames);

  RawSums sums;
  sums.Add(2000, 2100, 1900);
  sums.Add(2001, 2101, 1901);
  sums.Add(2002, 2102, 1902);
  const RawAverages a = sums.Averages();
  EXPECT_EQ(a.frames, 3);
  EXPECT_EQ(a.raw, (ChannelTriple{2001, 2101, 1901}));
  EXPECT_EQ(a.delta, 200);

  // A hundred frames of the largest raw value do not overflow the sums.
  RawSums full;
  for (int i = 0; i < 100; ++i) full.Add(65535, 0, 65535);
  EXPECT_EQ(full.Averages().raw, (ChannelTriple{65535, 0, 65535}));
  EXPECT_EQ(full.Averages().delta, 65535);
}

TEST(CalibrationMath, CubeRootTableAsTheSensorExpectsIt) {
  const CubeRootTable t = BuildCubeRootTable();
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 2519);
  EXPECT_EQ(t[255], 15979);
  // Perfect cubes land one below the exact value, as the firmware's own table has them.
  EXPECT_EQ(t[4], 3999);
  EXPECT_EQ(t[32], 7999);
  EXPECT_EQ(t[108], 11999);
  for (int i = 1; i < kCubeRootEntries; ++i) EXPECT_GT(t[static_cast<size_t>(i)], t[static_cast<size_t>(i - 1)]) << i;
}
