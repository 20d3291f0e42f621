/*
 * Checks the layout of the flat parameter block and how an answer at its start is copied into a
 * working copy. The layout tests pack numbered fields, clear them and unpack, so the block alone
 * must carry the values. The answer tests overwrite the first 18 block words, call
 * ApplyParameterAnswer and compare the fields with known values or an earlier copy.
 */
#include <gtest/gtest.h>

#include "core/link/sensor_link.h"
#include "core/model/parameter_block.h"

using namespace tavolux;

namespace {

// The fill goes in first and the head then overwrites it from word 0, so {170, 3, 1} with fill 7
// leaves fifteen sevens in words 3 to 17.
void SetAnswer(ParameterBlock& b, std::initializer_list<uint16_t> head, uint16_t fill) {
  for (int i = 0; i < 18; ++i) b[i] = fill;
  int i = 0;
  for (uint16_t v : head) b[i++] = v;
}

WorkingCopy Numbered() {
  WorkingCopy wc;
  for (int k = 0; k < kParameterWordCount; ++k) wc.params[k] = static_cast<uint16_t>(1000 + k);
  // Unpacking cuts this word to 31, so the running number would not survive the round trip.
  wc.params[kMaxColNo] = 12;
  for (int r = 0; r < kTeachRowCount; ++r) {
    for (int c = 0; c < 5; ++c) wc.teach.rows[r].v[c] = static_cast<uint16_t>(100 * r + c);
    wc.groups[r] = static_cast<uint16_t>(r % 5);
    wc.hold[r] = static_cast<uint16_t>(50 + r);
  }
  return wc;
}

}  // namespace

TEST(ParameterBlock, PackThenUnpackReturnsEveryWordIncludingThoseWithoutControls) {
  WorkingCopy wc = Numbered();
  const WorkingCopy before = wc;
  PackParameterBlock(wc);
  // The 30 parameter words come first, then seven words per row: five values, group, hold. Row 7
  // starts at 30 + 49 = 79, which puts its group at 84 and its hold at 85.
  EXPECT_EQ(wc.block[17], 1017);
  EXPECT_EQ(wc.block[29], 1029);
  EXPECT_EQ(wc.block[30 + 7 * 30 + 4], 3004);  // row 30, Value5
  EXPECT_EQ(wc.block[30 + 7 * 7 + 5], 2);      // row 7 group
  EXPECT_EQ(wc.block[30 + 7 * 7 + 6], 57);     // row 7 hold
  wc.params = {};
  wc.teach = {};
  wc.groups = {};
  wc.hold = {};
  UnpackParameterBlock(wc);
  EXPECT_EQ(wc.params.w, before.params.w);
  EXPECT_EQ(wc.groups, before.groups);
  EXPECT_EQ(wc.hold, before.hold);
  for (int r = 0; r < kTeachRowCount; ++r) EXPECT_EQ(wc.teach.rows[r].v, before.teach.rows[r].v);
}

TEST(ParameterBlock, UnpackCutsMaxColNoToThirtyOne) {
  WorkingCopy wc;
  wc.block[kMaxColNoWord] = 50;
  UnpackParameterBlock(wc);
  EXPECT_EQ(wc.params[kMaxColNoWord], 31);
}

TEST(ParameterBlock, LinkWordDefaults) {
  ParameterBlock b;
  SetLinkWordDefaults(b);
  // 30 parameter words plus 31 rows of 7 words.
  EXPECT_EQ(b[kParamFileWords], 247);
  EXPECT_EQ(b[kFrameWords], 18);
  // The address and the last command are the link's own, no longer image words.
  const SensorLink link;
  EXPECT_EQ(link.SensorAddress, 0x55);
  EXPECT_EQ(link.LastCommand, 1);
}

TEST(ParameterAnswer, FirstHalfFillsWordsZeroToFourteenAndCutsMaxColNo) {
  WorkingCopy wc = Numbered();
  SetAnswer(wc.block, {170, 3, 1}, 7);
  // In a first-half answer, parameter k travels in word 3 + k, behind the three head words.
  wc.block[3 + kMaxColNoWord] = 40;
  ApplyParameterAnswer(wc);
  EXPECT_EQ(wc.params[0], 7);
  EXPECT_EQ(wc.params[14], 7);
  EXPECT_EQ(wc.params[kMaxColNoWord], 31);
  EXPECT_EQ(wc.params[15], 1015);  // second half untouched
}

TEST(ParameterAnswer, SecondHalfFillsWordsFifteenToTwentyNine) {
  WorkingCopy wc = Numbered();
  SetAnswer(wc.block, {170, 3, 2}, 9);
  ApplyParameterAnswer(wc);
  EXPECT_EQ(wc.params[14], 1014);
  EXPECT_EQ(wc.params[15], 9);
  EXPECT_EQ(wc.params[29], 9);
}

TEST(ParameterAnswer, RowAnswerChangesOnlyThatRowItsGroupAndHold) {
  WorkingCopy wc = Numbered();
  const WorkingCopy before = wc;
  // After the row number 7 come its five values, group 6 and hold 77; the zeros behind them must
  // not reach any field.
  SetAnswer(wc.block, {170, 4, 7, 1, 2, 3, 4, 5, 6, 77}, 0);
  ApplyParameterAnswer(wc);
  for (int r = 0; r < kTeachRowCount; ++r) {
    if (r == 7) continue;
    EXPECT_EQ(wc.teach.rows[r].v, before.teach.rows[r].v);
    EXPECT_EQ(wc.groups[r], before.groups[r]);
    EXPECT_EQ(wc.hold[r], before.hold[r]);
  }
  EXPECT_EQ(wc.teach.rows[7].v, (std::array<uint16_t, 5>{1, 2, 3, 4, 5}));
  EXPECT_EQ(wc.groups[7], 6);
  EXPECT_EQ(wc.hold[7], 77);
  EXPECT_EQ(wc.params.w, before.params.w);
}

// Answers that must leave the working copy as it was.
TEST(ParameterAnswer, IgnoredAnswers) {
  const std::vector<std::vector<uint16_t>> cases = {
      {0, 3, 1},     // no answer mark
      {170, 3, 3},   // no third half
      {170, 5, 1},   // not a parameter answer
      {170, 4, 31},  // row beyond the table
      {170, 4, 65535},
  };
  for (const auto& head : cases) {
    WorkingCopy wc = Numbered();
    const WorkingCopy before = wc;
    // No field of Numbered() holds 4242, so a payload word copied by mistake shows up.
    for (int i = 0; i < 18; ++i) wc.block[i] = 4242;
    for (size_t i = 0; i < head.size(); ++i) wc.block[static_cast<int>(i)] = head[i];
    ApplyParameterAnswer(wc);
    EXPECT_EQ(wc.params.w, before.params.w) << head[0] << "," << head[1] << "," << head[2];
    EXPECT_EQ(wc.groups, before.groups);
    EXPECT_EQ(wc.hold, before.hold);
    for (int r = 0; r < kTeachRowCount; ++r) EXPECT_EQ(wc.teach.rows[r].v, before.teach.rows[r].v);
  }
}
