#include "core/model/live_values.h"

#include <cstddef>

namespace tavolux {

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
