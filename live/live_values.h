#pragma once
// What the live displays make of one frame, without widgets: the swatch colour and the five
// output LEDs of COL5.
#include <array>
#include <cstdint>

namespace tavolux {

constexpr uint16_t kEvalmodeCol5 = 3;
constexpr int kOutputLedCount = 5;

// 0xRRGGBB from the calibrated 12-bit channels, each divided by 16. A channel above 4095 would
// overflow into its neighbour, so each component stops at 255.
uint32_t LiveColourOf(uint16_t red, uint16_t green, uint16_t blue);

// OUT0 .. OUT4 for a colour number in COL5: the number in base 2, OUT0 the lowest bit; numbers
// of 31 and above (255 = no colour) light all five, as the sensor's outputs do.
std::array<bool, kOutputLedCount> OutputLedsOf(uint16_t colourNo);

}  // namespace tavolux
