// Panel switching, the busy state, the keyboard shortcuts and the help convention on the real
// panels.
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "support/app_fixture.h"

using namespace tavolux;
using tavolux::test::AppFixture;

namespace {
// Entry i is the panel that ShowSettingsPanel(i + 1) must open, so the order here is the shell's
// numbering from 1. kMarked runs parallel to it: a change to one array needs the same change in
// the other and in the loop bounds below.
const char* const kSettingsPanels[] = {"INTERFACEP", "PARAP1", "TTP", "PARAP2", "RECP", "CALIBP1", "TAP", "CALIBP2"};
// ButtonCalibrate stands twice because panels 6 and 8, CALIBP1 and CALIBP2, are both marked by it.
const char* const kMarked[] = {"ButtonConnect", "ButtonPara1", "ButtonTeachTable", "ButtonPara2",
                               "ButtonRecorder", "ButtonCalibrate", "ButtonTableAttr", "ButtonCalibrate"};
}  // namespace

TEST_F(AppFixture, ShowSettingsPanelShowsOneAndMarksItsButton) {
  Start(false);
  for (int index = 1; index <= 8; ++index) {
    app->shell().ShowSettingsPanel(index);
    // All eight panels are looked at in each round, so a panel left open by the round before fails
    // the test as well as a new one that did not open.
    for (int other = 1; other <= 8; ++other) {
      EXPECT_EQ(u().IsPanelVisible(u().PanelHandle(kSettingsPanels[other - 1])), other == index)
          << index << " " << other;
    }
    EXPECT_EQ(app->shell().MarkedNavigationButton(), kMarked[index - 1]) << index;
    // ButtonPara2 belongs to index 4. It must turn 0xC0C0C0 in that round and be back at 0xE0E0E0
    // in round 5, which shows that the mark is taken away again.
    EXPECT_EQ(u().GetCtrlAttribute(p().MAINP, "ButtonPara2", ui::Attr::CmdButtonColor).toUInt(),
              index == 4 ? 0xC0C0C0u : 0xE0E0E0u);
  }
  // Panel 8 is still open when the first bad index arrives, so 0 has to clear the current panel
  // and the mark, not just leave them alone.
  for (int bad : {0, 9, -1}) {
    app->shell().ShowSettingsPanel(bad);
    EXPECT_EQ(app->shell().CurrentSettingsPanel(), 0);
    EXPECT_EQ(app->shell().MarkedNavigationButton(), "");
  }
}

TEST_F(AppFixture, ShowViewPanelShowsOneOrNone) {
  Start(false);
  const int views[] = {p().DATAP, p().GRAPHP, p().TEACHP1, p().TEACHP2};
  // No v + 1 equals 0 or 5, so both must hide all four views. As 5 follows 4, an index past the
  // end has to close the open view too.
  for (int index = 0; index <= 5; ++index) {
    app->shell().ShowViewPanel(index);
    for (int v = 0; v < 4; ++v) EXPECT_EQ(u().IsPanelVisible(views[v]), v + 1 == index) << index;
  }
}

TEST_F(AppFixture, ConnectButtonEndsRunningLoopAndShowsConnectionPanelWithAcceptDimmed) {
  Start(false);
  // Enabled by hand first, so that finding it dimmed afterwards is the work of the click and not
  // of the start state.
  u().SetDimmed(p().INTERFACEP, "ButtonAccept", false);
  ctx().AcquisitionRunning = 1;
  QTest::mouseClick(u().Ctrl(p().MAINP, "ButtonConnect").body(), Qt::LeftButton);
  EXPECT_EQ(ctx().AcquisitionRunning, 0);
  EXPECT_EQ(app->shell().CurrentSettingsPanel(), 1);
  EXPECT_TRUE(u().IsDimmed(p().INTERFACEP, "ButtonAccept"));
  EXPECT_TRUE(u().IsDimmed(p().INTERFACEP, "ButtonChangeBaudrate"));
}

