// The arithmetic behind the signal views: history, band limits and the teach-graph zoom.
#include <gtest/gtest.h>

#include "core/model/signal_scaling.h"
#include "core/model/teach_table.h"

using namespace tavolux;

TEST(SignalScaling, HistoryKeepsTheLast100TriplesOldestFirst) {
  HistoryBuffer h;
  for (int k = 1; k <= 130; ++k) h.Push(k, 1000 + k, 2000 + k);
  EXPECT_EQ(h[0], 31);  // samples 1..30 have scrolled out
  EXPECT_EQ(h[1], 1031);
  EXPECT_EQ(h[2], 2031);
  EXPECT_EQ(h[297], 130);
  EXPECT_EQ(h[298], 1130);
  EXPECT_EQ(h[299], 2130);
  for (int k = 0; k < 100; ++k) ASSERT_EQ(h[3 * k], 31 + k);
}

TEST(SignalScaling, StripBandLimitsStayWithinTheDisplayRange) {
  struct Case {
    int centre, tolerance, upper, lower;
  } const cases[] = {
      {4000, 200, 4095, 3800}, {100, 200, 300, 0},  {2000, 150, 2150, 1850},
      {0, 0, 0, 0},            {4095, 0, 4095, 4095},
      {4000, 40000, 4095, 0},  // a sum past 32767 stays at the top instead of wrapping negative
      {65535, 65535, 4095, 0},
  };
  for (const Case& c : cases) {
    const BandLimits b = StripBandLimits(c.centre, c.tolerance);
    EXPECT_EQ(b.upper, c.upper) << c.centre << " +/- " << c.tolerance;
    EXPECT_EQ(b.lower, c.lower) << c.centre << " +/- " << c.tolerance;
  }
}

TEST(SignalScaling, IntensityBandOfTheTeachGraphIsCutAt4096) {
  struct Case {
    int intensity, tolerance, lo, hi;
  } const cases[] = {{4000, 200, 3800, 4096}, {100, 200, 0, 300}, {2000, 0, 2000, 2000}};
  for (const Case& c : cases) {
    const IntensityBand b = IntensityBandOf(c.intensity, c.tolerance);
    EXPECT_EQ(b.lo, c.lo) << c.intensity;
    EXPECT_EQ(b.hi, c.hi) << c.intensity;
  }
}

TEST(SignalScaling, SpanFollowsTheLiveValueOutsideTheTaughtRange) {
  struct Case {
    int min, max, v, span, mid;
  } const cases[] = {
      {900, 1100, 1000, 200, 1000},  // inside
      {900, 1100, 2000, 1100, 1450},  // above: widened up to the live value
      {900, 1100, 101, 999, 600},     // below: 101 + 999 / 2
      {0, 10000, 5000, 10000, 5000},
      {-50, 51, 0, 101, 0},  // halves truncate towards zero
  };
  for (const Case& c : cases) {
    const AxisSpan s = SpanAround(AxisRange{c.min, c.max}, c.v);
    EXPECT_EQ(s.span, c.span) << c.v;
    EXPECT_EQ(s.mid, c.mid) << c.v;
  }
}

TEST(SignalScaling, TaughtRangesSkipUnusedRowsAndUseTheModesTolerance) {
  TeachTable t;
  for (auto& row : t.rows) row.v = {1, 1, 1, 1, 1};
  // No usable row: 0 .. 10000, and the window is 10050 wide around 5000.
  TeachRanges r = TaughtRanges(t, kCalcXyInt);
  EXPECT_EQ(r.x.min, 0);
  EXPECT_EQ(r.x.max, 10000);
  const AxisWindow w = SquareWindow(SpanAround(r.x, 2000), SpanAround(r.y, 3000));
  EXPECT_DOUBLE_EQ(w.aMin, -25);
  EXPECT_DOUBLE_EQ(w.aMax, 10025);
  EXPECT_DOUBLE_EQ(w.bMin, -25);
  EXPECT_DOUBLE_EQ(w.bMax, 10025);

  t.rows[4].v = {10, 11, 30, 900, 60};     // Y above 10: used
  t.rows[7].v = {1000, 2000, 50, 40, 1};  // circle modes: CTO 50; sphere modes: INT 50, TOL 40
  r = TaughtRanges(t, kCalcXyInt);
  EXPECT_EQ(r.x.min, -20);
  EXPECT_EQ(r.x.max, 1050);
  EXPECT_EQ(r.y.min, -19);
  EXPECT_EQ(r.y.max, 2050);
  r = TaughtRanges(t, kCalcXyInt3);
  EXPECT_EQ(r.x.min, -890);  // 10 - TOL 900
  EXPECT_EQ(r.x.max, 1040);
  EXPECT_EQ(r.z.min, -870);  // INT 30 - 900
  EXPECT_EQ(r.z.max, 930);
}

TEST(SignalScaling, SquareWindowGivesBothAxesTheWiderSpan) {
  const AxisWindow w = SquareWindow(AxisSpan{1100, 1450}, AxisSpan{200, 1000});
  EXPECT_DOUBLE_EQ(w.aMin, 875);
  EXPECT_DOUBLE_EQ(w.aMax, 2025);
  EXPECT_DOUBLE_EQ(w.bMin, 425);
  EXPECT_DOUBLE_EQ(w.bMax, 1575);
}

TEST(SignalScaling, StripRangeOfTheHistory) {
  HistoryBuffer h;
  StripRange r = StripRangeOf(h);
  EXPECT_EQ(r.lo, 0);
  EXPECT_EQ(r.hi, 15);
  h.Push(100, 3000.7, 2000);
  r = StripRangeOf(h);  // the zeros still in the history hold the bottom
  EXPECT_EQ(r.lo, 0);
  EXPECT_EQ(r.hi, 3015);
  for (int k = 0; k < 100; ++k) h.Push(500 + k, 900, 1200);
  r = StripRangeOf(h);
  EXPECT_EQ(r.lo, 485);
  EXPECT_EQ(r.hi, 1215);
}
