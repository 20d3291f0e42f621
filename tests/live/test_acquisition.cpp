// GO and STOP against the real simulator, and the live displays on the real panels.
#include <QElapsedTimer>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "core/protocol/frame_codec.h"
#include "link/link_fixture.h"
#include "gui/acquisition.h"
#include "core/model/parameter_block.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

constexpr uint16_t kCol5 = 3, kBestHit = 1;

// --- the live displays, frame by frame ----------------------------------------------------------

class LiveDisplays : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Start(false);
  }
  void Show(const MeasurementFrame& f, uint16_t evalmode) {
    u().SetCtrlVal(p().PARAP1, "Evalmode", evalmode);
    ctx().frame = f;
    app->acquisition().UpdateLiveDisplays();
  }
  double Num(int panel, const char* name) { return u().GetCtrlNum(panel, name); }
  std::array<int, 5> Leds() {
    std::array<int, 5> on{};
    for (int i = 0; i < 5; ++i) on[static_cast<size_t>(i)] = u().GetCtrlInt(p().DATAP, QStringLiteral("LedOut%1").arg(i));
    return on;
  }
};

MeasurementFrame Frame(uint16_t r, uint16_t g, uint16_t b, uint16_t colourNo, int16_t deltaC) {
  MeasurementFrame f;
  f.Red = r, f.Green = g, f.Blue = b;
  f.X = 1200, f.Y = 1300, f.Int = 2100;
  f.ColourNo = colourNo, f.Group = 7, f.Temperature = 33, f.TriggerState = 1, f.DeltaC = deltaC;
  return f;
}

TEST_F(LiveDisplays, EveryDisplayShowsItsValue) {
  Show(Frame(4095, 0, 2048, 255, -1), kBestHit);
  const int d = p().DATAP;
  EXPECT_EQ(Num(d, "BarRed"), 4095);
  EXPECT_EQ(Num(d, "DispRED"), 4095);
  EXPECT_EQ(Num(p().TEACHP1, "DispTP1Red"), 4095);
  EXPECT_EQ(Num(d, "BarGreen"), 0);
  EXPECT_EQ(Num(d, "DispBLUE"), 2048);
  EXPECT_EQ(Num(p().TEACHP1, "DispTP1Blue"), 2048);
  EXPECT_EQ(Num(d, "DispX"), 1200);
  EXPECT_EQ(Num(d, "DispY"), 1300);
  EXPECT_EQ(Num(d, "DispINT"), 2100);
  EXPECT_EQ(Num(d, "DispDeltaC"), -1);
  EXPECT_EQ(u().GetCtrlString(d, "DispDeltaC"), "-1");
  EXPECT_EQ(Num(d, "DispCOL"), 255);
  EXPECT_EQ(Num(d, "DispGroup"), 7);
  EXPECT_EQ(Num(d, "DispTemp"), 33);
  EXPECT_EQ(Num(d, "DispWord14"), 1);
  EXPECT_EQ(Num(p().COLBIGP, "DispBigColour"), 255);
  EXPECT_EQ(Num(p().GRPBIGP, "DispBigGroup"), 7);
  // The swatch and the colour kept for TEACH DATA TO.
  EXPECT_EQ(ctx().LiveColour, 0xFF0080u);
  EXPECT_EQ(u().GetCtrlAttribute(d, "DispLiveColour", ui::Attr::FrameColor).toUInt(), 0xFF0080u);

  MeasurementFrame quiet = Frame(100, 200, 300, 4, 100);
  quiet.TriggerState = 0;
  Show(quiet, kBestHit);
  EXPECT_EQ(Num(d, "DispDeltaC"), 100);
  EXPECT_EQ(Num(d, "DispWord14"), 0);
  // A channel above 4095 shows as 255, and does not spill into its neighbour.
  Show(Frame(5000, 4095, 65535, 4, 0), kBestHit);
  EXPECT_EQ(ctx().LiveColour, 0xFFFFFFu);
}