TEST_F(AppFixture, NavigationButtonsSwitchByClick) {
  Start(false);
  const char* const buttons[] = {"ButtonPara1", "ButtonTeachTable", "ButtonPara2", "ButtonRecorder",
                                 "ButtonCalibrate", "ButtonTableAttr"};
  const int expected[] = {2, 3, 4, 5, 6, 7};
  for (int i = 0; i < 6; ++i) {
    QTest::mouseClick(u().Ctrl(p().MAINP, buttons[i]).body(), Qt::LeftButton);
    EXPECT_EQ(app->shell().CurrentSettingsPanel(), expected[i]) << buttons[i];
  }
  // From the keyboard: Return or Enter on a focused button presses it, as Space does.
  const std::pair<Qt::Key, int> keys[] = {{Qt::Key_Return, 2}, {Qt::Key_Enter, 5}, {Qt::Key_Space, 7}};
  for (const auto& [key, panel] : keys) {
    // The offset of 2 undoes the numbering of expected: panel 5 gives buttons[3], ButtonRecorder.
    // Each key aims at another panel than the one open before it, so a key that does nothing is
    // noticed.
    QWidget* button = u().Ctrl(p().MAINP, buttons[panel - 2]).body();
    button->setFocus();
    QTest::keyClick(button, key);
    EXPECT_EQ(app->shell().CurrentSettingsPanel(), panel) << QKeySequence(key).toString().toStdString();
  }
  // A held Return repeats; the repeats, and Return with a modifier, press nothing.
  QWidget* para1 = u().Ctrl(p().MAINP, "ButtonPara1").body();
  para1->setFocus();
  // The last argument marks the event as an auto-repeat. QTest::keyClick has no parameter for
  // that, so the event is built and sent by hand.
  QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(para1, &repeat);
  QTest::keyClick(para1, Qt::Key_Return, Qt::ShiftModifier);
  // The Space step left panel 7 open; a press of ButtonPara1 would have made it 2.
  EXPECT_EQ(app->shell().CurrentSettingsPanel(), 7);
}

TEST_F(AppFixture, SetBusyDimsTheSensorControlsButNeverStop) {
  Start(false);
  // The list is used twice, for dimmed and for enabled again, so a control belongs here only if it
  // is enabled when the program is idle after Start(false).
  const std::pair<int, const char*> busy[] = {
      {p().MAINP, "ButtonSend"},          {p().MAINP, "ButtonGet"},           {p().MAINP, "ButtonGo"},
      {p().MAINP, "SelectRAM"},           {p().MAINP, "SelectEEPROM"},        {p().MAINP, "SelectFILE"},
      {p().PARAP1, "Calcmode"},           {p().INTERFACEP, "ButtonTryToConnect"},
      {p().INTERFACEP, "EditSelectBaudrate"}, {p().CALIBP1, "ButtonSendCF"}, {p().CALIBP1, "ButtonGetCF"},
      {p().CALIBP1, "ButtonCalcCF"},      {p().CALIBP1, "ButtonStartSelfCalibration"},
      {p().CALIBP2, "ButtonSendOffset"},  {p().CALIBP2, "ButtonGetOffset"},   {p().CALIBP2, "ButtonCalcOffset"},
      {p().RECP, "EditSelectDataRec"},    {p().RECP, "ButtonStartRecord"},    {p().RECP, "ButtonStartTrigRec"},
      {p().RECP, "ButtonSelRecFile"},     {p().TEACHP2, "ButtonTP2Start"},
  };
  app->shell().SetBusy(true);
  for (auto [panel, name] : busy) EXPECT_TRUE(u().IsDimmed(panel, name)) << name;
  EXPECT_FALSE(u().IsDimmed(p().MAINP, "ButtonStop"));
  EXPECT_FALSE(u().IsDimmed(p().MAINP, "ButtonConnect"));
  app->shell().SetBusy(false);
  for (auto [panel, name] : busy) EXPECT_FALSE(u().IsDimmed(panel, name)) << name;
}

