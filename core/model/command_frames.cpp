/*
 * Moves data between the parameter image and sensor frames. For sending, the command code selects
 * the payload words, which are gathered in p and passed to PutFrame with their number. For
 * receiving, the decoded words overwrite one of two regions of the image.
 */
#include "core/model/command_frames.h"

#include <algorithm>
#include <array>

namespace tavolux {

void BuildFrame(TxBuffer& tx, const ParameterBlock& block, uint16_t command, uint16_t index,
                uint16_t value, uint16_t count, const uint16_t* table, int tableSize,
                uint16_t address) {
  std::array<uint16_t, kPayloadWordCount> p{};
  int n = 0;
  switch (command) {
    case kCmdWriteParams: {
      // A rejected index leaves n at 0, so the frame is still built, but with no payload words.
      if (index != 1 && index != 2) break;  // only two parameter halves exist
      p[n++] = index;
      // Half 2 carries image words 15 to 29.
      const int first = index == 1 ? 0 : 15;
      for (int k = 0; k < 15; ++k) p[n++] = block[first + k];
      break;
    }
    case kCmdWriteRow:
      if (index >= kTeachRowCount) break;
      p[n++] = index;
      for (int k = 0; k < kTeachRowWords; ++k) p[n++] = block[kTeachBase + kTeachRowWords * index + k];
      break;
    case kCmdReadParams:
    case kCmdReadRow:
      p[n++] = index;
      break;
    case kCmdWriteFactors:
    case kCmdWriteOffsets:
      for (int k = 0; k < 3 && table && k < tableSize; ++k) p[n++] = table[k];
      break;
    case kCmdTriggeredSending:
    case kCmdAnnounceTable:
    case kCmdChangeBaud:
      p[n++] = value;
      break;
    case kCmdWriteTableBlock: {
      const int entries = std::min<int>(count, kMaxTableBlock);
      p[n++] = value;
      p[n++] = static_cast<uint16_t>(entries);
      for (int k = 0; k < entries; ++k) {
        const int at = index + k;
        // Entries past the end of the table go out as 0, keeping the announced number true: index
        // 254, a table of 256 and four entries give two values and two zeros.
        p[n++] = table && at < tableSize ? table[at] : 0;
      }
      break;
    }
    default:
      for (int k = 0; k < 16; ++k) p[n++] = block[k];
      break;
  }
  PutFrame(tx, address, command, p.data(), n);
}

void DecodeAnswerFrame(const RxBuffer& rx, ParameterBlock& block) {
  const FrameWords words = DecodeFrame(rx.data());
  for (int i = 0; i < kFrameWordCount; ++i) block[i] = words[static_cast<std::size_t>(i)];
}

// Writing to the live words leaves the parameters at the start of the image untouched.
void DecodeLiveFrame(const RxBuffer& rx, ParameterBlock& block) {
  const FrameWords words = DecodeFrame(rx.data());
  for (int i = 0; i < kFrameWordCount; ++i) block[kLiveWords + i] = words[static_cast<std::size_t>(i)];
}

}  // namespace tavolux