TEST_F(LiveDisplays, OutputLedsFollowTheColourNumberInCol5Only) {
  struct Step {
    uint16_t evalmode, colourNo;
    std::array<int, 5> leds;
  };
  const Step steps[] = {
      {kCol5, 5, {1, 0, 1, 0, 0}},
      {kCol5, 255, {1, 1, 1, 1, 1}},
      {kCol5, 0, {0, 0, 0, 0, 0}},
      {kCol5, 18, {0, 1, 0, 0, 1}},
      {kBestHit, 5, {0, 1, 0, 0, 1}},  // other modes leave the LEDs as they were
      {0, 255, {0, 1, 0, 0, 1}},
      {2, 31, {0, 1, 0, 0, 1}},
  };
  for (const Step& s : steps) {
    Show(Frame(1, 2, 3, s.colourNo, 0), s.evalmode);
    EXPECT_EQ(Leds(), s.leds) << "mode " << s.evalmode << " colour " << s.colourNo;
  }
}

// The recording loops run the same frame steps, but the rate read-out belongs to GO: nothing
// would set it back to 0 when a recording ends.
TEST_F(LiveDisplays, FrameStepsOutsideGoLeaveTheRateAtZero) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < 700) {
    app->acquisition().RunFrameSteps();
    QTest::qWait(20);
  }
  EXPECT_EQ(u().GetCtrlNum(p().DATAP, "DispFrameRate"), 0);
}

// Double click on the colour number opens its big window, a right-click in it or its close
// button hides it, and it goes on being filled while hidden; the same for the group.
TEST_F(LiveDisplays, BigWindowsOpenOnDoubleClickAndHideOnRightClickOrClose) {
  // The sensor's name as typed on the connection panel shows in both windows.
  QWidget* id = u().Ctrl(p().INTERFACEP, "EditID").body();
  QTest::keyClicks(id, "Line 3");
  QTest::keyClick(id, Qt::Key_Return);

  struct Big {
    const char* display;
    int panel;
    const char* big;
    const char* idDisplay;
  };
  const Big bigs[] = {{"DispCOL", p().COLBIGP, "DispBigColour", "DispBigColourID"},
                      {"DispGroup", p().GRPBIGP, "DispBigGroup", "DispBigGroupID"}};
  u().SetCtrlAttribute(p().DATAP, "DispGroup", ui::Attr::Visible, true);
  for (const Big& b : bigs) {
    QWidget* window = u().PanelWidget(b.panel);
    ASSERT_FALSE(window->isVisible()) << b.big;
    QTest::mouseDClick(u().Ctrl(p().DATAP, b.display).body(), Qt::LeftButton);
    EXPECT_TRUE(window->isVisible()) << b.big;
    EXPECT_EQ(u().GetCtrlString(b.panel, b.idDisplay), "Line 3") << b.big;

    QTest::mouseClick(u().Ctrl(b.panel, b.big).body(), Qt::RightButton);
    EXPECT_FALSE(window->isVisible()) << b.big << ": right-click";
    EXPECT_TRUE(popups.shown.empty()) << "the big display has no help of its own";

    Show(Frame(1, 2, 3, 12, 0), kBestHit);  // filled while hidden
    EXPECT_EQ(Num(b.panel, b.big), b.panel == p().COLBIGP ? 12 : 7) << b.big;

    QTest::mouseDClick(u().Ctrl(p().DATAP, b.display).body(), Qt::LeftButton);
    ASSERT_TRUE(window->isVisible());
    window->close();
    EXPECT_FALSE(window->isVisible()) << b.big << ": close";

    // From the keyboard, or where no window manager gives it a close box.
    QTest::mouseDClick(u().Ctrl(p().DATAP, b.display).body(), Qt::LeftButton);
    ASSERT_TRUE(window->isVisible());
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible()) << b.big << ": Escape";
  }
  // Escape never closes the main window: that would end the program.
  QTest::keyClick(u().PanelWidget(p().MAINP), Qt::Key_Escape);
  EXPECT_TRUE(u().PanelWidget(p().MAINP)->isVisible());
  EXPECT_FALSE(u().QuitRequested());
}

// --- GO and STOP against the simulator ------------------------------------------------------------

