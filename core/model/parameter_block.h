#pragma once
// The sensor's configuration image and the program's working copy of what the parameter
// panels show. Widget-free: the panel side lives in parameter_panels.h.
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/protocol/frame_codec.h"

namespace tavolux {

constexpr int kBlockWordCount = 536;
constexpr int kParameterWordCount = 30;
constexpr int kTeachRowCount = 31;
constexpr int kTeachRowWords = 7;
constexpr int kTeachValueCount = 5;
constexpr int kTeachBase = 30;            // first word of teach row 0
constexpr int kParamFileWordCount = 247;  // 30 parameter words + 31 rows of 7
constexpr int kMaxColNoWord = 6;
constexpr uint16_t kMaxColNoLimit = 31;

// Word addresses inside the block: the last live frame, and two words that describe the image.
// The link's own state (acknowledgement, last command, address) is the link's, not the image's.
constexpr int kLiveWords = 512;
constexpr int kParamFileWords = 531;
constexpr int kFrameWords = 532;

// Parameter word positions used by name in several places.
enum ParamWord : int {
  kPower = 0, kPmode = 1, kHold = 4, kEvalmode = 3, kMaxColNo = 6, kOutmode = 7, kTrigger = 8,
  kExteach = 9, kCalcmode = 10, kDynWin1 = 11, kDynWin2 = 12, kColorGroups = 13, kLedMode = 14,
};

struct ParameterBlock {
  std::array<uint16_t, kBlockWordCount> w{};
  uint16_t& operator[](int i) { return w[static_cast<std::size_t>(i)]; }
  uint16_t operator[](int i) const { return w[static_cast<std::size_t>(i)]; }
};

struct ParameterSet {
  std::array<uint16_t, kParameterWordCount> w{};
  uint16_t& operator[](int i) { return w[static_cast<std::size_t>(i)]; }
  uint16_t operator[](int i) const { return w[static_cast<std::size_t>(i)]; }
};

// Value1..Value5 of one teach row; their meaning depends on CALCMODE.
struct TeachRow {
  std::array<uint16_t, kTeachValueCount> v{};
};

struct TeachTable {
  std::array<TeachRow, kTeachRowCount> rows{};
};

using GroupTable = std::array<uint16_t, kTeachRowCount>;
using HoldTable = std::array<uint16_t, kTeachRowCount>;

// Everything that travels between panels, block and sensor.
struct WorkingCopy {
  ParameterBlock block;
  ParameterSet params;
  TeachTable teach;
  GroupTable groups{};
  HoldTable hold{};
};

// The two words that describe the image: its file length and the frame length.
void SetLinkWordDefaults(ParameterBlock& block);
void PackParameterBlock(WorkingCopy& wc);
void UnpackParameterBlock(WorkingCopy& wc);
// Interprets block words 0..17 as the sensor's answer to a parameter or teach-row read.
void ApplyParameterAnswer(WorkingCopy& wc);

}  // namespace tavolux
