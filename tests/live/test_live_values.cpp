// What the live displays make of a frame, without widgets.
#include <gtest/gtest.h>

#include "core/model/live_values.h"

using namespace tavolux;

TEST(LiveValues, OutputLedsShowTheColourNumberInBaseTwo) {
  struct Case {
    uint16_t colourNo;
    std::array<bool, 5> leds;  // OUT0 .. OUT4
  };
  const Case cases[] = {
      {0, {false, false, false, false, false}}, {5, {true, false, true, false, false}},
      {16, {false, false, false, false, true}}, {30, {false, true, true, true, true}},
      {31, {true, true, true, true, true}},     {255, {true, true, true, true, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(OutputLedsOf(c.colourNo), c.leds) << c.colourNo;
}
