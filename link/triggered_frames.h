#pragma once
// The bytes of triggered sending, kept between reads: the sensor sends frames on its own
// account, so nothing but the answer mark at the start of each frame says where one begins. A
// stray byte on the line (no parity), a lost one, or the tail of a frame from an earlier
// recording would otherwise shift every later frame by that much, for good.
#include <QByteArray>
#include <cstdint>

namespace tavolux {

class TriggeredFrames {
 public:
  // Bytes of at most this many frames wait; the sensor outruns a program that falls so far behind.
  static constexpr int kDefaultCapacityFrames = 256;
  explicit TriggeredFrames(int capacityFrames = kDefaultCapacityFrames);

  // Keeps arriving bytes. When they would overflow the buffer the oldest whole frames go,
  // counted in FramesDropped, so what stays is still cut at frame starts.
  void Append(const char* data, qint64 size);
  // Moves the next whole frame that starts with the answer mark (0x00 0xAA) into out[0..35] and
  // returns true; false when no such frame is complete yet. On the way it drops a frame without
  // the mark when the next frame starts right behind it (the sensor's own unmarked frames),
  // skips bytes that cannot start a frame up to the next mark, and drops a frame that the next
  // mark shows to be one byte short.
  bool TakeFrame(uint8_t* out);
  void Clear() {
    bytes_.clear();
    resynced_ = false;
  }
  int BufferedBytes() const { return static_cast<int>(bytes_.size()); }

  uint64_t FramesDropped = 0;   // the buffer was full
  uint64_t FramesDamaged = 0;   // cut short on the line: the next mark came one byte early
  uint64_t UnmarkedFrames = 0;  // whole frames without the mark, ignored
  uint64_t BytesSkipped = 0;    // bytes that belonged to no frame, skipped to regain step
  uint64_t Realignments = 0;    // places where bytes were skipped (one or more skips in a row)

 private:
  bool MarkAt(int at) const;
  int NextMark(int from) const;
  void Skip(int count);

  QByteArray bytes_;
  int capacity_;
  bool resynced_ = false;  // bytes were skipped since the last frame taken
};

}  // namespace tavolux
