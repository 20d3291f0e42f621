/*
 * Moves the parameter image between the working copy and the controls of three panels.
 * ReadParameterPanels and WriteParameterPanels are mirror images over the same controls, so a cell
 * moved in one must move in the other; Param and SetParam do the same for a single word. Packing
 * and unpacking the block touch only the working copy, so panel edits reach it only after a read.
 */
#include "gui/parameter_panels.h"

#include "gui/context.h"
#include "ui/ui.h"

namespace tavolux {

// Pairs an index into wc.params with its control on PARAP1. Reading, writing and single-word
// access all use this table, so a new row takes effect in each. kHold and kColorGroups are handled
// separately because they sit on PARAP2.
const ParameterControl kParap1Controls[] = {
    {kPower, "SlidePower"},     {kPmode, "EditPmode"},      {2, "EditAverage"},
    {kEvalmode, "Evalmode"},    {5, "EditIntegral"},            {kMaxColNo, "EditMaxcolNo"},
    {kOutmode, "EditOutmode"},  {kTrigger, "EditTrigger"},  {kExteach, "EditExteach"},
    {kCalcmode, "Calcmode"},    {kDynWin1, "EditDynWinLo"}, {kDynWin2, "EditDynWinHi"},
    {kLedMode, "EditLedMode"},  {15, "EditGain"},       {16, "EditIntlim"},
};
const int kParap1ControlCount = sizeof(kParap1Controls) / sizeof(kParap1Controls[0]);

namespace {
constexpr const char* kGroupGrid = "EditGridGroups";
constexpr const char* kHoldGrid = "EditGridHold";
constexpr const char* kTeachGrid = "GridCtt";

// Cuts the fraction and keeps the low 16 bits: 3.9 gives 3, 65537 gives 1 and -1 gives 65535.
uint16_t Word(double v) { return static_cast<uint16_t>(static_cast<long long>(v) & 0xFFFF); }
}  // namespace

// Returns nullptr for a word without a control here; Param then yields 0 and SetParam does
// nothing.
const char* Parap1ControlOf(int word) {
  for (int i = 0; i < kParap1ControlCount; ++i)
    if (kParap1Controls[i].word == word) return kParap1Controls[i].control;
  return nullptr;
}

uint16_t ParameterPanels::Param(int word) const {
  ui::Ui& u = ctx_.ui;
  if (word == kHold) return Word(u.GetTableCellNum(ctx_.p.PARAP2, kHoldGrid, 1, 1));
  if (word == kColorGroups) return Word(u.GetCtrlNum(ctx_.p.PARAP2, "EditColorGroups"));
  const char* control = Parap1ControlOf(word);
  return control ? Word(u.GetCtrlNum(ctx_.p.PARAP1, control)) : 0;
}

void ParameterPanels::SetParam(int word, uint16_t value) {
  ui::Ui& u = ctx_.ui;
  if (word == kHold) {
    u.SetTableCellVal(ctx_.p.PARAP2, kHoldGrid, 1, 1, value);
  } else if (word == kColorGroups) {
    u.SetCtrlVal(ctx_.p.PARAP2, "EditColorGroups", value);
  } else if (const char* control = Parap1ControlOf(word)) {
    u.SetCtrlVal(ctx_.p.PARAP1, control, value);
  }
}

void ParameterPanels::ReadParameterPanels() {
  ui::Ui& u = ctx_.ui;
  WorkingCopy& wc = ctx_.wc;
  for (int i = 0; i < kParap1ControlCount; ++i)
    wc.params[kParap1Controls[i].word] = Word(u.GetCtrlNum(ctx_.p.PARAP1, kParap1Controls[i].control));
  shownCalcmode_ = wc.params[kCalcmode];
  // Cell arguments are column, then row. Row 1 of the hold grid belongs to kHold, so hold[0] sits
  // in row 2 while groups[0] sits in row 1.
  wc.params[kHold] = Word(u.GetTableCellNum(ctx_.p.PARAP2, kHoldGrid, 1, 1));
  wc.params[kColorGroups] = Word(u.GetCtrlNum(ctx_.p.PARAP2, "EditColorGroups"));
  for (int r = 0; r < kTeachRowCount; ++r) {
    wc.groups[r] = Word(u.GetTableCellNum(ctx_.p.PARAP2, kGroupGrid, 1, r + 1));
    wc.hold[r] = Word(u.GetTableCellNum(ctx_.p.PARAP2, kHoldGrid, 1, r + 2));
    // Each teach row fills one grid row, with its values across the columns: rows[2].v[0] is
    // column 1, row 3.
    for (int c = 0; c < kTeachValueCount; ++c)
      wc.teach.rows[r].v[c] = Word(u.GetTableCellNum(ctx_.p.TTP, kTeachGrid, c + 1, r + 1));
  }
}

void ParameterPanels::WriteParameterPanels() {
  ui::Ui& u = ctx_.ui;
  const WorkingCopy& wc = ctx_.wc;
  for (int i = 0; i < kParap1ControlCount; ++i)
    u.SetCtrlVal(ctx_.p.PARAP1, kParap1Controls[i].control, wc.params[kParap1Controls[i].word]);
  // Read back from the control, not from wc, so it records what is really shown if the ring has no
  // entry for the stored value.
  shownCalcmode_ = static_cast<uint16_t>(u.GetCtrlInt(ctx_.p.PARAP1, "Calcmode"));
  u.SetTableCellVal(ctx_.p.PARAP2, kHoldGrid, 1, 1, wc.params[kHold]);
  u.SetCtrlVal(ctx_.p.PARAP2, "EditColorGroups", wc.params[kColorGroups]);
  for (int r = 0; r < kTeachRowCount; ++r) {
    u.SetTableCellVal(ctx_.p.PARAP2, kGroupGrid, 1, r + 1, wc.groups[r]);
    u.SetTableCellVal(ctx_.p.PARAP2, kHoldGrid, 1, r + 2, wc.hold[r]);
    for (int c = 0; c < kTeachValueCount; ++c)
      u.SetTableCellVal(ctx_.p.TTP, kTeachGrid, c + 1, r + 1, wc.teach.rows[r].v[c]);
  }
}

// The namespace prefix is needed: inside the class the plain name would find this member, which
// takes no argument.
void ParameterPanels::PackParameterBlock() { tavolux::PackParameterBlock(ctx_.wc); }
void ParameterPanels::UnpackParameterBlock() { tavolux::UnpackParameterBlock(ctx_.wc); }
void ParameterPanels::ApplyParameterAnswer() { tavolux::ApplyParameterAnswer(ctx_.wc); }

}  // namespace tavolux
