// The rules of the parameter panels on the real panels, driven through their callbacks.
#include <QTableWidget>
#include <functional>
#include <gtest/gtest.h>

#include "gui/parameter_panels.h"
#include "gui/parameter_rules.h"
#include "gui/parameter_transfer.h"
#include "core/model/teach_table.h"
#include "support/app_fixture.h"

using namespace tavolux;
using tavolux::test::AppFixture;

namespace {

class RulesTest : public AppFixture {
 protected:
  // The base set-up has to run before Start(), and Start() before a test reaches for app->rules()
  // or a panel.
  void SetUp() override {
    AppFixture::SetUp();
    Start(false);
  }
  ParameterRules& rules() { return app->rules(); }
  int p1() { return p().PARAP1; }
  int p2() { return p().PARAP2; }
  // What the operator does: choose a value, then the control commits.
  void Choose(int panel, const char* control, double value) {
    // Setting a value does not run the rules; the fired events do. Tests therefore prepare
    // controls silently with SetCtrlVal and use Choose for the step whose effect they check.
    u().SetCtrlVal(panel, control, value);
    u().Fire(panel, control, ui::Event::ValueChanged);
    u().Fire(panel, control, ui::Event::Commit);
  }
  bool Dimmed(int panel, const QString& control) { return u().IsDimmed(panel, control); }
  bool Visible(int panel, const char* control) {
    return u().GetCtrlAttribute(panel, control, ui::Attr::Visible).toBool();
  }
  // The control of parameter word 5, the setting PMODE DYN forces to 0.
  QString Word5() {
    // The control is looked up by its word number in the panel table, so these tests do not depend
    // on its name. An empty string comes back if no entry has word 5.
    for (int i = 0; i < kParap1ControlCount; ++i)
      if (kParap1Controls[i].word == 5) return QString::fromLatin1(kParap1Controls[i].control);
    return QString();
  }
  int TriggerEntries() { return u().GetNumListItems(p1(), "EditTrigger"); }
  // A real edit of a group cell, as the operator's typing ends in the grid.
  void EditGroupCell(int row, int value) {
    // The grid counts rows from 1, QTableWidget from 0. Going through the item makes the widget
    // report a change, which is what starts the group check.
    QTableWidget* t = u().Ctrl(p2(), "EditGridGroups").table();
    t->item(row - 1, 0)->setData(Qt::EditRole, value);
  }
  // The count covers all popups shown since the list was last cleared, so tests compare it with
  // the earlier total instead of expecting 0 or 1 afresh.
  int Messages(const char* text) { return popups.Count(QString::fromLatin1(text)); }
};

}  // namespace

TEST_F(RulesTest, PowerModeRuleForcesAndDimsByLedModeExteachAndPmode) {
  struct Case {
    const char* what;
    uint16_t led, exteach, pmode;
    bool word5DimmedBefore;
    uint16_t wantExteach, wantPmode;
    bool wantPowerZero, pmodeDimmed, powerDimmed, dynWinDimmed, word5Dimmed, word5Zero;
  };
  // LED OFF outranks the rest: it forces EXTEACH and PMODE off and the power to 0. STAT1 and DYN1
  // force PMODE to 0 but leave the power value alone. DYN1 appears twice because it leaves the
  // dimming of word 5 as it found it, which takes both starting states to prove.
  const Case cases[] = {
      {"LED OFF with DYN1", kLedOff, kExteachDyn1, 1, false, kExteachOff, 0, true, true, true, true, false, false},
      {"STAT1 with PMODE DYN", kLedDc, kExteachStat1, 1, true, kExteachStat1, 0, false, true, false, true, false, false},
      {"DYN1 keeps word 5 dimmed", kLedAc, kExteachDyn1, 1, true, kExteachDyn1, 0, false, true, true, false, true, false},
      {"DYN1 keeps word 5 enabled", kLedAc, kExteachDyn1, 0, false, kExteachDyn1, 0, false, true, true, false, false, false},
      {"PMODE DYN", kLedDc, kExteachOff, 1, false, kExteachOff, 1, false, false, true, false, true, true},
      {"PMODE STAT", kLedPulse, kExteachOn, 0, true, kExteachOn, 0, false, false, false, true, false, false},
  };
  for (const Case& c : cases) {
    // Start from a panel with everything dimmed the other way round.
    u().SetCtrlVal(p1(), Word5(), 7);
    u().SetDimmed(p1(), Word5(), c.word5DimmedBefore);
    // 640 and the 7 in word 5 are non-zero on purpose: a rule that forces 0 can then be told from
    // one that merely dims the control.
    u().SetCtrlVal(p1(), "SlidePower", 640);
    u().SetCtrlVal(p1(), "EditLedMode", c.led);
    u().SetCtrlVal(p1(), "EditExteach", c.exteach);
    // This is the one step that fires events, so the rule sees the LED mode, EXTEACH and PMODE of
    // the case together.
    Choose(p1(), "EditPmode", c.pmode);
    EXPECT_EQ(u().GetCtrlInt(p1(), "EditExteach"), c.wantExteach) << c.what;
    EXPECT_EQ(u().GetCtrlInt(p1(), "EditPmode"), c.wantPmode) << c.what;
    EXPECT_EQ(u().GetCtrlInt(p1(), "SlidePower"), c.wantPowerZero ? 0 : 640) << c.what;
    EXPECT_EQ(Dimmed(p1(), "EditPmode"), c.pmodeDimmed) << c.what;
    EXPECT_EQ(Dimmed(p1(), "SlidePower"), c.powerDimmed) << c.what;
    EXPECT_EQ(Dimmed(p1(), "EditDynWinLo"), c.dynWinDimmed) << c.what;
    EXPECT_EQ(Dimmed(p1(), "EditDynWinHi"), c.dynWinDimmed) << c.what;
    EXPECT_EQ(Dimmed(p1(), Word5()), c.word5Dimmed) << c.what;
    EXPECT_EQ(u().GetCtrlInt(p1(), Word5()), c.word5Zero ? 0 : 7) << c.what;
  }
}

