#pragma once
// Fixed-length command frames: 18 big-endian 16-bit words, sensor address first. Plain frames
// only: what a command carries is decided above (core/model/command_frames.h).
#include <array>
#include <cstddef>
#include <cstdint>

namespace tavolux {

constexpr int kFrameWordCount = 18;
constexpr int kFrameBytes = 2 * kFrameWordCount;
constexpr int kRxBufferBytes = 1024;
constexpr int kMaxTableBlock = 14;  // entries per command 182, so the payload fits one frame
constexpr int kPayloadWordCount = kFrameWordCount - 2;
constexpr uint16_t kAnswerMark = 0x00AA;
constexpr uint16_t kDefaultSensorAddress = 0x0055;

enum Command : uint16_t {
  kCmdWriteParams = 1, kCmdWriteRow = 2, kCmdReadParams = 3, kCmdReadRow = 4, kCmdLiveData = 5,
  kCmdStoreEeprom = 6, kCmdIdentify = 7, kCmdLoadEeprom = 8, kCmdWriteFactors = 30,
  kCmdWriteOffsets = 31, kCmdReadCalib = 32, kCmdSelfCalib = 33, kCmdMeasureOffsets = 35,
  kCmdTriggeredSending = 50, kCmdAnnounceTable = 180, kCmdWriteTableBlock = 182,
  kCmdChangeBaud = 190,
};

using TxBuffer = std::array<uint8_t, kFrameBytes>;
using RxBuffer = std::array<uint8_t, kRxBufferBytes>;
using FrameWords = std::array<uint16_t, kFrameWordCount>;

inline void PutWord(TxBuffer& tx, int word, uint16_t value) {
  const std::size_t at = 2 * static_cast<std::size_t>(word);
  tx[at] = static_cast<uint8_t>(value >> 8);
  tx[at + 1] = static_cast<uint8_t>(value & 0xFF);
}

inline uint16_t WordAt(const uint8_t* bytes, int word) {
  const std::ptrdiff_t at = 2 * static_cast<std::ptrdiff_t>(word);
  return static_cast<uint16_t>(bytes[at] * 256 + bytes[at + 1]);
}

// Writes the address, the command and `count` payload words (words 2 on). Words past the
// payload keep what the previous frame left there: the sensor ignores them, and the one shared
// buffer is what the sensor has always seen.
void PutFrame(TxBuffer& tx, uint16_t address, uint16_t command, const uint16_t* payload, int count);

// The 18 words of a frame as they arrived.
FrameWords DecodeFrame(const uint8_t* bytes);

// An answer that starts with the answer mark 0x00AA; anything else measured nothing.
inline bool IsMeasurement(const uint8_t* answer) { return answer[0] == 0x00 && answer[1] == 0xAA; }

}  // namespace tavolux
