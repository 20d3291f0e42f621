/*
 * Pins down the 36-byte frame layout as 18 words, high byte first: word 0 is the address, word 1
 * the command code, and the payload starts at word 2. Each build test fills a numbered parameter
 * block, calls BuildFrame and compares the bytes with that block. Other tests check the bytes a
 * command must leave alone, and the last one runs the opposite way, from received bytes into a
 * block.
 */
#include <gtest/gtest.h>

#include "core/model/command_frames.h"

using namespace tavolux;

namespace {

ParameterBlock NumberedBlock() {
  ParameterBlock b;
  // Neighbouring words differ, so a shifted payload shows up. The link defaults set afterwards may
  // replace some words, so tests compare with b[k] and not with 0x0100 + k.
  for (int i = 0; i < kBlockWordCount; ++i) b[i] = static_cast<uint16_t>(0x0100 + i);
  SetLinkWordDefaults(b);
  return b;
}

uint16_t W(const TxBuffer& tx, int word) { return WordAt(tx.data(), word); }

}  // namespace

TEST(FrameCodec, LiveDataCarriesAddressCodeAndFirstSixteenWordsHighByteFirst) {
  const ParameterBlock b = NumberedBlock();
  TxBuffer tx{};
  BuildFrame(tx, b, kCmdLiveData, 0, 0, 0);
  EXPECT_EQ(tx[0], 0x00);
  EXPECT_EQ(tx[1], 0x55);
  EXPECT_EQ(tx[2], 0x00);
  EXPECT_EQ(tx[3], 0x05);
  for (int k = 0; k < 16; ++k) {
    // Word k sits at bytes 4 + 2k and 5 + 2k; k = 15 fills bytes 34 and 35, the end of the frame.
    EXPECT_EQ(tx[4 + 2 * k], b[k] >> 8) << k;
    EXPECT_EQ(tx[5 + 2 * k], b[k] & 0xFF) << k;
  }
}

TEST(FrameCodec, CodesWithoutOwnPayloadCarryFirstSixteenWords) {
  const ParameterBlock b = NumberedBlock();
  for (uint16_t code : {5, 6, 7, 8, 32, 33, 35, 99}) {
    TxBuffer tx{};
    // The three sevens must not reach the payload: word 2 has to be b[0], not the index.
    BuildFrame(tx, b, code, 7, 7, 7);
    EXPECT_EQ(W(tx, 1), code);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(W(tx, 2 + k), b[k]) << "code " << code << " word " << k;
  }
}

TEST(FrameCodec, WriteParametersSecondHalf) {
  const ParameterBlock b = NumberedBlock();
  TxBuffer tx{};
  BuildFrame(tx, b, kCmdWriteParams, 2, 0, 0);
  EXPECT_EQ(W(tx, 2), 2);
  // Half 2 starts at b[15], right after the half number in word 2, and its fifteenth word b[29]
  // ends the frame.
  EXPECT_EQ(tx[6], b[15] >> 8);
  EXPECT_EQ(tx[7], b[15] & 0xFF);
  EXPECT_EQ(tx[34], b[29] >> 8);
  EXPECT_EQ(tx[35], b[29] & 0xFF);
  BuildFrame(tx, b, kCmdWriteParams, 1, 0, 0);
  for (int k = 0; k < 15; ++k) EXPECT_EQ(W(tx, 3 + k), b[k]);
}

// The one shared buffer: words a command does not write keep the previous frame's bytes.
struct KeepCase {
  uint16_t code, index, value, count;
  // Counted in words, so the first untouched byte is 2 * firstKept.
  int firstKept;
};
class FrameKeepsTail : public ::testing::TestWithParam<KeepCase> {};

TEST_P(FrameKeepsTail, UnwrittenWordsKeepPreviousFrame) {
  const KeepCase c = GetParam();
  const ParameterBlock b = NumberedBlock();
  TxBuffer tx;
  tx.fill(0xEE);
  static const uint16_t kTable[20] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
  BuildFrame(tx, b, c.code, c.index, c.value, c.count, kTable, 20);
  for (int byte = 2 * c.firstKept; byte < kFrameBytes; ++byte) EXPECT_EQ(tx[byte], 0xEE) << "byte " << byte;
  // The byte just before the kept part must have changed, otherwise a firstKept set too high would
  // still pass.
  EXPECT_NE(tx[2 * c.firstKept - 1], 0xEE);
}