TEST_F(RulesTest, ExternalTeachAndExternalTriggerExcludeEachOther) {
  // Two internal entries, CONT and SELF, plus five EXT entries.
  ASSERT_EQ(TriggerEntries(), 7);
  Choose(p1(), "EditTrigger", kTriggerExt2);
  EXPECT_TRUE(Dimmed(p1(), "EditExteach"));
  EXPECT_TRUE(Visible(p().DATAP, "DispWord14"));

  // A GET can still deliver EXTEACH ON; switching it on while TRIGGER is EXT2 ends in CONT.
  u().SetDimmed(p1(), "EditExteach", false);
  Choose(p1(), "EditExteach", kExteachOn);
  EXPECT_EQ(u().GetCtrlInt(p1(), "EditTrigger"), kTriggerCont);
  EXPECT_EQ(TriggerEntries(), 2);
  // A negative index means the value is not in the list; the count of 2 alone would not tell which
  // entries went.
  EXPECT_LT(u().GetIndexFromValue(p1(), "EditTrigger", int(kTriggerExt2)), 0);
  Choose(p1(), "EditTrigger", kTriggerCont);
  EXPECT_FALSE(Dimmed(p1(), "EditExteach"));
  // DispWord14 follows the trigger: hidden for CONT, visible for SELF and for the EXT2 chosen
  // earlier.
  EXPECT_FALSE(Visible(p().DATAP, "DispWord14"));
  Choose(p1(), "EditTrigger", kTriggerSelf);
  EXPECT_FALSE(Dimmed(p1(), "EditExteach"));
  EXPECT_TRUE(Visible(p().DATAP, "DispWord14"));

  // Back to OFF restores the five EXT entries once, in order, however often it happens.
  Choose(p1(), "EditExteach", kExteachOff);
  // The repeat is the point: a restore that simply appended the five EXT entries again would leave
  // 12 instead of 7.
  Choose(p1(), "EditExteach", kExteachOff);
  ASSERT_EQ(TriggerEntries(), 7);
  const char* labels[] = {"CONT", "SELF", "EXT1", "EXT2", "EXT3", "EXT3 CAL", "EXT4"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(u().GetLabelFromIndex(p1(), "EditTrigger", i), labels[i]);
    // Each entry's value equals its position, so entries restored in another order would also
    // break the link between label and trigger word.
    EXPECT_EQ(u().GetValueFromIndex(p1(), "EditTrigger", i).toInt(), i);
  }
  // STAT1 and DYN1 remove them as ON does, and TRIGGER SELF survives.
  Choose(p1(), "EditTrigger", kTriggerSelf);
  Choose(p1(), "EditExteach", kExteachStat1);
  EXPECT_EQ(TriggerEntries(), 2);
  EXPECT_EQ(u().GetCtrlInt(p1(), "EditTrigger"), kTriggerSelf);
}