class GoLoop : public LinkFixture {
 protected:
  void StartLive(const QStringList& simArgs = {}) {
    StartSim(Transport::Tcp, simArgs);
    OpenLinkDirect(Transport::Tcp);
    acq().onRequest = [this] {
      ++requests;
      if (onRequest) onRequest(requests);
    };
  }
  Acquisition& acq() { return app->acquisition(); }
  // GO pressed with the mouse; returns when the loop has ended.
  void ClickGo() { QTest::mouseClick(u().Ctrl(p().MAINP, "ButtonGo").body(), Qt::LeftButton); }
  std::vector<std::vector<uint16_t>> liveRequests() {
    std::vector<std::vector<uint16_t>> live;
    for (const auto& f : frames())
      if (f[1] == kCmdLiveData) live.push_back(f);
    return live;
  }
  // The frame counter the simulator put into the answer last shown.
  uint16_t shownCounter() { return ctx().wc.block[kLiveWords + 17]; }
  void ExpectShown() {
    const MeasurementFrame& f = ctx().frame;
    EXPECT_EQ(f.Red, ctx().wc.block[kLiveWords + 2]);
    EXPECT_EQ(u().GetCtrlNum(p().DATAP, "DispRED"), f.Red);
    EXPECT_EQ(u().GetCtrlNum(p().DATAP, "DispCOL"), f.ColourNo);
    EXPECT_EQ(u().GetCtrlNum(p().DATAP, "DispDeltaC"), f.DeltaC);
  }

  int requests = 0;
  std::function<void(int)> onRequest;
};

// STOP by F12 while the fifth answer is on its way (split in pieces, 60 ms): that frame is
// still shown, and no sixth request leaves.
TEST_F(GoLoop, StopDuringAWaitShowsTheCurrentFrameAndRequestsNoMore) {
  StartLive({"--fault", "split:5"});
  QWidget* mainWindow = u().PanelWidget(p().MAINP);
  mainWindow->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow));
  QWidget* field = u().Ctrl(p().PARAP1, "EditGain").body();
  onRequest = [&](int n) {
    if (n != 5) return;
    QTimer::singleShot(20, [&] {
      EXPECT_GT(link().BytesMissing, 0) << "STOP arrives inside the wait";
      QTest::keyClick(field, Qt::Key_F12);
    });
  };
  ClickGo();
  EXPECT_EQ(requests, 5);
  EXPECT_EQ(liveRequests().size(), 5u);
  EXPECT_EQ(shownCounter(), 5);
  ExpectShown();
  EXPECT_EQ(ctx().AcquisitionRunning, 0);
  EXPECT_FALSE(u().IsDimmed(p().MAINP, "ButtonGo")) << "busy state ended";
  EXPECT_EQ(u().GetCtrlNum(p().DATAP, "DispFrameRate"), 0) << "no rate while stopped";
}

// A STOP (click or F12) that arrives after the GO click but before the loop has set its run
// flag (the busy state's dimming runs pending events first) ends the loop before any request.
TEST_F(GoLoop, StopBeforeTheFirstFrameIsNotLost) {
  StartLive();
  QWidget* mainWindow = u().PanelWidget(p().MAINP);
  mainWindow->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow));
  QWidget* field = u().Ctrl(p().PARAP1, "EditGain").body();
  const struct {
    const char* what;
    std::function<void()> stop;
  } cases[] = {
      {"STOP clicked", [&] { QTest::mouseClick(u().Ctrl(p().MAINP, "ButtonStop").body(), Qt::LeftButton); }},
      {"F12", [&] { QTest::keyClick(field, Qt::Key_F12); }},
  };
  for (const auto& c : cases) {
    requests = 0;
    onRequest = [&](int n) {
      if (n == 3) ctx().AcquisitionRunning = 0;  // a lost STOP still lets the test end
    };
    QTimer::singleShot(0, c.stop);  // runs in the first pass of events after the click
    ClickGo();
    EXPECT_EQ(requests, 0) << c.what;
    EXPECT_EQ(ctx().AcquisitionRunning, 0) << c.what;
    EXPECT_FALSE(u().IsDimmed(p().MAINP, "ButtonGo")) << c.what;
  }
  // A later GO runs as usual.
  requests = 0;
  onRequest = [&](int n) {
    if (n == 2) ctx().AcquisitionRunning = 0;
  };
  ClickGo();
  EXPECT_EQ(requests, 2);
}

