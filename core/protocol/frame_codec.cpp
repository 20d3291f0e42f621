#include "core/protocol/frame_codec.h"

#include <algorithm>

namespace tavolux {

void BuildFrame(TxBuffer& tx, const ParameterBlock& block, uint16_t command, uint16_t index,
                uint16_t value, uint16_t count, const uint16_t* table, int tableSize) {
  PutWord(tx, 0, block[kSensorAddress]);
  PutWord(tx, 1, command);
  switch (command) {
    case kCmdWriteParams: {
      if (index != 1 && index != 2) return;  // only two parameter halves exist
      PutWord(tx, 2, index);
      const int first = index == 1 ? 0 : 15;
      for (int k = 0; k < 15; ++k) PutWord(tx, 3 + k, block[first + k]);
      return;
    }
    case kCmdWriteRow: {
      if (index >= kTeachRowCount) return;
      PutWord(tx, 2, index);
      for (int k = 0; k < kTeachRowWords; ++k)
        PutWord(tx, 3 + k, block[kTeachBase + kTeachRowWords * index + k]);
      return;
    }
    case kCmdReadParams:
    case kCmdReadRow:
      PutWord(tx, 2, index);
      return;
    case kCmdWriteFactors:
    case kCmdWriteOffsets:
      // The three values arrive in block words 0..2 of the caller's choosing; the sender
      // passes them through `table`.
      for (int k = 0; k < 3 && table && k < tableSize; ++k) PutWord(tx, 2 + k, table[k]);
      return;
    case kCmdTriggeredSending:
    case kCmdAnnounceTable:
    case kCmdChangeBaud:
      PutWord(tx, 2, value);
      return;
    case kCmdWriteTableBlock: {
      const int n = std::min<int>(count, kMaxTableBlock);
      PutWord(tx, 2, value);
      PutWord(tx, 3, static_cast<uint16_t>(n));
      for (int k = 0; k < n; ++k) {
        const int at = index + k;
        PutWord(tx, 4 + k, table && at < tableSize ? table[at] : 0);
      }
      return;
    }
    default:
      // Every code without a payload of its own carries the first sixteen block words.
      for (int k = 0; k < 16; ++k) PutWord(tx, 2 + k, block[k]);
      return;
  }
}

void DecodeAnswerFrame(const RxBuffer& rx, ParameterBlock& block) {
  for (int i = 0; i < kFrameWordCount; ++i) block[i] = WordAt(rx.data(), i);
}

void DecodeLiveFrame(const RxBuffer& rx, ParameterBlock& block) {
  for (int i = 0; i < kFrameWordCount; ++i) block[kLiveWords + i] = WordAt(rx.data(), i);
}

}  // namespace tavolux