TEST_F(RulesTest, DirectOutputModesWarnAboutTooManyRowsAndGroups) {
  const char* tooHigh = kMaxColNoTooHighText;
  const char* fiveGroups = kFiveGroupsText;
  u().SetCtrlVal(p1(), "EditOutmode", 0);  // DIRECT LO
  // Without groups the limit lies between 5 and 6 rows: 6 warns, and the 5 chosen next adds no
  // second message.
  Choose(p1(), "EditMaxcolNo", 6);
  EXPECT_EQ(Messages(tooHigh), 1);
  EXPECT_EQ(popups.LastTitle(), "INFO!");
  Choose(p1(), "EditMaxcolNo", 5);
  EXPECT_EQ(Messages(tooHigh), 1);

  // With groups the row count is fine, but a group above 4 is not: PARAP2 comes forward.
  u().SetCtrlVal(p1(), "EditMaxcolNo", 6);
  // Brings another settings panel to the front first, so that a later change of the current panel
  // can only come from the warning.
  app->shell().ShowSettingsPanel(2);
  Choose(p2(), "EditColorGroups", 1);
  EXPECT_EQ(Messages(tooHigh), 1);
  EXPECT_EQ(Messages(fiveGroups), 0);
  EXPECT_TRUE(Visible(p().DATAP, "DispGroup"));
  // Row 17 lies beyond the 6 active rows, so the check made on an OUTMODE change also covers
  // inactive rows. Writing the cell this way gives no warning yet; choosing DIRECT HI does.
  u().SetTableCellVal(p2(), "EditGridGroups", 1, 17, 5);
  app->shell().ShowSettingsPanel(2);
  Choose(p1(), "EditOutmode", 2);  // DIRECT HI
  EXPECT_EQ(Messages(fiveGroups), 1);
  EXPECT_EQ(app->shell().CurrentSettingsPanel(), 4);
  EXPECT_EQ(u().GetTableCellNum(p2(), "EditGridGroups", 1, 17), 5);  // warned, not changed

  // The 5 is still in row 17 and MAXCOL is still 6, yet BINARY brings up neither warning.
  Choose(p1(), "EditOutmode", kOutmodeBinary);
  EXPECT_EQ(Messages(fiveGroups), 1);
  EXPECT_EQ(Messages(tooHigh), 1);
  Choose(p2(), "EditColorGroups", 0);
  EXPECT_FALSE(Visible(p().DATAP, "DispGroup"));
}

TEST_F(RulesTest, GroupCheckLooksAtTheEditedCell) {
  u().SetCtrlVal(p1(), "EditOutmode", 0);  // DIRECT LO
  EditGroupCell(7, 5);
  EXPECT_EQ(Messages(kFiveGroupsText), 1);
  // Row 7 still holds the refused 5 at this point. That the count stays at 1 shows that an edit
  // checks its own cell, not the whole grid.
  EditGroupCell(8, 4);
  EXPECT_EQ(Messages(kFiveGroupsText), 1);
  // The warning names the problem; the value stays.
  EXPECT_EQ(u().GetTableCellNum(p2(), "EditGridGroups", 1, 7), 5);
  u().SetCtrlVal(p1(), "EditOutmode", kOutmodeBinary);
  // 30 is far above the limit of 4, but that limit applies to the direct modes and not to BINARY.
  EditGroupCell(9, 30);
  EXPECT_EQ(Messages(kFiveGroupsText), 1);
}