// F11 starts the loop whichever panel has the focus; the read-out shows the frame rate.
TEST_F(GoLoop, F11StartsTheLoopAndTheRateIsShown) {
  StartLive();
  QWidget* mainWindow = u().PanelWidget(p().MAINP);
  mainWindow->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow));
  QWidget* field = u().Ctrl(p().PARAP1, "EditGain").body();
  field->setFocus();
  double rateWhileRunning = 0;
  QElapsedTimer clock;
  onRequest = [&](int) {
    if (!clock.isValid()) clock.start();
    if (clock.elapsed() < 1200) return;
    rateWhileRunning = u().GetCtrlNum(p().DATAP, "DispFrameRate");
    ctx().AcquisitionRunning = 0;
  };
  QTest::keyClick(field, Qt::Key_F11);
  // At most one frame per 10 ms pause (how many fewer depends on the machine's load).
  EXPECT_GT(rateWhileRunning, 0);
  EXPECT_LT(rateWhileRunning, 101);
  EXPECT_EQ(static_cast<int>(liveRequests().size()), requests);
}

TEST_F(GoLoop, NoAnswerEndsTheLoopWithTimeoutAndTheConnectionPanelInFront) {
  StartLive({"--fault", "noanswer:3"});
  app->shell().ShowSettingsPanel(3);
  ClickGo();
  EXPECT_EQ(liveRequests().size(), 3u);
  EXPECT_EQ(status(), "TIMEOUT");
  EXPECT_EQ(linkStatus(), "TIMEOUT");
  EXPECT_EQ(app->shell().CurrentSettingsPanel(), 1);
  EXPECT_EQ(shownCounter(), 2) << "the frame that timed out is not shown";
  EXPECT_FALSE(u().IsDimmed(p().MAINP, "ButtonGo"));
}

// Every writer of the run flag that stays usable while GO runs ends the loop after the pass in
// progress (the others are dimmed by the busy state).
TEST_F(GoLoop, EndedByEveryWriterOfTheRunFlag) {
  StartLive();
  auto click = [this](int panel, const char* name) {
    QTest::mouseClick(u().Ctrl(panel, name).body(), Qt::LeftButton);
  };
  // The recorder in the given mode, opened with its button, as the operator reaches it.
  auto openRecorder = [this, click](int mode) {
    u().SetCtrlVal(p().RECP, "EditSelectDataRec", mode);
    click(p().MAINP, "ButtonRecorder");
  };
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"teach-table cell edited",
       [&] { u().Ctrl(p().TTP, "GridCtt").table()->item(2, 1)->setData(Qt::EditRole, 777); }},
      {"CONNECTION clicked", [&] { click(p().MAINP, "ButtonConnect"); }},
      {"APPLY FROM ALL clicked", [&] { click(p().TTP, "ButtonApplyFromAll"); }},
      {"recorder STOP clicked",
       [&] {
         openRecorder(0);
         click(p().RECP, "ButtonStopRecord");
       }},
      {"triggered recorder STOP clicked",
       [&] {
         openRecorder(3);
         click(p().RECP, "ButtonStopTrigRec");
       }},
  };
  for (const Case& c : cases) {
    requests = 0;
    const size_t before = liveRequests().size();
    onRequest = [&](int n) {
      if (n == 4) QTimer::singleShot(0, c.act);
      if (n == 8) ctx().AcquisitionRunning = 0;  // a writer that failed still lets the test end
    };
    ClickGo();
    EXPECT_EQ(requests, 4) << c.what;
    EXPECT_EQ(liveRequests().size() - before, 4u) << c.what;
    EXPECT_EQ(ctx().AcquisitionRunning, 0) << c.what;
  }
}

// A second GO while the loop runs (the mean-value teach panel has one) starts nothing.
TEST_F(GoLoop, OneLoopAtATime) {
  StartLive();
  onRequest = [&](int n) {
    if (n == 2) acq().RunAcquisition();  // returns at once
    if (n == 3) ctx().AcquisitionRunning = 0;
  };
  ClickGo();
  EXPECT_EQ(requests, 3);
  EXPECT_EQ(liveRequests().size(), 3u);
}

}  // namespace
