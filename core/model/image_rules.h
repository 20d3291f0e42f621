#pragma once
// What the parameter panels let an image hold, as data: for each parameter word and for the
// teach, group and hold grids the values their control takes, and the rules by which one
// setting forces another. NormaliseImage makes of a received image what the panels show and
// send back; FindImageChanges lists what it would change, for a front end that must refuse an
// image the panels would not send (the command line's --send). The window checks this table
// against the panel file when it loads, so the two cannot drift apart. Widget-free.
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "core/model/parameter_block.h"

namespace tavolux {

// Codes of the PARAP1 selections that the rules name.
enum LedModeCode : uint16_t { kLedDc = 0, kLedAc = 1, kLedPulse = 2, kLedOff = 3 };
enum ExteachCode : uint16_t { kExteachOff = 0, kExteachOn = 1, kExteachStat1 = 2, kExteachDyn1 = 3 };
enum TriggerCode : uint16_t {
  kTriggerCont = 0, kTriggerSelf = 1, kTriggerExt1 = 2, kTriggerExt2 = 3, kTriggerExt3 = 4,
  kTriggerExt3Cal = 5, kTriggerExt4 = 6,
};
constexpr uint16_t kOutmodeBinary = 1;
// Digital outputs OUT0..OUT4: the rows COL5 evaluates.
constexpr uint16_t kOutputCount = 5;

// How a control takes a value that is set from code.
enum class ValueKind {
  Free,    // no control shows the word: any 16-bit value passes as it is
  Range,   // numeric, slider or grid column: cut to [min, max]
  List,    // ring: one of its entries; a value it does not list shows as its first entry
  Switch,  // binary switch: 0 is off, anything else shows as on (1)
};

struct ValueRule {
  const char* panel = nullptr;  // the control that shows the value; null for ValueKind::Free
  const char* control = nullptr;
  int column = 0;               // grid column from 1; 0 for a control that is no grid
  ValueKind kind = ValueKind::Free;
  uint16_t min = 0, max = 0xFFFF;  // Range
  std::vector<uint16_t> values;    // List, in the ring's order
};

struct WordRule {
  const char* name;  // the control's label ("EVALMODE"), or "word 17" for a word no control shows
  ValueRule rule;
};

struct ImageRules {
  std::array<WordRule, kParameterWordCount> params;  // index = parameter word
  std::array<ValueRule, kTeachValueCount> teach;     // Value1..Value5, GridCtt columns 1..5
  ValueRule group;                                   // EditGridGroups column 1
  ValueRule hold;                                    // EditGridHold column 1, rows 2..32
};

// The table of the shipped panels.
const ImageRules& PanelImageRules();

// "0 to 31", "one of 0, 1, 2, 3" (ascending), "any value".
QString AllowedValues(const ValueRule& rule);

// Makes of params, teach, groups and hold what the panels show after a GET or a file load and
// would send back: ranges and ring entries first (MAXCOL-No cut to 31, an unlisted ring value
// becomes its first entry), the EXT trigger modes given up for CONT under external teach, then
// the PARAP1 rules in the panels' order (LED MODE OFF, EXTEACH STAT1/DYN1 and PMODE DYN force
// PMODE, POWER, EXTEACH and word 5; COL5 forces COLOR GROUPS, MAXCOL-No and OUTMODE). The block
// is left alone: pack it afterwards.
void NormaliseImage(WorkingCopy& wc);
void NormaliseImage(WorkingCopy& wc, const ImageRules& rules);

enum class FindingKind {
  OutOfRange,  // outside a control's range
  NotListed,   // a ring or switch does not have it
  Rule,        // allowed alone, but another setting of the image forces a different value
};

struct ImageFinding {
  int word = 0;          // block word 0..246; in a parameter file it stands on line word + 1
  uint16_t value = 0;    // as the image holds it
  uint16_t becomes = 0;  // what the panels show and send instead
  FindingKind kind = FindingKind::OutOfRange;
  QString what;     // "EVALMODE", "teach row 3 Value2", "group of teach row 3", "hold of teach row 3"
  QString allowed;  // "0 to 31", "one of 0, 1, 2, 3", "0 while LED MODE is 3"
  int line() const { return word + 1; }
};

// Every value of block words 0..246 (as read from a parameter file, before any cut) that the
// panels would change, in word order, one finding per word (the first reason; `becomes` is the
// final value). Empty: the panels would send the image exactly as it is.
std::vector<ImageFinding> FindImageChanges(const ParameterBlock& image);
std::vector<ImageFinding> FindImageChanges(const ParameterBlock& image, const ImageRules& rules);

// One line naming the parameter file's line: "line 4: EVALMODE 9 is not one of 0, 1, 2, 3",
// "line 7: MAXCOL-No 50 is outside 0 to 31", "line 9: TRIGGER 3 is not one of 0, 1 while
// EXTEACH is 1".
QString ImageFindingText(const ImageFinding& finding);

}  // namespace tavolux
