// The bytes of triggered sending cut into frames: a stray, lost or left-over byte costs only the
// frames it touches, the sensor's unmarked frames are passed over whole, and a full buffer drops
// whole frames and counts them.
#include <QByteArray>
#include <gtest/gtest.h>
#include <vector>

#include "link/frame_codec.h"
#include "link/triggered_frames.h"

using namespace tavolux;

namespace {

// A frame as triggered sending sends it: the mark (or none), then numbered words; word 17 holds n.
QByteArray Frame(int n, bool marked = true, uint16_t word5 = 2000) {
  QByteArray f(kFrameBytes, '\0');
  auto put = [&f](int word, uint16_t v) {
    f[2 * word] = static_cast<char>(v >> 8);
    f[2 * word + 1] = static_cast<char>(v & 0xFF);
  };
  put(0, marked ? 0x00AA : 0x0000);
  put(1, 5);
  for (int w = 2; w < 17; ++w) put(w, static_cast<uint16_t>(1000 + 10 * w));
  put(5, word5);
  put(17, static_cast<uint16_t>(n));
  return f;
}
QByteArray Unmarked(int n, uint16_t word5 = 2000) { return Frame(n, false, word5); }
QByteArray Without(QByteArray f, int at) { return f.remove(at, 1); }
QByteArray With(QByteArray f, int at, char c) { return f.insert(at, c); }

struct Taken {
  std::vector<int> numbers;  // word 17 of every frame taken
};

// Feeds the chunks as they would arrive, taking every frame that is complete after each.
Taken Feed(TriggeredFrames& t, const std::vector<QByteArray>& chunks) {
  Taken out;
  uint8_t frame[kFrameBytes];
  for (const QByteArray& c : chunks) {
    t.Append(c.constData(), c.size());
    while (t.TakeFrame(frame)) {
      EXPECT_EQ(frame[0], 0x00);
      EXPECT_EQ(frame[1], 0xAA);
      out.numbers.push_back(WordAt(frame, 17));
    }
  }
  return out;
}

struct Case {
  const char* name;
  std::vector<QByteArray> chunks;
  std::vector<int> taken;
  uint64_t skipped, damaged, unmarked;
};

TEST(TriggeredFrames, StepIsRegainedAtTheNextMark) {
  const QByteArray tail = Frame(9).right(10);
  const QByteArray noise("\x13\x37\xAA\x00\x55\xFF\xAA", 7);
  const Case cases[] = {
      {"frames back to back", {Frame(1), Frame(2) + Frame(3)}, {1, 2, 3}, 0, 0, 0},
      {"frames split anywhere", {Frame(1).left(5), Frame(1).mid(5) + Frame(2).left(30), Frame(2).mid(30)}, {1, 2}, 0, 0, 0},
      {"a stray byte between frames", {Frame(1) + QByteArray(1, '\x5A'), Frame(2), Frame(3)}, {1, 2, 3}, 1, 0, 0},
      {"a stray 0x00 between frames", {Frame(1) + QByteArray(1, '\0'), Frame(2), Frame(3)}, {1, 2, 3}, 1, 0, 0},
      {"a lost byte inside a frame", {Frame(1), Without(Frame(2), 17), Frame(3), Frame(4)}, {1, 3, 4}, 0, 1, 0},
      {"the lost byte is the first one", {Frame(1), Without(Frame(2), 0), Frame(3)}, {1, 3}, 35, 0, 0},
      {"the tail of an earlier frame in front", {tail + Frame(1), Frame(2)}, {1, 2}, 10, 0, 0},
      {"noise without a frame start in front", {noise, Frame(1)}, {1}, 7, 0, 0},
      {"an unmarked frame between marked ones", {Frame(1), Unmarked(2), Frame(3)}, {1, 3}, 0, 0, 1},
      // Word 5 of 0x00AA is a mark inside the frame's words: not a frame start.
      {"an unmarked frame holding 0x00AA", {Frame(1), Unmarked(2, 0x00AA), Frame(3)}, {1, 3}, 0, 0, 1},
      {"an unmarked frame holding 0x00AA, then a stray byte", {Unmarked(1, 0x00AA) + QByteArray(1, 'x'), Frame(2)}, {2}, 37, 0, 0},
  };
  for (const Case& c : cases) {
    TriggeredFrames t;
    const Taken got = Feed(t, c.chunks);
    EXPECT_EQ(got.numbers, c.taken) << c.name;
    EXPECT_EQ(t.BytesSkipped, c.skipped) << c.name;
    EXPECT_EQ(t.FramesDamaged, c.damaged) << c.name;
    EXPECT_EQ(t.UnmarkedFrames, c.unmarked) << c.name;
    EXPECT_EQ(t.FramesDropped, 0u) << c.name;
  }
}

// Byte by byte, as a slow serial line delivers them: the same frames come out.
TEST(TriggeredFrames, ByteByByteArrivalGivesTheSameFrames) {
  const QByteArray stream = Frame(1) + QByteArray(1, '\x5A') + Frame(2) + Unmarked(3, 0x00AA) + Frame(4);
  std::vector<QByteArray> bytes;
  for (char c : stream) bytes.emplace_back(1, c);
  TriggeredFrames t;
  EXPECT_EQ(Feed(t, bytes).numbers, (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(t.BytesSkipped, 1u);
  EXPECT_EQ(t.UnmarkedFrames, 1u);
}

// A buffer that must drop data drops the oldest whole frames and counts them; what stays keeps
// its step, even when the bytes in front were out of step.
TEST(TriggeredFrames, FullBufferDropsWholeFramesAndCountsThem) {
  for (const QByteArray& front : {QByteArray(), QByteArray("\x01\x02\x03", 3)}) {
    TriggeredFrames t(4);
    QByteArray six = front;
    for (int n = 1; n <= 6; ++n) six += Frame(n);
    t.Append(six.constData(), six.size());
    EXPECT_LE(t.BufferedBytes(), 4 * kFrameBytes);
    EXPECT_EQ(t.FramesDropped, 2u);
    EXPECT_EQ(t.BytesSkipped, static_cast<uint64_t>(front.size()));
    uint8_t frame[kFrameBytes];
    std::vector<int> numbers;
    while (t.TakeFrame(frame)) numbers.push_back(WordAt(frame, 17));
    EXPECT_EQ(numbers, (std::vector<int>{3, 4, 5, 6}));
  }
}

}  // namespace
