#pragma once
// Panel values for the parameter tests that every control can show and that the panel rules
// leave as they are, so a transfer that returns them proves the transfer.
#include "core/model/parameter_block.h"

namespace tavolux::test {

inline WorkingCopy RuleStableValues(uint16_t seed = 0) {
  WorkingCopy wc;
  // POWER, PMODE STAT, AVERAGE, BEST HIT, HOLD, GAIN, MAXCOL-No, BINARY, TRIGGER EXT2, EXTEACH
  // OFF, CALCMODE "s/i M", DYN WIN LO/HI, groups on, LED MODE PULSE, INTEGRAL, INTLIM, then the
  // words no control shows.
  const uint16_t words[kParameterWordCount] = {
      777, 0, 12, 1, 345, 6, 17, 1, 3, 0, 1, 1500, 2600, 1, 2, 200, 450,
      17001, 17002, 17003, 0, 65535, 21, 22, 23, 24, 25, 26, 27, 29};
  for (int k = 0; k < kParameterWordCount; ++k) wc.params[k] = static_cast<uint16_t>(words[k] + (k == 0 ? seed : 0));
  for (int r = 0; r < kTeachRowCount; ++r) {
    for (int c = 0; c < kTeachValueCount; ++c)
      wc.teach.rows[r].v[c] = static_cast<uint16_t>(1000 * c + r + seed);
    wc.groups[r] = static_cast<uint16_t>((30 - r + seed) % 31);
    wc.hold[r] = static_cast<uint16_t>(60000 + r + seed);
  }
  return wc;
}

}  // namespace tavolux::test
