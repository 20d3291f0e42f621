#include "core/protocol/triggered_frames.h"

#include <algorithm>

#include "core/protocol/frame_codec.h"

namespace tavolux {

namespace {
// Without quiet on the line, a chain of marks this long, found by searching, is trusted: it
// keeps a program that is never left a pause from holding frames back for ever.
constexpr int kTrustedChain = 8;
}  // namespace

TriggeredFrames::TriggeredFrames(int capacityFrames) : capacity_(std::max(2, capacityFrames) * kFrameBytes) {}

bool TriggeredFrames::MarkAt(int at) const {
  return at >= 0 && at + 1 < bytes_.size() && bytes_[at] == '\x00' && static_cast<uint8_t>(bytes_[at + 1]) == 0xAA;
}

// A chain of frames 36 bytes apart from `from`: each starts with the mark, or is a frame without
// it between two marked ones (the sensor's own unmarked frames, which noise next to them must not
// cost). Ends once `marks` marks follow the first, or, toTheEnd, when its last marked frame ends
// exactly where the bytes held end.
bool TriggeredFrames::ChainAt(int from, int marks, bool toTheEnd) const {
  const int size = static_cast<int>(bytes_.size());
  if (!MarkAt(from)) return false;
  int found = 0;
  for (int at = from + kFrameBytes;; at += kFrameBytes) {
    if (toTheEnd && at == size) return true;
    if (!MarkAt(at)) {
      if (!MarkAt(at + kFrameBytes)) return false;
      at += kFrameBytes;
    }
    if (!toTheEnd && ++found >= marks) return true;
  }
}

// Where a frame starts again, or -1 while the bytes held cannot tell. A mark one or two bytes
// off a frame boundary (counted from where the step was lost) is what a lost or stray byte
// leaves and is taken first; any other mark may lie inside a frame's words, and is taken only
// when a chain of frames from it runs exactly to where the line went quiet, or is long.
int TriggeredFrames::Regain(bool lineQuiet) const {
  const int size = static_cast<int>(bytes_.size());
  for (int at = 0; at + 1 < size; ++at) {
    const int off = at % kFrameBytes;
    if ((off <= 2 || (at > kFrameBytes / 2 && off >= kFrameBytes - 2)) && MarkAt(at)) return at;
  }
  for (int at = 0; at + 1 < size; ++at)
    if (MarkAt(at) && (lineQuiet ? ChainAt(at, 0, true) : ChainAt(at, kTrustedChain, false))) return at;
  return -1;
}

// For a marked frame in front with no mark at or near its end: 1 when its end is confirmed all
// the same, 0 while the bytes held cannot tell, -1 when it is not, and -at when the next marked
// frame starts at `at`, a byte or two off the end of an unmarked frame behind it.
int TriggeredFrames::WholeBehind(bool lineQuiet) const {
  const int size = static_cast<int>(bytes_.size());
  constexpr int kNext = 2 * kFrameBytes;
  // The next frame lost its first byte: 0xAA right behind, and its 35 bytes end at a mark.
  if (static_cast<uint8_t>(bytes_[kFrameBytes]) == 0xAA && bytes_[kFrameBytes - 1] != '\x00') {
    if (MarkAt(kNext - 1) || (lineQuiet && size == kNext - 1)) return 1;
    if (size < kNext + 1) return 0;
  }
  // An unmarked frame behind, whole: the next mark, or quiet, right behind that.
  if (MarkAt(kNext) || (lineQuiet && size == kNext)) return 1;
  if (size < kNext + 4) return 0;
  for (int at : {kNext + 1, kNext - 1, kNext + 2, kNext - 2})
    if (MarkAt(at)) return -at;
  return -1;
}

void TriggeredFrames::Take(uint8_t* out) {
  std::copy_n(reinterpret_cast<const uint8_t*>(bytes_.constData()), kFrameBytes, out);
  bytes_.remove(0, kFrameBytes);
}

void TriggeredFrames::Lose() {
  if (step_ == Step::Lost) return;
  ++Realignments;
  step_ = Step::Lost;
}

void TriggeredFrames::Skip(int count) {
  if (count <= 0) return;
  Lose();
  BytesSkipped += static_cast<uint64_t>(count);
  lostBytes_ += static_cast<uint64_t>(count);
  for (int at = 0; at + 1 < count; ++at) lostMarks_ += MarkAt(at);
  bytes_.remove(0, count);
}

// A run of skipped bytes holds as many frames as fit in it (one that lost up to two bytes counts
// too); a shorter run is noise on the line, or the tail of a frame sent before the recording
// began. Of those frames, only as many as marks were skipped are lost (at least one: a lost first
// byte takes the mark with it); the others were the sensor's unmarked frames. The bytes of the
// frames are no noise.
void TriggeredFrames::CountSkippedFrames() {
  const uint64_t frames = (lostBytes_ + 2) / kFrameBytes;
  const uint64_t lost = std::min<uint64_t>(frames, std::max<uint64_t>(1, lostMarks_));
  FramesSkipped += lost;
  UnmarkedFrames += frames - lost;
  BytesSkipped -= std::min<uint64_t>(lostBytes_, frames * kFrameBytes);
  lostBytes_ = 0;
  lostMarks_ = 0;
}

void TriggeredFrames::Clear() {
  // A marked frame that the quiet behind it could not confirm is one the sensor sent and the
  // file lacks (a byte lost, an unmarked frame behind it, then the end). Without that quiet the
  // bytes held are a burst cut off by the stop, which nobody waits for.
  if (quietBehind_ && step_ != Step::Lost && MarkAt(0) && bytes_.size() > kFrameBytes) ++FramesDamaged;
  CountSkippedFrames();
  bytes_.clear();
  step_ = Step::Sure;
  quietBehind_ = false;
}

void TriggeredFrames::Append(const char* data, qint64 size) {
  if (size <= 0) return;
  quietBehind_ = false;
  bytes_.append(data, size);
  const qint64 excess = bytes_.size() - capacity_;
  if (excess <= 0) return;
  // Cut at a frame start, so that whole frames go and the rest keeps its step.
  if (!MarkAt(0)) {
    int mark = 1;
    while (mark + 1 < bytes_.size() && !MarkAt(mark)) ++mark;
    Skip(mark + 1 < bytes_.size() ? mark : static_cast<int>(bytes_.size()) - 1);
  }
  const qint64 over = bytes_.size() - capacity_;
  if (over <= 0) return;
  const qint64 frames = (over + kFrameBytes - 1) / kFrameBytes;
  FramesDropped += static_cast<uint64_t>(frames);
  bytes_.remove(0, static_cast<qsizetype>(std::min<qint64>(frames * kFrameBytes, bytes_.size())));
}

bool TriggeredFrames::TakeFrame(uint8_t* out, bool lineQuiet) {
  const bool took = NextFrame(out, lineQuiet);
  quietBehind_ = lineQuiet && !took;
  return took;
}

bool TriggeredFrames::NextFrame(uint8_t* out, bool lineQuiet) {
  for (;;) {
    const int size = static_cast<int>(bytes_.size());
    if (size == 0) return false;
    if (step_ == Step::Lost) {
      const int at = Regain(lineQuiet);
      if (at < 0) return false;
      const bool near = at % kFrameBytes <= 2 || at % kFrameBytes >= kFrameBytes - 2;
      // Whole frames without the mark right in front of it are the sensor's own and no loss:
      // when the rest is a stray byte or two, or no byte skipped held a mark (noise, then an
      // unmarked frame).
      bool markSkipped = false;
      for (int i = 0; i < at && !markSkipped; ++i) markSkipped = MarkAt(i);
      int unmarked = 0;
      if (at % kFrameBytes <= 2 || !markSkipped)
        while (at - (unmarked + 1) * kFrameBytes >= 0 && !MarkAt(at - (unmarked + 1) * kFrameBytes)) ++unmarked;
      Skip(at - unmarked * kFrameBytes);
      CountSkippedFrames();
      UnmarkedFrames += static_cast<uint64_t>(unmarked);
      bytes_.remove(0, qsizetype{unmarked} * kFrameBytes);
      step_ = near ? Step::Near : Step::Sure;
      continue;
    }
    const bool quietBehind = lineQuiet && size == kFrameBytes;
    if (!MarkAt(0)) {
      // The sensor's own unmarked frames are passed over whole; anything else loses the step.
      if ((size >= kFrameBytes + 2 && MarkAt(kFrameBytes)) || quietBehind) {
        ++UnmarkedFrames;
        bytes_.remove(0, kFrameBytes);
        continue;
      }
      if (size < kFrameBytes + 2) return false;
      Lose();
      continue;
    }
    if ((size >= kFrameBytes + 2 && MarkAt(kFrameBytes)) || quietBehind) {
      Take(out);
      step_ = Step::Sure;
      return true;
    }
    if (size < kFrameBytes + 4) return false;
    // The next mark a byte or two off: this frame lost a byte or holds one too many, and where
    // is unknown, so none of its words can be trusted. A stray byte right behind it looks the
    // same. The mark one on is tried first: a frame ending in 0x00 then a stray 0xAA shows a
    // mark one early as well.
    bool damaged = false;
    for (int at : {kFrameBytes + 1, kFrameBytes - 1, kFrameBytes + 2, kFrameBytes - 2}) {
      if (!MarkAt(at)) continue;
      // A mark in the last word (a value of 170) and an unmarked frame behind: the mark after
      // that, right on time, says the frame is whole.
      if (at < kFrameBytes) {
        if (size < 2 * kFrameBytes + 2 && !lineQuiet) return false;
        if (MarkAt(2 * kFrameBytes) || (lineQuiet && size == 2 * kFrameBytes)) continue;
      }
      ++FramesDamaged;
      bytes_.remove(0, at);
      step_ = Step::Near;
      damaged = true;
      break;
    }
    if (damaged) continue;
    // No mark near its end. The frame is whole only if something else confirms its end;
    // otherwise its words may be shifted by a lost byte, and it is not taken.
    const int behind = WholeBehind(lineQuiet);
    if (behind == 0) return false;
    if (behind > 0 && step_ == Step::Sure) {
      Take(out);
      return true;
    }
    ++FramesDamaged;
    if (behind < -1) {
      // The next marked frame starts a byte or two off the end of the unmarked frame behind:
      // one of the two lost or gained a byte. The unmarked one is no loss either way.
      ++UnmarkedFrames;
      bytes_.remove(0, -behind);
      step_ = Step::Near;
      continue;
    }
    bytes_.remove(0, kFrameBytes);
    Lose();
  }
}

}  // namespace tavolux
