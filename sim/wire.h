#pragma once
// The sensor's side of the wire: 18 big-endian 16-bit words per frame. The simulator keeps its own
// packing on purpose, so that a fault in the program's codec cannot hide behind a shared one.
#include <QByteArray>
#include <array>
#include <cstdint>

namespace tavolux::sim {

constexpr int kWords = 18;
constexpr int kFrameBytes = 2 * kWords;
constexpr uint16_t kAnswerMark = 0x00AA;

using Frame = std::array<uint16_t, kWords>;

inline uint16_t WordFromBytes(const char* bytes, int word) {
  const auto hi = static_cast<uint8_t>(bytes[2 * word]);
  const auto lo = static_cast<uint8_t>(bytes[2 * word + 1]);
  return static_cast<uint16_t>(hi << 8 | lo);
}

// bytes must hold at least kFrameBytes.
inline Frame UnpackFrame(const char* bytes) {
  Frame f{};
  for (int i = 0; i < kWords; ++i) f[static_cast<size_t>(i)] = WordFromBytes(bytes, i);
  return f;
}

inline QByteArray PackFrame(const Frame& f) {
  QByteArray out(kFrameBytes, '\0');
  for (int i = 0; i < kWords; ++i) {
    const uint16_t v = f[static_cast<size_t>(i)];
    out[2 * i] = static_cast<char>(v >> 8);
    out[2 * i + 1] = static_cast<char>(v & 0xFF);
  }
  return out;
}

}  // namespace tavolux::sim
