/*
 * Keeps the dependent controls of the parameter panels consistent with one another. A committed
 * edit runs the rules it affects. Each rule reads the controls it depends on, then forces values,
 * dims or hides other controls, edits the trigger list or recolours row labels. The rules share no
 * state of their own, so one rule sees what an earlier one forced only through the controls, and
 * the order of calls matters. ApplyParameterRules runs the whole set after many values have
 * changed at once. Warnings only inform the operator and leave the entered values as they are.
 */
#include "gui/parameter_rules.h"

#include <utility>

#include "gui/context.h"
#include "gui/shell.h"
#include "gui/signal_history.h"
#include "gui/parameter_panels.h"
#include "gui/teach_assistants.h"
#include "gui/teach_graphs.h"
#include "gui/teach_operations.h"
#include "core/model/teach_table.h"

namespace tavolux {

const char* const kMaxColNoTooHighText =
    " ATTENTION! \n \n MAXCOL-No. IS TOO HIGH \n DECREASE MAXCOL-No. OR SWITCH TO OUTMODE=BINARY";
const char* const kFiveGroupsText =
    " ATTENTION! \n If OUTMODE=DIRECT HI or DIRECT LO: \n 5 groups are possible! GROUP 0,1,2,3,4. \n"
    " If OUTMODE=BINARY: \n 31 groups are possible. GROUP 0,1,2.....30.";
const char* const kResetTableQuestion = "Do you really want to reset the table?";

namespace {

constexpr const char* kGroupGrid = "EditGridGroups";
constexpr const char* kHoldGrid = "EditGridHold";
constexpr const char* kTeachGrid = "GridCtt";
constexpr const char* kTriggerList = "EditTrigger";
constexpr const char* kOutputLeds[] = {"LedOut0", "LedOut1", "LedOut2", "LedOut3", "LedOut4"};

struct TriggerEntry {
  const char* label;
  uint16_t value;
};
// Present only while EXTEACH is OFF: external teach and the external trigger share input IN0.
constexpr TriggerEntry kExtTriggerEntries[] = {
    {"EXT1", kTriggerExt1}, {"EXT2", kTriggerExt2}, {"EXT3", kTriggerExt3},
    {"EXT3 CAL", kTriggerExt3Cal}, {"EXT4", kTriggerExt4},
};
// Also the zero-based index of the first EXT entry, and the list length by which ApplyExteachRule
// tells whether the EXT entries are present.
constexpr int kFixedTriggerEntries = 2;  // CONT and SELF

}  // namespace

// Apart from the moved-in callable, only references are stored, so all the objects passed in must
// outlive this one.
ParameterRules::ParameterRules(AppContext& ctx, Shell& shell, ParameterPanels& params,
                               TeachOperations& teach, TeachGraphs& graphs, SignalHistory& history,
                               TeachAssistants& assistants, std::function<void()> sendToRam)
    : ctx_(ctx),
      shell_(shell),
      params_(params),
      teach_(teach),
      graphs_(graphs),
      history_(history),
      assistants_(assistants),
      sendToRam_(std::move(sendToRam)) {}

// ---------------------------------------------------------------------------------------------
// Controls as parameter words

uint16_t ParameterRules::Param(int word) const { return params_.Param(word); }
void ParameterRules::SetParam(int word, uint16_t value) { params_.SetParam(word, value); }

// COLORGROUPS is looked up on PARAP2 and every other word through the PARAP1 table. A word without
// a control there is silently ignored.
void ParameterRules::SetParamDimmed(int word, bool dimmed) {
  if (word == kColorGroups) {
    ctx_.ui.SetDimmed(ctx_.p.PARAP2, "EditColorGroups", dimmed);
  } else if (const char* control = Parap1ControlOf(word)) {
    ctx_.ui.SetDimmed(ctx_.p.PARAP1, control, dimmed);
  }
}

void ParameterRules::SetDynWinDimmed(bool dimmed) {
  SetParamDimmed(kDynWin1, dimmed);
  SetParamDimmed(kDynWin2, dimmed);
}

// ---------------------------------------------------------------------------------------------
// Callbacks

void ParameterRules::RegisterCallbacks(ui::CallbackRegistry& reg) {
  // The inner lambda copies the action, because the parameter of onCommit is gone by the time the
  // event arrives. The actions capture this, so the rules object must exist for as long as the
  // registry can fire.
  auto onCommit = [&reg](const char* name, std::function<void()> action) {
    reg.Add(QString::fromLatin1(name), [action](int, const QString&, ui::Event e) {
      if (e == ui::Event::Commit) action();
    });
  };
  onCommit("CBF_EditPmode", [this] { ApplyPowerModeRule(); });
  onCommit("CBF_EditLedMode", [this] { ApplyPowerModeRule(); });
  onCommit("CBF_Evalmode", [this] {
    ApplyEvalModeRule();
    assistants_.ApplyTeachAssistantLabels();
  });
  onCommit("CBF_Calcmode", [this] { CalcModeChanged(); });
  onCommit("CBF_EditTrigger", [this] { ApplyTriggerRule(); });
  // EXTEACH decides both which triggers may be chosen and whether PMODE, POWER and the DYN window
  // can be edited, so two rules follow one edit.
  onCommit("CBF_EditExteach", [this] {
    ApplyExteachRule();
    ApplyPowerModeRule();
  });
  onCommit("CBF_EditMaxcolNo", [this] { ApplyActiveRowsRule(); });
  onCommit("CBF_EditOutmode", [this] { ApplyActiveRowsRule(); });
  // Switching groups on or off changes which of the two DIRECT mode checks applies, so the active
  // rows rule runs again.
  onCommit("CBF_EditColorGroups", [this] {
    ApplyColorGroupsRule();
    ApplyActiveRowsRule();
  });
  onCommit("CBF_ButtonResetGroupTable", [this] { ResetGroupTable(); });
  onCommit("CBF_ButtonResetHoldTable", [this] { ResetHoldTable(); });
  // Any event other than a value change records the row of the active cell, which CheckGroup uses
  // as its fallback.
  reg.Add("CBF_EditGridGroups", [this](int panel, const QString& control, ui::Event e) {
    if (e == ui::Event::ValueChanged) {
      CheckGroup();
    } else {
      ctx_.EditGridGroupsLastCell = ctx_.ui.GetActiveTableCell(panel, control).y();
    }
  });
  // The parameter fields without a rule of their own: read when the parameters are sent.
  for (const char* name : {"CBF_SlidePower", "CBF_EditDynWinLoHi", "CBF_EditGain", "CBF_EditAverage",
                           "CBF_EditIntegral", "CBF_EditIntlim", "CBF_EditHold", "CBF_EditResetHold",
                           "CBF_EditGridHold"})
    reg.AddHelpOnly(name);
}

// ---------------------------------------------------------------------------------------------
// Rules

void ParameterRules::ApplyPowerModeRule() {
  // The decision runs in three stages: LED OFF overrides everything, then EXTEACH, then PMODE. A
  // later stage may overwrite the dimming of an earlier one.
  const uint16_t ledMode = Param(kLedMode);
  const uint16_t exteach = Param(kExteach);
  if (ledMode == kLedOff) {
    // Without light there is nothing to regulate or teach dynamically.
    if (exteach == kExteachDyn1) SetParam(kExteach, kExteachOff);
    SetParam(kPmode, kPmodeStat);
    SetParamDimmed(kPmode, true);
    // The former POWER value is not kept. Once the LED is on again the field becomes editable
    // according to the mode but still shows 0.
    SetParam(kPower, 0);
    SetParamDimmed(kPower, true);
    SetDynWinDimmed(true);
    return;
  }
  switch (exteach) {
    case kExteachOff:
    case kExteachOn:
      SetParamDimmed(kPmode, false);
      SetParamDimmed(kPower, false);
      break;
    case kExteachStat1:
      SetParam(kPmode, kPmodeStat);
      SetParamDimmed(kPmode, true);
      SetParamDimmed(kPower, false);
      SetDynWinDimmed(true);
      break;
    case kExteachDyn1:
      SetParam(kPmode, kPmodeStat);
      SetParamDimmed(kPmode, true);
      SetParamDimmed(kPower, true);
      SetDynWinDimmed(false);
      break;
    default:
      break;
  }
  // Read only after the switch, because STAT1 and DYN1 may just have forced PMODE. With STAT1
  // chosen while PMODE was DYN, this yields STAT and word 5 becomes editable again.
  const uint16_t pmode = Param(kPmode);
  // DYN1 has forced PMODE to STAT, so going on would enter the STAT branch and undo the case
  // above: POWER would become editable and the DYN window dimmed.
  if (exteach == kExteachDyn1) return;
  if (pmode == kPmodeStat) {
    SetParamDimmed(kPower, false);
    SetDynWinDimmed(true);
    SetParamDimmed(5, false);
  } else if (pmode == kPmodeDyn) {
    SetParamDimmed(kPower, true);
    SetDynWinDimmed(false);
    // The zero stays when PMODE returns to STAT; that branch only makes the field editable again.
    SetParam(5, 0);
    SetParamDimmed(5, true);
  }
}

void ParameterRules::ApplyExteachRule() {
  ui::Ui& u = ctx_.ui;
  const int p1 = ctx_.p.PARAP1;
  const uint16_t exteach = Param(kExteach);
  if (exteach == kExteachOff) {
    // The length check makes repeated calls harmless: five entries go in at positions 2 to 6, and
    // a list of seven is left alone the next time.
    if (u.GetNumListItems(p1, kTriggerList) <= kFixedTriggerEntries) {
      int at = kFixedTriggerEntries;
      for (const TriggerEntry& e : kExtTriggerEntries)
        u.InsertListItem(p1, kTriggerList, at++, QString::fromLatin1(e.label), e.value);
    }
  } else if (exteach == kExteachOn || exteach == kExteachStat1 || exteach == kExteachDyn1) {
    // Moves the selection to CONT before the EXT entries are deleted, so the list never loses the
    // entry that is selected. The comparison relies on the EXT codes lying above CONT and SELF.
    if (Param(kTrigger) >= kTriggerExt1) SetParam(kTrigger, kTriggerCont);
    if (u.GetNumListItems(p1, kTriggerList) > kFixedTriggerEntries)
      u.DeleteListItem(p1, kTriggerList, kFixedTriggerEntries, -1);
  }
}

// The other half of the exclusion between TRIGGER and EXTEACH: an EXT trigger holds EXTEACH at OFF
// and locks it until CONT or SELF is chosen. DispWord14 is hidden only for CONT, and a code above
// EXT4 changes nothing.
void ParameterRules::ApplyTriggerRule() {
  const uint16_t trigger = Param(kTrigger);
  auto showTrigLed = [this](bool visible) {
    ctx_.ui.SetCtrlAttribute(ctx_.p.DATAP, "DispWord14", ui::Attr::Visible, visible);
  };
  if (trigger == kTriggerCont) {
    SetParamDimmed(kExteach, false);
    showTrigLed(false);
  } else if (trigger == kTriggerSelf) {
    SetParamDimmed(kExteach, false);
    showTrigLed(true);
  } else if (trigger <= kTriggerExt4) {
    SetParam(kExteach, kExteachOff);
    SetParamDimmed(kExteach, true);
    showTrigLed(true);
  }
}

void ParameterRules::ApplyEvalModeRule() {
  ui::Ui& u = ctx_.ui;
  const uint16_t calcmode = Param(kCalcmode);
  const uint16_t evalmode = Param(kEvalmode);

  // MIN DIST looks only at distances: the tolerance column has no meaning and loses its
  // heading, but its values stay and are sent.
  u.SetTableColumnLabelVisible(ctx_.p.TTP, kTeachGrid, 3, true);
  // Both headings are shown first and at most one is hidden afterwards. Otherwise a heading hidden
  // under an earlier EVALMODE or CALCMODE would stay hidden.
  u.SetTableColumnLabelVisible(ctx_.p.TTP, kTeachGrid, 4, true);
  if (evalmode == kEvalMinDist) {
    if (IsTwoDimensional(calcmode)) u.SetTableColumnLabelVisible(ctx_.p.TTP, kTeachGrid, 3, false);
    if (IsThreeDimensional(calcmode)) u.SetTableColumnLabelVisible(ctx_.p.TTP, kTeachGrid, 4, false);
  }

  const int data = ctx_.p.DATAP;
  auto setVisible = [&u](int panel, const char* name, bool visible) {
    u.SetCtrlAttribute(panel, name, ui::Attr::Visible, visible);
  };
  // Only visibility and dimming are restored here. The values COL5 forced into MAXCOL-No., OUTMODE
  // and the colour groups remain until they are changed.
  if (evalmode == kEvalFirstHit || evalmode == kEvalBestHit || evalmode == kEvalMinDist) {
    for (const char* led : kOutputLeds) setVisible(data, led, false);
    setVisible(data, "DispDeltaC", true);
    setVisible(data, "DispCOL", true);
    SetParamDimmed(kMaxColNo, false);
    SetParamDimmed(kOutmode, false);
    SetParamDimmed(kColorGroups, false);
    u.SetDimmed(ctx_.p.PARAP2, kGroupGrid, false);
    u.SetDimmed(ctx_.p.PARAP2, "ButtonResetGroupTable", false);
  } else if (evalmode == kEvalCol5) {
    // COL5: the five outputs each stand for one of rows 0..4; no colour number, no groups.
    setVisible(data, "DispCOL", false);
    setVisible(data, "DispDeltaC", false);
    for (const char* led : kOutputLeds) setVisible(data, led, true);
    SetParam(kColorGroups, 0);
    SetParamDimmed(kColorGroups, true);
    u.SetDimmed(ctx_.p.PARAP2, kGroupGrid, true);
    u.SetDimmed(ctx_.p.PARAP2, "ButtonResetGroupTable", true);
    setVisible(data, "DispGroup", false);
    u.HidePanel(ctx_.p.GRPBIGP);
    // One active row per output. The rule called below then colours exactly these rows, and since
    // OUTMODE is already BINARY it returns before its warnings.
    SetParam(kMaxColNo, ctx_.OutputCount);
    SetParamDimmed(kMaxColNo, true);
    SetParam(kOutmode, kOutmodeBinary);
    SetParamDimmed(kOutmode, true);
    ApplyActiveRowsRule();
  }
  graphs_.SetupGraphsForCalcMode();
}

void ParameterRules::ApplyCalcModeLabels() {
  ui::Ui& u = ctx_.ui;
  const uint16_t calcmode = Param(kCalcmode);
  // Codes above the last known mode have no labels to look up, so the headings stay as they were.
  if (calcmode > kCalcSiM3) return;
  const CalcModeLabels& l = CalcModeLabelsOf(calcmode);
  for (int c = 0; c < kTeachValueCount; ++c)
    u.SetTableColumnLabel(ctx_.p.TTP, kTeachGrid, c + 1, QString::fromLatin1(l.columns[c]));
  // Entry 0 (R/G/B) is the same in every mode.
  for (int i = 1; i <= 3; ++i)
    u.ReplaceListItem(ctx_.p.DATAP, "SelectSource", i, QString::fromLatin1(l.sources[i - 1]), i);

  const int view = ctx_.p.P3SIDESVIEW;
  if (IsThreeDimensional(calcmode)) {
    const bool xy = calcmode == kCalcXyInt3;
    u.SetCtrlAttribute(view, "Graph3SidesXY", ui::Attr::Label, xy ? "X/Y" : "s/i");
    u.SetCtrlAttribute(view, "Graph3SidesXInt", ui::Attr::Label, xy ? "X/INT" : "s/M");
    u.SetCtrlAttribute(view, "Graph3SidesYInt", ui::Attr::Label, xy ? "Y/INT" : "i/M");
    history_.DisplayThreeSidesView();
  } else {
    u.HidePanel(view);
  }
}

// Switching groups on does not open the GRPBIGP panel; only switching them off closes it.
void ParameterRules::ApplyColorGroupsRule() {
  const bool on = Param(kColorGroups) != 0;
  ctx_.ui.SetCtrlAttribute(ctx_.p.DATAP, "DispGroup", ui::Attr::Visible, on);
  if (!on) ctx_.ui.HidePanel(ctx_.p.GRPBIGP);
}

void ParameterRules::ApplyActiveRowsRule() {
  ui::Ui& u = ctx_.ui;
  // The number of active rows. With 3, teach rows 0 to 2 turn green and the rest red; in the hold
  // grid these are grid rows 2 to 4.
  const int m = Param(kMaxColNo);
  const uint16_t outmode = Param(kOutmode);
  const bool groups = Param(kColorGroups) != 0;

  // The sensor evaluates rows 0..m-1; the hold grid has HOLD in its first row.
  struct Grid {
    int panel;
    const char* name;
    int firstRow;  // grid row of teach row 0
  };
  const Grid grids[] = {{ctx_.p.TTP, kTeachGrid, 1},
                        {ctx_.p.TAP, "GridRowAttributes", 1},
                        {ctx_.p.PARAP2, kGroupGrid, 1},
                        {ctx_.p.PARAP2, kHoldGrid, 2}};
  for (const Grid& g : grids) {
    for (int r = 0; r < kTeachRowCount; ++r)
      u.SetTableRowLabelColor(g.panel, g.name, g.firstRow + r, r < m ? kActiveRowColor : kInactiveRowColor);
  }
  // HOLD is green along with the first active row and keeps its colour while none is active.
  if (m > 0) u.SetTableRowLabelColor(ctx_.p.PARAP2, kHoldGrid, 1, kActiveRowColor);

  if (outmode == kOutmodeBinary) return;
  // In the DIRECT modes without groups the row count itself is limited by the outputs. With groups
  // on, the group numbers are checked instead.
  if (m > ctx_.OutputCount && !groups)
    u.MessagePopup(QStringLiteral("INFO!"), QString::fromLatin1(kMaxColNoTooHighText));
  // Group numbers start at 0, so with 5 outputs the highest allowed is 4. All rows are scanned,
  // including those beyond MAXCOL-No., and several offending rows still give a single message.
  if (groups) {
    bool tooHigh = false;
    for (int r = 1; r <= kTeachRowCount; ++r)
      tooHigh = tooHigh || u.GetTableCellNum(ctx_.p.PARAP2, kGroupGrid, 1, r) > ctx_.OutputCount - 1;
    if (tooHigh) {
      shell_.ShowSettingsPanel(4);
      u.MessagePopup(QStringLiteral("INFO!"), QString::fromLatin1(kFiveGroupsText));
    }
  }
}

// The order matters. The power rule may switch EXTEACH from DYN1 to OFF, which lets the EXTEACH
// rule offer the EXT triggers again. The EXTEACH rule must precede the trigger rule: with EXTEACH
// ON and TRIGGER EXT2 it sets CONT and keeps EXTEACH, whereas the reverse order would switch
// EXTEACH off. The evaluation rule comes before the group and row rules because COL5 forces the
// values they read.
void ParameterRules::ApplyParameterRules() {
  ApplyPowerModeRule();
  ApplyEvalModeRule();
  ApplyCalcModeLabels();
  ApplyExteachRule();
  ApplyTriggerRule();
  ApplyColorGroupsRule();
  ApplyActiveRowsRule();
  history_.ApplySignalSource();
  assistants_.ApplyTeachAssistantLabels();
}

// ---------------------------------------------------------------------------------------------
// Group check, resets, CALCMODE

void ParameterRules::CheckGroup() {
  ui::Ui& u = ctx_.ui;
  // The cell the operator changed; the recorded active cell only when the layer knows none.
  const QPoint edited = u.GetLastEditedTableCell(ctx_.p.PARAP2, kGroupGrid);
  // Grid rows count from 1, so a row of 0 or less means no edited cell is known. If the fallback
  // is out of range too, nothing is checked.
  const int row = edited.y() > 0 ? edited.y() : ctx_.EditGridGroupsLastCell;
  if (row < 1 || row > kTeachRowCount) return;
  const double value = u.GetTableCellNum(ctx_.p.PARAP2, kGroupGrid, 1, row);
  if (Param(kOutmode) != kOutmodeBinary && value > ctx_.OutputCount - 1)
    u.MessagePopup(QStringLiteral("INFO!"), QString::fromLatin1(kFiveGroupsText));
}

void ParameterRules::ResetGroupTable() {
  ui::Ui& u = ctx_.ui;
  if (!u.ConfirmPopup(QStringLiteral("ATTENTION!"), QString::fromLatin1(kResetTableQuestion))) return;
  // Clears the grid cells only; this method sends nothing to the sensor.
  for (int r = 1; r <= kTeachRowCount; ++r) u.SetTableCellVal(ctx_.p.PARAP2, kGroupGrid, 1, r, 0);
}

void ParameterRules::ResetHoldTable() {
  ui::Ui& u = ctx_.ui;
  if (!u.ConfirmPopup(QStringLiteral("ATTENTION!"), QString::fromLatin1(kResetTableQuestion))) return;
  const double value = u.GetCtrlNum(ctx_.p.PARAP2, "EditResetHold");
  // One row more than the teach table, because the HOLD row comes before the teach rows and is
  // reset as well.
  for (int r = 1; r <= kTeachRowCount + 1; ++r) u.SetTableCellVal(ctx_.p.PARAP2, kHoldGrid, 1, r, value);
}

void ParameterRules::CalcModeChanged() {
  // The ring is dimmed while another operation runs; a change that gets through converts and
  // sends nothing.
  SensorOperation op(shell_);
  if (!op) return;
  // Converting comes before sending; otherwise the sensor would receive values arranged for the
  // old mode together with the new CALCMODE.
  teach_.ConvertTeachTable();
  sendToRam_();
  ApplyCalcModeLabels();
  // Needed after a mode change as well, because under MIN DIST the heading to hide moves between
  // columns 3 and 4 with the number of dimensions.
  ApplyEvalModeRule();
  assistants_.ApplyTeachAssistantLabels();
}

}  // namespace tavolux
