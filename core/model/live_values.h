#pragma once
// What the live displays make of one frame, without widgets: the five output LEDs of COL5
// (the swatch colour is LiveColour, live/live_colour.h).
#include <array>
#include <cstdint>

namespace tavolux {

constexpr uint16_t kEvalmodeCol5 = 3;
constexpr int kOutputLedCount = 5;

// OUT0 .. OUT4 for a colour number in COL5: the number in base 2, OUT0 the lowest bit; numbers
// of 31 and above (255 = no colour) light all five, as the sensor's outputs do.
std::array<bool, kOutputLedCount> OutputLedsOf(uint16_t colourNo);

}  // namespace tavolux
