// What the live displays make of a frame, without widgets.
#include <gtest/gtest.h>

#include "live/live_values.h"

using namespace tavolux;

TEST(LiveValues, LiveColourScalesEachChannelAndStopsAt255) {
  struct Case {
    uint16_t r, g, b;
    uint32_t colour;
  };
  const Case cases[] = {
      {4095, 0, 2048, 0xFF0080},   // the full 12-bit range
      {4096, 65535, 16, 0xFFFF01},  // above 4095: 255, never a carry into the next component
      {15, 16, 31, 0x000101},       // integer division
  };
  for (const Case& c : cases)
    EXPECT_EQ(LiveColourOf(c.r, c.g, c.b), c.colour) << std::hex << c.r << " " << c.g << " " << c.b;
}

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
