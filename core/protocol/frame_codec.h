#pragma once
// Fixed-length command frames: 18 big-endian 16-bit words, sensor address first.
#include <array>
#include <cstdint>

#include "core/model/parameter_block.h"

namespace tavolux {

constexpr int kFrameWordCount = 18;
constexpr int kFrameBytes = 2 * kFrameWordCount;
constexpr int kRxBufferBytes = 1024;
constexpr int kMaxTableBlock = 14;  // entries per command 182, so the payload fits one frame

enum Command : uint16_t {
  kCmdWriteParams = 1, kCmdWriteRow = 2, kCmdReadParams = 3, kCmdReadRow = 4, kCmdLiveData = 5,
  kCmdStoreEeprom = 6, kCmdIdentify = 7, kCmdLoadEeprom = 8, kCmdWriteFactors = 30,
  kCmdWriteOffsets = 31, kCmdReadCalib = 32, kCmdSelfCalib = 33, kCmdMeasureOffsets = 35,
  kCmdTriggeredSending = 50, kCmdAnnounceTable = 180, kCmdWriteTableBlock = 182,
  kCmdChangeBaud = 190,
};

using TxBuffer = std::array<uint8_t, kFrameBytes>;
using RxBuffer = std::array<uint8_t, kRxBufferBytes>;

inline void PutWord(TxBuffer& tx, int word, uint16_t value) {
  tx[static_cast<std::size_t>(2 * word)] = static_cast<uint8_t>(value >> 8);
  tx[static_cast<std::size_t>(2 * word + 1)] = static_cast<uint8_t>(value & 0xFF);
}

inline uint16_t WordAt(const uint8_t* bytes, int word) {
  return static_cast<uint16_t>(bytes[2 * word] * 256 + bytes[2 * word + 1]);
}

// Writes words 0 and 1 and the command's payload into tx. Words a command does not use keep
// what the previous frame left there: the sensor ignores them, and the one shared buffer is
// what the sensor has always seen. `table` supplies the entries of command 182 from `index`.
void BuildFrame(TxBuffer& tx, const ParameterBlock& block, uint16_t command, uint16_t index,
                uint16_t value, uint16_t count, const uint16_t* table = nullptr,
                int tableSize = 0);

// Answer frame → block words 0..17.
void DecodeAnswerFrame(const RxBuffer& rx, ParameterBlock& block);
// Live-data answer → LiveWords (block words 512..529).
void DecodeLiveFrame(const RxBuffer& rx, ParameterBlock& block);

}  // namespace tavolux