TEST_F(RulesTest, ActiveRowsAreLabelledGreenAndTheRestRed) {
  // Hold grid row 1 is parameter word 4 and belongs to no teach row, so its label must keep its
  // colour even with no active rows.
  const uint32_t before = u().GetTableRowLabelColor(p2(), "EditGridHold", 1);
  Choose(p1(), "EditMaxcolNo", 0);
  for (int row = 1; row <= 31; ++row) {
    EXPECT_EQ(u().GetTableRowLabelColor(p().TTP, "GridCtt", row), kInactiveRowColor) << row;
    EXPECT_EQ(u().GetTableRowLabelColor(p().TAP, "GridRowAttributes", row), kInactiveRowColor) << row;
    EXPECT_EQ(u().GetTableRowLabelColor(p2(), "EditGridGroups", row), kInactiveRowColor) << row;
    // Teach row n is hold grid row n + 1, hence the shift against the other three grids.
    EXPECT_EQ(u().GetTableRowLabelColor(p2(), "EditGridHold", row + 1), kInactiveRowColor) << row;
  }
  EXPECT_EQ(u().GetTableRowLabelColor(p2(), "EditGridHold", 1), before);

  Choose(p1(), "EditMaxcolNo", 3);
  for (int row = 1; row <= 31; ++row) {
    const uint32_t want = row <= 3 ? kActiveRowColor : kInactiveRowColor;
    EXPECT_EQ(u().GetTableRowLabelColor(p().TTP, "GridCtt", row), want) << row;
    EXPECT_EQ(u().GetTableRowLabelColor(p2(), "EditGridGroups", row), want) << row;
  }
  // Three active rows colour four hold grid rows: row 1 and the shifted rows 2 to 4.
  for (int row = 1; row <= 32; ++row)
    EXPECT_EQ(u().GetTableRowLabelColor(p2(), "EditGridHold", row), row <= 4 ? kActiveRowColor : kInactiveRowColor) << row;
}

TEST_F(RulesTest, Col5TakesOverOutputsRowsAndGroups) {
  // All three values differ from what COL5 demands, 5 rows, BINARY and no groups, so each check
  // below proves a real change.
  u().SetCtrlVal(p1(), "EditMaxcolNo", 20);
  u().SetCtrlVal(p1(), "EditOutmode", 0);
  u().SetCtrlVal(p2(), "EditColorGroups", 1);
  Choose(p1(), "Evalmode", kEvalCol5);
  EXPECT_EQ(u().GetCtrlInt(p1(), "EditMaxcolNo"), 5);
  EXPECT_EQ(u().GetCtrlInt(p1(), "EditOutmode"), kOutmodeBinary);
  EXPECT_EQ(u().GetCtrlInt(p2(), "EditColorGroups"), 0);
  EXPECT_TRUE(Dimmed(p1(), "EditMaxcolNo"));
  EXPECT_TRUE(Dimmed(p1(), "EditOutmode"));
  EXPECT_TRUE(Dimmed(p2(), "EditColorGroups"));
  EXPECT_TRUE(Dimmed(p2(), "EditGridGroups"));
  EXPECT_TRUE(Dimmed(p2(), "ButtonResetGroupTable"));
  for (const char* led : {"LedOut0", "LedOut1", "LedOut2", "LedOut3", "LedOut4"}) EXPECT_TRUE(Visible(p().DATAP, led));
  EXPECT_FALSE(Visible(p().DATAP, "DispCOL"));
  EXPECT_FALSE(Visible(p().DATAP, "DispDeltaC"));
  EXPECT_FALSE(Visible(p().DATAP, "DispGroup"));
  // The labels follow the forced row count although MAXCOL was never committed by itself: row 5 is
  // the last active one.
  EXPECT_EQ(u().GetTableRowLabelColor(p().TTP, "GridCtt", 5), kActiveRowColor);
  EXPECT_EQ(u().GetTableRowLabelColor(p().TTP, "GridCtt", 6), kInactiveRowColor);
  // The takeover is silent: going from 20 rows in DIRECT LO to the COL5 settings raises no warning
  // on the way.
  EXPECT_TRUE(popups.shown.empty());

  // Leaving COL5 must lift each lock again, or the operator could not change these settings any
  // more.
  Choose(p1(), "Evalmode", kEvalBestHit);
  EXPECT_FALSE(Dimmed(p1(), "EditMaxcolNo"));
  EXPECT_FALSE(Dimmed(p1(), "EditOutmode"));
  EXPECT_FALSE(Dimmed(p2(), "EditColorGroups"));
  EXPECT_FALSE(Dimmed(p2(), "EditGridGroups"));
  EXPECT_TRUE(Visible(p().DATAP, "DispCOL"));
  EXPECT_TRUE(Visible(p().DATAP, "DispDeltaC"));
  EXPECT_FALSE(Visible(p().DATAP, "LedOut0"));
}

