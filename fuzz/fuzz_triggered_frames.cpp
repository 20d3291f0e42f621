// Triggered frames from a raw byte stream in pieces of any size: the first byte sets the buffer's
// capacity, the next one how many piece bytes follow, and each piece byte a size of 1 to 128
// (high bit: the line goes quiet after that piece); the rest is the stream, cut in those sizes
// over and over. Every frame handed out is 36 bytes of the stream as they came, starting with the
// answer mark, after the one before; the buffer never holds more than its capacity; the counts
// never add up to more frames than the bytes could hold; and Clear leaves nothing. With the first
// byte's high bit the stream is a clean line instead: marked frames with the rest as their words
// (0x00 0xAA among them too), of which every one is taken and nothing is counted lost or skipped.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/protocol/frame_codec.h"
#include "core/protocol/triggered_frames.h"

using namespace tavolux;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool clean = (data[0] & 0x80) != 0;
  const int capacityFrames = clean ? TriggeredFrames::kDefaultCapacityFrames : 2 + data[0] % 8;
  const size_t pieceCount = 1 + data[1] % 16;
  if (size < 2 + pieceCount) return 0;
  const uint8_t* pieces = data + 2;
  const uint8_t* stream = pieces + pieceCount;
  size_t streamSize = size - 2 - pieceCount;
  std::vector<uint8_t> line;
  if (clean) {
    constexpr size_t kWords = kFrameBytes - 2;
    for (size_t at = 0; at + kWords <= streamSize; at += kWords) {
      line.push_back(0x00);
      line.push_back(0xAA);
      line.insert(line.end(), stream + at, stream + at + kWords);
    }
    stream = line.data();
    streamSize = line.size();
  }

  TriggeredFrames t(capacityFrames);
  const qint64 capacity = qint64{capacityFrames} * kFrameBytes;
  uint8_t frame[kFrameBytes];
  size_t appended = 0, lastEnd = 0;
  uint64_t taken = 0;
  auto take = [&](bool quiet) {
    while (t.TakeFrame(frame, quiet)) {
      ++taken;
      // Where the frame lay in the stream: it was in front of what is still held.
      const size_t end = appended - static_cast<size_t>(t.BufferedBytes());
      if (end < kFrameBytes || end - kFrameBytes < lastEnd) std::abort();
      if (std::memcmp(stream + end - kFrameBytes, frame, kFrameBytes) != 0) std::abort();
      if (frame[0] != 0x00 || frame[1] != 0xAA) std::abort();
      lastEnd = end;
    }
  };
  auto check = [&] {
    if (t.BufferedBytes() < 0 || t.BufferedBytes() > capacity) std::abort();
    if (t.BytesSkipped > appended) std::abort();
    // Each frame counted took at least 34 of the bytes (two lost); one damaged frame may be
    // counted from what is still held.
    const uint64_t frames = taken + t.FramesLost() + t.UnmarkedFrames;
    if (frames * (kFrameBytes - 2) > appended + kFrameBytes) std::abort();
  };
  for (size_t at = 0, i = 0; at < streamSize; ++i) {
    const uint8_t p = pieces[i % pieceCount];
    const size_t n = std::min<size_t>(1 + (p & 0x7F), streamSize - at);
    t.Append(reinterpret_cast<const char*>(stream + at), static_cast<qint64>(n));
    appended += n;
    at += n;
    check();
    take(false);
    if (p & 0x80) take(true);
    check();
  }
  take(true);
  check();
  if (clean && (taken != streamSize / kFrameBytes || t.FramesLost() != 0 || t.UnmarkedFrames != 0 ||
                t.BytesSkipped != 0 || t.Realignments != 0))
    std::abort();
  t.Clear();
  check();
  if (t.BufferedBytes() != 0) std::abort();
  return 0;
}