// Row 30 gives 3 leading words + 7 data words = 10; the table block gives 4 + 4 entries = 8.
INSTANTIATE_TEST_SUITE_P(Commands, FrameKeepsTail,
                         ::testing::Values(KeepCase{kCmdWriteRow, 30, 0, 0, 10},
                                           KeepCase{kCmdReadParams, 1, 0, 0, 3},
                                           KeepCase{kCmdReadRow, 5, 0, 0, 3},
                                           KeepCase{kCmdWriteFactors, 0, 0, 0, 5},
                                           KeepCase{kCmdWriteOffsets, 0, 0, 0, 5},
                                           KeepCase{kCmdTriggeredSending, 0, 1, 0, 3},
                                           KeepCase{kCmdAnnounceTable, 0, 5888, 0, 3},
                                           KeepCase{kCmdWriteTableBlock, 2, 0x1700, 4, 8},
                                           KeepCase{kCmdChangeBaud, 0, 4, 0, 3}));

TEST(FrameCodec, RowThirtyCarriesItsSevenWords) {
  const ParameterBlock b = NumberedBlock();
  TxBuffer tx{};
  BuildFrame(tx, b, kCmdWriteRow, 30, 0, 0);
  EXPECT_EQ(W(tx, 2), 30);
  // Row 30 starts at 30 * 8 = 240 and ends at b[246], one word short of eight.
  for (int k = 0; k < 7; ++k) EXPECT_EQ(W(tx, 3 + k), b[240 + k]);
}

TEST(FrameCodec, TableBlockCarriesAddressCountAndEntriesFromIndex) {
  const ParameterBlock b = NumberedBlock();
  const uint16_t table[6] = {100, 200, 300, 400, 500, 600};
  TxBuffer tx{};
  // Index 2 skips 100 and 200, so words 4 to 7 carry table[2] to table[5].
  BuildFrame(tx, b, kCmdWriteTableBlock, 2, 0x1700, 4, table, 6);
  EXPECT_EQ(W(tx, 2), 0x1700);
  EXPECT_EQ(W(tx, 3), 4);
  EXPECT_EQ(W(tx, 4), 300);
  EXPECT_EQ(W(tx, 7), 600);
}

TEST(FrameCodec, TableBlockNeverWritesBeyondTheFrame) {
  const ParameterBlock b = NumberedBlock();
  // Longer than the 30 entries requested, so the frame limit and not the table's end cuts the
  // count.
  std::vector<uint16_t> table(40, 7);
  TxBuffer tx{};
  BuildFrame(tx, b, kCmdWriteTableBlock, 0, 1, 30, table.data(), 40);
  EXPECT_EQ(W(tx, 3), kMaxTableBlock);
}

TEST(FrameCodec, OutOfRangeIndicesWriteNoPayload) {
  const ParameterBlock b = NumberedBlock();
  for (auto [code, index] : {std::pair<uint16_t, uint16_t>{kCmdWriteParams, 3}, {kCmdWriteParams, 0}, {kCmdWriteRow, 31}}) {
    TxBuffer tx;
    tx.fill(0xEE);
    BuildFrame(tx, b, code, index, 0, 0);
    // Starts at byte 4 because the address and code occupy the first four bytes.
    for (int byte = 4; byte < kFrameBytes; ++byte) EXPECT_EQ(tx[byte], 0xEE);
  }
}

TEST(FrameCodec, DecodeTakesBothBytesUnsigned) {
  RxBuffer rx{};
  rx[0] = 0x00;
  rx[1] = 0xAA;
  // Read as signed, the low byte 0xFF would count as -1 and give 0x0F00 - 1 = 3839 instead of
  // 4095.
  rx[2] = 0x0F;
  rx[3] = 0xFF;
  rx[34] = 0xFF;
  rx[35] = 0xFE;
  ParameterBlock b;
  DecodeAnswerFrame(rx, b);
  EXPECT_EQ(b[0], 170);
  EXPECT_EQ(b[1], 4095);
  EXPECT_EQ(b[17], 0xFFFE);
  EXPECT_EQ(b[18], 0);  // never past the frame
  // The same frame now lands kLiveWords further on: word 17 goes to b[kLiveWords + 17].
  DecodeLiveFrame(rx, b);
  EXPECT_EQ(b[kLiveWords], 170);
  EXPECT_EQ(b[kLiveWords + 17], 0xFFFE);
  EXPECT_EQ(b[kLiveWords + kFrameWordCount], 0);  // never past the frame
}