TEST_F(RulesTest, CalcModeLabelsAndMinDistHeading) {
  struct Case {
    uint16_t calc;
    QStringList columns, sources;
    bool threeSides;
  };
  // Modes 2 and 3 use four columns, so the fifth heading is empty, and they are the two that show
  // the P3SIDESVIEW panel.
  const Case cases[] = {
      {0, {"X", "Y", "CTO", "INT", "ITO"}, {"X/Y", "INT", "X/Y INT"}, false},
      {1, {"s", "i", "siTO", "M", "MTO"}, {"s/i", "M", "s/i M"}, false},
      {2, {"X", "Y", "INT", "TOL", ""}, {"X/Y", "INT", "X/Y/INT"}, true},
      {3, {"s", "i", "M", "TOL", ""}, {"s/i", "M", "s/i/M"}, true},
  };
  for (const Case& c : cases) {
    u().SetCtrlVal(p1(), "Calcmode", c.calc);
    // The rule is called directly, since the value set above has fired no event.
    rules().ApplyCalcModeLabels();
    for (int col = 0; col < 5; ++col)
      EXPECT_EQ(u().GetTableColumnLabel(p().TTP, "GridCtt", col + 1), c.columns[col]) << c.calc;
    EXPECT_EQ(u().GetLabelFromIndex(p().DATAP, "SelectSource", 0), "R/G/B");
    // Entry 0 stays "R/G/B" in each mode, so the three changing names start at entry 1 and are
    // compared with sources[i - 1].
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(u().GetLabelFromIndex(p().DATAP, "SelectSource", i), c.sources[i - 1]) << c.calc;
      EXPECT_EQ(u().GetValueFromIndex(p().DATAP, "SelectSource", i).toInt(), i);
    }
    EXPECT_EQ(u().IsPanelVisible(p().P3SIDESVIEW), c.threeSides) << c.calc;
  }
  // The loop ended with mode 3, so the axis label carries that mode's names.
  EXPECT_EQ(u().GetCtrlAttribute(p().P3SIDESVIEW, "Graph3SidesYInt", ui::Attr::Label).toString(), "i/M");

  // MIN DIST hides only the tolerance heading, and a relabel keeps it hidden.
  u().SetTableCellVal(p().TTP, "GridCtt", 3, 1, 77);
  u().SetCtrlVal(p1(), "Calcmode", 0);
  // With CALCMODE 0 the tolerance is column 3, CTO, so that heading goes and column 4 stays.
  Choose(p1(), "Evalmode", kEvalMinDist);
  rules().ApplyCalcModeLabels();
  EXPECT_FALSE(u().IsTableColumnLabelVisible(p().TTP, "GridCtt", 3));
  EXPECT_TRUE(u().IsTableColumnLabelVisible(p().TTP, "GridCtt", 4));
  EXPECT_EQ(u().GetTableColumnLabel(p().TTP, "GridCtt", 3), "CTO");
  EXPECT_EQ(u().GetTableCellNum(p().TTP, "GridCtt", 3, 1), 77);
  // In mode 2 the tolerance is column 4. Running the rule again must bring back heading 3 as well
  // as hide heading 4.
  u().SetCtrlVal(p1(), "Calcmode", 2);
  rules().ApplyEvalModeRule();
  EXPECT_TRUE(u().IsTableColumnLabelVisible(p().TTP, "GridCtt", 3));
  EXPECT_FALSE(u().IsTableColumnLabelVisible(p().TTP, "GridCtt", 4));
  Choose(p1(), "Evalmode", kEvalFirstHit);
  EXPECT_TRUE(u().IsTableColumnLabelVisible(p().TTP, "GridCtt", 4));
}

