#pragma once
// The bytes of triggered sending, kept between reads: the sensor sends frames on its own
// account, so nothing but the answer mark at the start of each frame says where one begins. A
// stray byte on the line (no parity), a lost one, or the tail of a frame from an earlier
// recording would otherwise shift every later frame by that much, for good. The words of a
// frame may hold 0x00 0xAA too (a value of 170), so a mark alone proves nothing: a frame is
// taken only when it is confirmed whole, that is when the next frame starts exactly behind it
// (its mark, or a whole frame without the mark and then a mark), or the line has gone quiet
// right behind it. A frame that cannot be confirmed is counted as damaged, never taken: its
// words may be shifted by a byte.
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
  // Moves the next frame that starts with the answer mark (0x00 0xAA) and is known to be whole
  // into out[0..35] and returns true; false when none is yet. lineQuiet: nothing has arrived for
  // a few character times, so the bytes held end where a burst of frames ended. Quiet never
  // throws bytes away, it only lets the last frame of a burst through.
  bool TakeFrame(uint8_t* out, bool lineQuiet = false);
  // Ends reception: what is held goes, uncounted (the tail of a burst nobody waits for), but for
  // a marked frame that the line's quiet already showed to be damaged.
  void Clear();
  int BufferedBytes() const { return static_cast<int>(bytes_.size()); }

  // Lost: frames the sensor sent that are not taken.
  uint64_t FramesDropped = 0;   // the buffer was full
  uint64_t FramesDamaged = 0;   // not confirmed whole: a byte lost or one too many
  uint64_t FramesSkipped = 0;   // out of step: frame-sized runs of skipped bytes
  // No loss: what the sensor's own rule ignores, and what it never sent.
  uint64_t UnmarkedFrames = 0;  // frames without the mark, passed over
  uint64_t BytesSkipped = 0;    // bytes that belonged to no frame (noise, an old tail); not those of frames lost
  uint64_t Realignments = 0;    // times the step was lost and looked for again

  uint64_t FramesLost() const { return FramesDropped + FramesDamaged + FramesSkipped; }

 private:
  // Sure: the frame in front starts where the one before ended, confirmed.
  // Near: it starts at a mark one or two bytes off where a frame was due; its end must confirm it.
  // Lost: the step is lost; Regain() looks for it.
  enum class Step { Sure, Near, Lost };

  bool NextFrame(uint8_t* out, bool lineQuiet);
  bool MarkAt(int at) const;
  int WholeBehind(bool lineQuiet) const;
  bool ChainAt(int from, int marks, bool toTheEnd) const;
  int Regain(bool lineQuiet) const;
  void Take(uint8_t* out);
  void Lose();
  void Skip(int count);
  void CountSkippedFrames();

  QByteArray bytes_;
  int capacity_;
  Step step_ = Step::Sure;
  uint64_t lostBytes_ = 0;  // skipped since the step was lost
  uint64_t lostMarks_ = 0;  // marks among them
  bool quietBehind_ = false;  // quiet behind the bytes held took no frame more
};

}  // namespace tavolux
