/*
 * Lays address, command and payload words into a send buffer and turns received bytes back into
 * words.
 */
#include "core/protocol/frame_codec.h"

#include <algorithm>

namespace tavolux {

void PutFrame(TxBuffer& tx, uint16_t address, uint16_t command, const uint16_t* payload, int count) {
  PutWord(tx, 0, address);
  PutWord(tx, 1, command);
  // A negative count writes no payload, and words beyond kPayloadWordCount are dropped.
  const int n = std::clamp(count, 0, kPayloadWordCount);
  for (int k = 0; k < n; ++k) PutWord(tx, 2 + k, payload[k]);
}

FrameWords DecodeFrame(const uint8_t* bytes) {
  FrameWords words{};
  for (int i = 0; i < kFrameWordCount; ++i) words[static_cast<std::size_t>(i)] = WordAt(bytes, i);
  return words;
}

}  // namespace tavolux