TEST_F(RulesTest, ResetsAskFirstAndTouchOnlyTheirGrid) {
  // The remainder gives row 4 the value 4, which is the cell checked after the refused reset; the
  // hold rows get 101 to 132.
  for (int r = 1; r <= 31; ++r) u().SetTableCellVal(p2(), "EditGridGroups", 1, r, r % 5);
  for (int r = 1; r <= 32; ++r) u().SetTableCellVal(p2(), "EditGridHold", 1, r, 100 + r);
  u().SetCtrlVal(p2(), "EditResetHold", 250);

  // One answer for each of the two reset buttons, both refusals.
  popups.confirmAnswers = {false, false};
  u().Fire(p2(), "ButtonResetGroupTable", ui::Event::Commit);
  u().Fire(p2(), "ButtonResetHoldTable", ui::Event::Commit);
  EXPECT_EQ(u().GetTableCellNum(p2(), "EditGridGroups", 1, 4), 4);
  EXPECT_EQ(u().GetTableCellNum(p2(), "EditGridHold", 1, 1), 101);
  ASSERT_EQ(popups.shown.size(), 2u);
  EXPECT_EQ(popups.shown[0].title, "ATTENTION!");
  EXPECT_EQ(popups.shown[0].text, "Do you really want to reset the table?");

  popups.confirmAnswers = {true};
  u().Fire(p2(), "ButtonResetGroupTable", ui::Event::Commit);
  for (int r = 1; r <= 31; ++r) EXPECT_EQ(u().GetTableCellNum(p2(), "EditGridGroups", 1, r), 0);
  // Still 100 + 5: the group reset has not reached into the hold grid.
  EXPECT_EQ(u().GetTableCellNum(p2(), "EditGridHold", 1, 5), 105);
  popups.confirmAnswers = {true};
  u().Fire(p2(), "ButtonResetHoldTable", ui::Event::Commit);
  // The hold reset fills with the number in EditResetHold rather than 0, and includes row 1, which
  // is parameter word 4.
  for (int r = 1; r <= 32; ++r) EXPECT_EQ(u().GetTableCellNum(p2(), "EditGridHold", 1, r), 250) << r;
}

TEST_F(RulesTest, RulesRunOnCommitAndTheSelectorOnValueChanged) {
  // One operator step after the other; each case's effect is one the earlier ones leave undone.
  u().SetTableCellVal(p2(), "EditGridGroups", 1, 9, 5);
  struct Case {
    const char* what;
    int panel;
    const char* control;
    double value;
    ui::Event acts;
    std::function<bool()> acted;
  };
  // The order carries meaning. CALCMODE 2 must come before MIN DIST, because it makes column 4 the
  // tolerance column whose heading then disappears. MAXCOL 2 makes row 3 the first inactive one,
  // and EXTEACH ON cuts the trigger list to 2 entries.
  const Case cases[] = {
      {"COLOR GROUPS on", p2(), "EditColorGroups", 1, ui::Event::Commit, [&] { return Visible(p().DATAP, "DispGroup"); }},
      {"MAXCOL-No 2", p1(), "EditMaxcolNo", 2, ui::Event::Commit,
       [&] { return u().GetTableRowLabelColor(p().TTP, "GridCtt", 3) == kInactiveRowColor; }},
      {"CALCMODE X/Y/INT", p1(), "Calcmode", kCalcXyInt3, ui::Event::Commit,
       [&] { return u().GetTableColumnLabel(p().TTP, "GridCtt", 3) == "INT"; }},
      {"EVALMODE MIN DIST", p1(), "Evalmode", kEvalMinDist, ui::Event::Commit,
       [&] { return !u().IsTableColumnLabelVisible(p().TTP, "GridCtt", 4); }},
      {"TRIGGER EXT1", p1(), "EditTrigger", kTriggerExt1, ui::Event::Commit, [&] { return Dimmed(p1(), "EditExteach"); }},
      {"EXTEACH ON", p1(), "EditExteach", kExteachOn, ui::Event::Commit, [&] { return TriggerEntries() == 2; }},
      {"PMODE DYN", p1(), "EditPmode", 1, ui::Event::Commit, [&] { return Dimmed(p1(), Word5()); }},
      {"LED MODE OFF", p1(), "EditLedMode", kLedOff, ui::Event::Commit, [&] { return Dimmed(p1(), "EditPmode"); }},
      {"OUTMODE DIRECT LO", p1(), "EditOutmode", 0, ui::Event::Commit, [&] { return Messages(kFiveGroupsText) > 0; }},
      {"EEPROM selected", p().MAINP, "SelectEEPROM", 1, ui::Event::ValueChanged,
       [&] { return ctx().ParameterTarget == kTargetEeprom; }},
  };
  for (const Case& c : cases) {
    u().SetCtrlVal(c.panel, c.control, c.value);
    // Fires the event that must have no effect first. If the rule listened to both events, its
    // effect would already show here.
    u().Fire(c.panel, c.control, c.acts == ui::Event::Commit ? ui::Event::ValueChanged : ui::Event::Commit);
    EXPECT_FALSE(c.acted()) << c.what << ": acted on the other event";
    u().Fire(c.panel, c.control, c.acts);
    EXPECT_TRUE(c.acted()) << c.what;
  }
}
