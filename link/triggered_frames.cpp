#include "link/triggered_frames.h"

#include <algorithm>

#include "link/frame_codec.h"

namespace tavolux {

TriggeredFrames::TriggeredFrames(int capacityFrames) : capacity_(std::max(2, capacityFrames) * kFrameBytes) {}

bool TriggeredFrames::MarkAt(int at) const {
  return at >= 0 && at + 1 < bytes_.size() && bytes_[at] == '\x00' && static_cast<uint8_t>(bytes_[at + 1]) == 0xAA;
}

int TriggeredFrames::NextMark(int from) const {
  for (int i = from; i + 1 < bytes_.size(); ++i)
    if (MarkAt(i)) return i;
  return -1;
}

void TriggeredFrames::Skip(int count) {
  if (!resynced_) ++Realignments;
  resynced_ = true;
  BytesSkipped += static_cast<uint64_t>(count);
  bytes_.remove(0, count);
}

void TriggeredFrames::Append(const char* data, qint64 size) {
  if (size <= 0) return;
  bytes_.append(data, size);
  const qint64 excess = bytes_.size() - capacity_;
  if (excess <= 0) return;
  // Cut at a frame start, so that whole frames go and the rest keeps its step.
  if (!MarkAt(0)) {
    const int mark = NextMark(1);
    Skip(mark < 0 ? static_cast<int>(bytes_.size()) - 1 : mark);
  }
  const qint64 over = bytes_.size() - capacity_;
  if (over <= 0) return;
  const qint64 frames = (over + kFrameBytes - 1) / kFrameBytes;
  FramesDropped += static_cast<uint64_t>(frames);
  bytes_.remove(0, static_cast<qsizetype>(std::min<qint64>(frames * kFrameBytes, bytes_.size())));
}

bool TriggeredFrames::TakeFrame(uint8_t* out) {
  for (;;) {
    const int size = static_cast<int>(bytes_.size());
    if (size < 2) return false;
    if (MarkAt(0)) {
      if (size < kFrameBytes) return false;
      // The next mark one byte early: this frame lost a byte on the way and holds the first
      // byte of the next one. A frame whose successor is not here yet cannot be checked.
      if (MarkAt(kFrameBytes - 1)) {
        ++FramesDamaged;
        bytes_.remove(0, kFrameBytes - 1);
        continue;
      }
      // Just after skipping, the mark in front may be two bytes inside the words of a damaged
      // frame: take it only if nothing behind it says otherwise, else try the next mark.
      if (resynced_ && size >= kFrameBytes + 2 && !MarkAt(kFrameBytes)) {
        const int next = NextMark(1);
        if (next > 0) {
          Skip(next);
          continue;
        }
      }
      resynced_ = false;
      std::copy_n(reinterpret_cast<const uint8_t*>(bytes_.constData()), kFrameBytes, out);
      bytes_.remove(0, kFrameBytes);
      return true;
    }
    // No mark in front. A whole unmarked frame is followed by a mark 36 bytes on; a mark inside
    // its words must not be taken for a frame start, so that is decided first, and until the
    // bytes to decide it are here only a frame that lies complete right behind one byte is taken.
    if (size >= kFrameBytes + 2 && MarkAt(kFrameBytes)) {
      ++UnmarkedFrames;
      bytes_.remove(0, kFrameBytes);
      continue;
    }
    const int mark = NextMark(1);
    if (size < kFrameBytes + 2) {
      if (mark == 1 && size >= 1 + kFrameBytes) {
        Skip(1);
        continue;
      }
      return false;
    }
    if (mark < 0) {
      // Nothing here can start a frame, except a last 0x00 that may be the first half of a mark.
      Skip(bytes_.endsWith('\x00') ? size - 1 : size);
      return false;
    }
    Skip(mark);
  }
}

}  // namespace tavolux
