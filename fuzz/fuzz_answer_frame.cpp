// Answer frames: any bytes the sensor sends are unpacked from the first 36 bytes only, into block
// words 0..17 (or the live words) and nowhere else, and a parameter or teach-row answer changes
// exactly the part of the working copy it names, with MAXCOL-No never above 31.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/model/command_frames.h"
#include "core/protocol/frame_codec.h"
#include "core/model/live_colour.h"
#include "core/model/parameter_block.h"

using namespace tavolux;

namespace {

// Every word different, so that a word written in the wrong place shows.
WorkingCopy Numbered() {
  WorkingCopy wc;
  for (int i = 0; i < kBlockWordCount; ++i) wc.block[i] = static_cast<uint16_t>(40000 + i);
  for (int k = 0; k < kParameterWordCount; ++k) wc.params[k] = static_cast<uint16_t>(1000 + k);
  wc.params[kMaxColNoWord] = 12;
  for (int r = 0; r < kTeachRowCount; ++r) {
    for (int c = 0; c < kTeachValueCount; ++c) wc.teach.rows[r].v[c] = static_cast<uint16_t>(2000 + 10 * r + c);
    wc.groups[r] = static_cast<uint16_t>(3000 + r);
    wc.hold[r] = static_cast<uint16_t>(4000 + r);
  }
  return wc;
}

bool SameRow(const WorkingCopy& a, const WorkingCopy& b, int r) {
  return a.teach.rows[r].v == b.teach.rows[r].v && a.groups[r] == b.groups[r] && a.hold[r] == b.hold[r];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The receive buffer is larger than a frame; what lies past the 36 bytes of the answer is
  // whatever an earlier read left there and must not matter.
  RxBuffer rx, other;
  rx.fill(0x00);
  other.fill(0xA5);
  const size_t n = std::min<size_t>(size, rx.size());
  if (n > 0) std::memcpy(rx.data(), data, n);
  std::memcpy(other.data(), rx.data(), kFrameBytes);

  const WorkingCopy before = Numbered();
  WorkingCopy wc = before;
  DecodeAnswerFrame(rx, wc.block);
  ParameterBlock again = before.block;
  DecodeAnswerFrame(other, again);
  if (again.w != wc.block.w) std::abort();
  for (int i = 0; i < kBlockWordCount; ++i) {
    const uint16_t want = i < kFrameWordCount ? static_cast<uint16_t>(rx[2 * i] * 256 + rx[2 * i + 1]) : before.block[i];
    if (wc.block[i] != want) std::abort();
  }

  const ParameterBlock decoded = wc.block;
  ApplyParameterAnswer(wc);
  const ParameterBlock& b = wc.block;
  if (b.w != decoded.w) std::abort();  // the answer is read, never rewritten
  if (wc.params[kMaxColNoWord] > kMaxColNoLimit) std::abort();
  const bool mark = b[0] == kAnswerMark;
  const bool firstHalf = mark && b[1] == kCmdReadParams && b[2] == 1;
  const bool secondHalf = mark && b[1] == kCmdReadParams && b[2] == 2;
  const int row = mark && b[1] == kCmdReadRow && b[2] < kTeachRowCount ? b[2] : -1;
  for (int k = 0; k < kParameterWordCount; ++k) {
    uint16_t want = before.params[k];
    if (firstHalf && k < 15) want = k == kMaxColNoWord ? std::min(b[3 + k], kMaxColNoLimit) : b[3 + k];
    if (secondHalf && k >= 15) want = b[3 + k - 15];
    if (wc.params[k] != want) std::abort();
  }
  for (int r = 0; r < kTeachRowCount; ++r) {
    if (r != row) {
      if (!SameRow(wc, before, r)) std::abort();
      continue;
    }
    for (int c = 0; c < kTeachValueCount; ++c)
      if (wc.teach.rows[r].v[c] != b[3 + c]) std::abort();
    if (wc.groups[r] != b[8] || wc.hold[r] != b[9]) std::abort();
  }

  // The same bytes as a live-data answer: only the live words change.
  ParameterBlock live = before.block;
  DecodeLiveFrame(rx, live);
  for (int i = 0; i < kBlockWordCount; ++i) {
    const bool inLive = i >= kLiveWords && i < kLiveWords + kFrameWordCount;
    const uint16_t want = inLive ? static_cast<uint16_t>(rx[2 * (i - kLiveWords)] * 256 + rx[2 * (i - kLiveWords) + 1])
                                 : before.block[i];
    if (live[i] != want) std::abort();
  }
  if (LiveColour(live[kLiveWords + 2], live[kLiveWords + 3], live[kLiveWords + 4]) > 0xFFFFFFu) std::abort();
  return 0;
}
