// The bytes of triggered sending cut into frames: a stray, lost or left-over byte costs only the
// frames it touches and no frame is taken with its words shifted, the sensor's unmarked frames
// are passed over whole and are no loss, noise costs no frame and is no frame lost, 0x00 0xAA
// inside the words does not capture the step, and a full buffer drops whole frames and counts
// them.
#include <QByteArray>
#include <gtest/gtest.h>
#include <vector>

#include "core/protocol/frame_codec.h"
#include "core/protocol/triggered_frames.h"
#include "sim/wire.h"

using namespace tavolux;

namespace {

// A frame as triggered sending sends it: the mark (or none), then words; word 17 holds n.
QByteArray Frame(int n, bool marked = true, uint16_t word5 = 2000) {
  sim::Frame f{};
  f[0] = marked ? sim::kAnswerMark : 0;
  f[1] = 5;
  for (int w = 2; w < 17; ++w) f[static_cast<size_t>(w)] = static_cast<uint16_t>(1000 + 10 * w);
  f[5] = word5;
  f[17] = static_cast<uint16_t>(n);
  return sim::PackFrame(f);
}
QByteArray Unmarked(int n, uint16_t word5 = 2000) { return Frame(n, false, word5); }
// Word 5 of 0x00AA: a mark inside the words, as a steady target can give.
QByteArray Aa(int n) { return Frame(n, true, sim::kAnswerMark); }
QByteArray Without(QByteArray f, int at) { return f.remove(at, 1); }
QByteArray With(QByteArray f, int at, char c) { return f.insert(at, c); }

// Feeds the chunks as they would arrive (byte by byte when slow, as a slow serial line
// delivers them), taking every frame that is complete after each; the line goes quiet after each
// chunk when quietBetween, and at the end. Every frame taken must hold its words unshifted.
std::vector<int> Feed(TriggeredFrames& t, const std::vector<QByteArray>& chunks, bool slow = false,
                      bool quietBetween = false) {
  std::vector<int> out;
  uint8_t frame[kFrameBytes];
  auto take = [&](bool quiet) {
    while (t.TakeFrame(frame, quiet)) {
      EXPECT_EQ(frame[0], 0x00);
      EXPECT_EQ(frame[1], 0xAA);
      for (int w : {2, 3, 4, 6, 16}) EXPECT_EQ(WordAt(frame, w), 1000 + 10 * w) << "word " << w << " shifted";
      out.push_back(WordAt(frame, 17));
    }
  };
  for (const QByteArray& c : chunks) {
    for (int at = 0; at < c.size(); at += slow ? 1 : static_cast<int>(c.size())) {
      const QByteArray piece = c.mid(at, slow ? 1 : -1);
      t.Append(piece.constData(), piece.size());
      take(false);
    }
    if (quietBetween) take(true);
  }
  take(true);
  return out;
}

struct Case {
  const char* name;
  std::vector<QByteArray> chunks;
  std::vector<int> taken;
  uint64_t lost, skipped, unmarked;  // frames lost (damaged or skipped), noise bytes skipped
  bool quietBetween = false;         // the line goes quiet after each chunk
};

// Every row as read in whole chunks and as a slow serial line delivers it, byte by byte.
TEST(TriggeredFrames, StepIsRegainedAndNoShiftedFrameIsTaken) {
  const QByteArray tail = Frame(9).right(10);
  const QByteArray noise("\x13\x37\xAA\x00\x55\xFF\xAA", 7);
  const Case cases[] = {
      {"frames back to back", {Frame(1), Frame(2) + Frame(3)}, {1, 2, 3}, 0, 0, 0},
      {"frames split anywhere", {Frame(1).left(5), Frame(1).mid(5) + Frame(2).left(30), Frame(2).mid(30)}, {1, 2}, 0, 0, 0},
      {"word 17 of 170 before the next frame", {Frame(170), Frame(2)}, {170, 2}, 0, 0, 0},
      {"word 17 of 170 before an unmarked frame", {Frame(170), Unmarked(2), Frame(3)}, {170, 3}, 0, 0, 1},
      // A stray byte right behind a frame cannot be told from one inside it.
      {"a stray byte between frames", {Frame(1) + QByteArray(1, '\x5A'), Frame(2), Frame(3)}, {2, 3}, 1, 0, 0},
      {"a stray 0x00 between frames", {Frame(1) + QByteArray(1, '\0'), Frame(2), Frame(3)}, {2, 3}, 1, 0, 0},
      {"a stray byte inside a frame", {Frame(1), With(Frame(2), 17, '\x5A'), Frame(3)}, {1, 3}, 1, 0, 0},
      {"a frame ending in 0x00, then a stray 0xAA", {Frame(256) + QByteArray(1, '\xAA'), Frame(2), Frame(3)}, {2, 3}, 1, 0, 0},
      {"a lost byte inside a frame", {Frame(1), Without(Frame(2), 17), Frame(3), Frame(4)}, {1, 3, 4}, 1, 0, 0},
      {"a lost byte in the last frame of a burst", {Frame(1) + Without(Frame(2), 17) + Frame(3)}, {1, 3}, 1, 0, 0},
      // The short frame plus the first byte of the unmarked one is no frame.
      {"a lost byte, then an unmarked frame", {Frame(1), Without(Frame(2), 17) + Unmarked(3) + Frame(4), Frame(5)}, {1, 4, 5}, 1, 0, 1},
      // Quiet, then the end: the short frame is counted all the same.
      {"a lost byte, an unmarked frame, then quiet", {Frame(1), Without(Frame(2), 17) + Unmarked(3)}, {1}, 1, 0, 0},
      {"the lost byte is the first one", {Frame(1), Without(Frame(2), 0), Frame(3)}, {1, 3}, 1, 0, 0},
      {"the tail of an earlier frame in front", {tail + Frame(1), Frame(2)}, {1, 2}, 0, 10, 0},
      {"noise without a frame start in front", {noise, Frame(1)}, {1}, 0, 7, 0},
      {"a frame after a skip, then noise", {noise + Frame(1) + noise, Frame(2), Frame(3)}, {2, 3}, 1, 14, 0},
      // Noise on a line that was quiet around it costs no frame, and is no frame lost.
      {"noise between whole frames", {Frame(1), noise, Frame(2), noise, Unmarked(3), Frame(4)}, {1, 2, 4}, 0, 14, 1, true},
      // Read late, noise and the frames behind it arrive at once: the chain of frames that
      // confirms them steps over the unmarked ones.
      {"noise, then whole frames and an unmarked one, in one read",
       {Frame(0), noise + Frame(1) + Frame(2) + Frame(3) + Unmarked(4) + Frame(5)}, {0, 1, 2, 3, 5}, 0, 7, 1, true},
      {"noise, then a marked, an unmarked and a marked frame, in one read",
       {Frame(0), noise + Frame(1) + Unmarked(2) + Frame(3)}, {0, 1, 3}, 0, 7, 1, true},
      // But not over a frame a byte short: the one in front of it may be shifted. The skipped
      // run holds one mark, so one frame of it is lost and the other was unmarked.
      {"noise, then a short frame, an unmarked and a marked one, in one read",
       {Frame(0), noise + Without(Frame(1), 17) + Unmarked(2) + Frame(3)}, {0, 3}, 1, 6, 1, true},
      {"an unmarked frame between marked ones", {Frame(1), Unmarked(2), Frame(3)}, {1, 3}, 0, 0, 1},
      {"an unmarked frame holding 0x00AA", {Frame(1), Unmarked(2, 0x00AA), Frame(3)}, {1, 3}, 0, 0, 1},
      {"an unmarked frame holding 0x00AA, then a stray byte", {Unmarked(1, 0x00AA) + QByteArray(1, 'x'), Frame(2)}, {2}, 0, 1, 1},
      // 0x00 0xAA in every frame's words: after the step is lost it must not be taken for a start.
      {"marks in the words, the first byte lost", {Aa(1), Without(Aa(2), 0), Aa(3), Aa(4)}, {1, 3, 4}, 1, 0, 0},
      {"marks in the words, a tail in front", {Aa(9).right(30) + Aa(1), Aa(2)}, {1, 2}, 0, 30, 0},
      {"marks in the words, a lost byte", {Aa(1), Without(Aa(2), 17), Aa(3), Aa(4)}, {1, 3, 4}, 1, 0, 0},
  };
  for (const Case& c : cases) {
    for (bool slow : {false, true}) {
      TriggeredFrames t;
      const char* how = slow ? " (byte by byte)" : "";
      const std::vector<int> got = Feed(t, c.chunks, slow, c.quietBetween);
      t.Clear();
      EXPECT_EQ(got, c.taken) << c.name << how;
      EXPECT_EQ(t.FramesLost(), c.lost) << c.name << how;
      EXPECT_EQ(t.BytesSkipped, c.skipped) << c.name << how;
      EXPECT_EQ(t.UnmarkedFrames, c.unmarked) << c.name << how;
      EXPECT_EQ(t.FramesDropped, 0u) << c.name << how;
    }
  }
}

// The last frame of a burst waits for quiet on the line, not for the next trigger; quiet before
// a frame is whole takes nothing and throws nothing away.
TEST(TriggeredFrames, QuietLetsTheLastFrameThroughAndDropsNothing) {
  TriggeredFrames t;
  uint8_t frame[kFrameBytes];
  const QByteArray f1 = Frame(1), f2 = Frame(2);
  t.Append(f1.constData(), 20);
  EXPECT_FALSE(t.TakeFrame(frame, true));
  t.Append(f1.constData() + 20, kFrameBytes - 20);
  EXPECT_FALSE(t.TakeFrame(frame, false));
  ASSERT_TRUE(t.TakeFrame(frame, true));
  EXPECT_EQ(WordAt(frame, 17), 1);
  t.Append(f2.constData(), f2.size());
  ASSERT_TRUE(t.TakeFrame(frame, true));
  EXPECT_EQ(WordAt(frame, 17), 2);
  EXPECT_EQ(t.FramesLost(), 0u);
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
    EXPECT_EQ(Feed(t, {}), (std::vector<int>{3, 4, 5, 6}));
  }
}

}  // namespace
