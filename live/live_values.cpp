#include "live/live_values.h"

#include <algorithm>

namespace tavolux {

namespace {
// Local until a shared helper lands: a 12-bit channel scaled to 8 bits, at most 255.
uint32_t Component(uint16_t channel) { return std::min<uint32_t>(channel / 16u, 255u); }
}  // namespace

uint32_t LiveColourOf(uint16_t red, uint16_t green, uint16_t blue) {
  return (Component(red) << 16) | (Component(green) << 8) | Component(blue);
}

std::array<bool, kOutputLedCount> OutputLedsOf(uint16_t colourNo) {
  // Highest output first, each taking its share off the number, as the outputs are driven.
  std::array<bool, kOutputLedCount> leds{};
  int a = colourNo;
  for (int bit = kOutputLedCount - 1; bit >= 0; --bit) {
    const int weight = 1 << bit;
    leds[static_cast<size_t>(bit)] = a >= weight;
    if (a >= weight) a -= weight;
  }
  return leds;
}

}  // namespace tavolux