// F9 to F12 press SEND, GET, GO and STOP whichever panel has the focus.
TEST_F(AppFixture, FunctionKeysPressTheirButtonsFromAnyPanel) {
  Start(false);
  QStringList pressed;
  for (const char* cb : {"CBF_ButtonSend", "CBF_ButtonGet", "CBF_ButtonGo", "CBF_ButtonStop"}) {
    // The lambda copies the name, because the loop variable is gone by the time a key is pressed.
    const QString name = cb;
    app->registry().Add(cb, [&pressed, name](int, const QString&, ui::Event e) {
      if (e == ui::Event::Commit) pressed << name;
    });
  }
  QWidget* mainWindow = u().PanelWidget(p().MAINP);
  mainWindow->activateWindow();
  // Qt gives the keyboard focus only inside the active window, so without this wait the setFocus
  // below might have no effect.
  ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow));
  // The field lies on PARAP1 while the four buttons lie on MAINP, so the keys have to work beyond
  // the focused panel.
  QWidget* field = u().Ctrl(p().PARAP1, "EditGain").body();
  field->setFocus();
  for (Qt::Key key : {Qt::Key_F9, Qt::Key_F10, Qt::Key_F11, Qt::Key_F12}) QTest::keyClick(field, key);
  EXPECT_EQ(pressed, QStringList({"CBF_ButtonSend", "CBF_ButtonGet", "CBF_ButtonGo", "CBF_ButtonStop"}));
  // A dimmed button is not pressed by its key.
  pressed.clear();
  app->shell().SetBusy(true);
  // SetBusy dims ButtonGo, the target of F11, but leaves ButtonStop enabled, so only the F12 press
  // may arrive.
  QTest::keyClick(field, Qt::Key_F11);
  QTest::keyClick(field, Qt::Key_F12);
  EXPECT_EQ(pressed, QStringList({"CBF_ButtonStop"}));
}

TEST_F(AppFixture, RightClickShowsHelpWithThePanelsTitle) {
  Start(false);
  auto rightClick = [this](int panel, const char* name) {
    QTest::mouseClick(u().Ctrl(panel, name).body(), Qt::RightButton);
  };
  rightClick(p().MAINP, "ButtonStop");
  ASSERT_EQ(popups.shown.size(), 1u);
  EXPECT_EQ(popups.LastTitle(), "INFO!");
  EXPECT_EQ(popups.LastText(), " Stops data transfer from sensor to PC.\n\n Shortcut Key: F12. ");
  rightClick(p().MAINP, "ButtonTableAttr");
  EXPECT_EQ(popups.LastTitle(), "Info");
  EXPECT_EQ(popups.LastText(), " Switch to table attributes.");
  rightClick(p().MAINP, "ButtonTeachTable");
  EXPECT_EQ(popups.LastTitle(), "INFO!");
  EXPECT_EQ(popups.LastText(), " Switch to color teach table.");
  // A right-click only shows help: the panel did not switch.
  EXPECT_EQ(app->shell().CurrentSettingsPanel(), 2);
}

// Values set from code never reach a callback; the operator's actions do.
TEST_F(AppFixture, SettingValuesFromCodeFiresNoCallback) {
  Start(false);
  int calls = 0;
  // Unlike the recorder for the function keys, this one does not filter by event, so anything a
  // set raised would count, not just a Commit.
  auto count = [&calls](int, const QString&, ui::Event) { ++calls; };
  for (const char* cb : {"CBF_EditGain", "CBF_Evalmode", "CBF_SlidePower", "CBF_GridCtt", "CBF_EditColorGroups",
                         "CBF_SelectRAM", "CBF_SelectEEPROM", "CBF_SelectFILE"})
    app->registry().Add(cb, count);
  u().SetCtrlVal(p().PARAP1, "EditGain", 5);
  u().SetCtrlVal(p().PARAP1, "Evalmode", 2);
  u().SetCtrlVal(p().PARAP1, "SlidePower", 700);
  u().SetTableCellVal(p().TTP, "GridCtt", 2, 3, 1234);
  u().SetCtrlVal(p().PARAP2, "EditColorGroups", 1);
  u().SetCtrlVal(p().MAINP, "SelectEEPROM", 1);
  EXPECT_EQ(calls, 0);
  // Reading the values back shows that the sets took effect; otherwise zero calls would prove
  // nothing.
  EXPECT_EQ(u().GetCtrlInt(p().PARAP1, "Evalmode"), 2);
  EXPECT_EQ(u().GetTableCellNum(p().TTP, "GridCtt", 2, 3), 1234);
  QTest::mouseClick(u().Ctrl(p().MAINP, "SelectFILE").body(), Qt::LeftButton);
  // One click may raise several events and each is counted, hence at least one and not exactly
  // one.
  EXPECT_GE(calls, 1);
}
