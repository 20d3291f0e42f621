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

// Marks at from, from+36, ... for `frames` frames; toTheEnd: and the last of them ends exactly
// where the bytes held end.
bool TriggeredFrames::ChainAt(int from, int frames, bool toTheEnd) const {
  const int size = static_cast<int>(bytes_.size());
  int at = from;
  for (int i = 0; toTheEnd ? at < size : i <= frames; ++i, at += kFrameBytes)
    if (!MarkAt(at)) return false;
  return !toTheEnd || at == size;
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
  bytes_.remove(0, count);
}

// Every frame that skipped bytes belonged to is a frame lost, however few of its bytes went.
void TriggeredFrames::CountSkippedFrames() {
  FramesSkipped += (lostBytes_ + kFrameBytes - 1) / kFrameBytes;
  lostBytes_ = 0;
}

void TriggeredFrames::Clear() {
  CountSkippedFrames();
  bytes_.clear();
  step_ = Step::Sure;
}

void TriggeredFrames::Append(const char* data, qint64 size) {
  if (size <= 0) return;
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
  for (;;) {
    const int size = static_cast<int>(bytes_.size());
    if (size == 0) return false;
    if (step_ == Step::Lost) {
      const int at = Regain(lineQuiet);
      if (at < 0) return false;
      const bool near = at % kFrameBytes <= 2 || at % kFrameBytes >= kFrameBytes - 2;
      Skip(at);
      CountSkippedFrames();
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
      ++FramesDamaged;
      bytes_.remove(0, at);
      step_ = Step::Near;
      damaged = true;
      break;
    }
    if (damaged) continue;
    // No frame starts near its end: what follows is an unmarked frame or out of step (decided
    // next time round). The frame stands when its start was confirmed; one whose start was a
    // guess goes.
    if (step_ == Step::Sure) {
      Take(out);
      return true;
    }
    ++FramesDamaged;
    bytes_.remove(0, kFrameBytes);
    Lose();
  }
}

}  // namespace tavolux
