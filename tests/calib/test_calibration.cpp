// Both calibration panels against the real simulator: CALCULATE from the button to the running
// GO loop, SEND and GET of factors and offsets, the sensor's self-calibration and offset
// measurement, the cube-root table frame by frame, and what every failure leaves behind.
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <cmath>

#include "gui/offset_calibration.h"
#include "gui/white_light.h"
#include "core/protocol/frame_codec.h"
#include "link/link_fixture.h"
#include "gui/acquisition.h"
#include "core/model/parameter_block.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

using Frames = std::vector<std::vector<uint16_t>>;

const QStringList kWhite = {"--target", "white", "--noise", "0"};
const char* const kCfBoxes[] = {"EditCFR", "EditCFG", "EditCFB"};
const char* const kRawBars[] = {"DispBarsRAWRed", "DispBarsRAWGreen", "DispBarsRAWBlue"};
const char* const kCalBars[] = {"DispBarsRed", "DispBarsGreen", "DispBarsBlue"};
const char* const kOffsetEdits[] = {"EditRedOffset", "EditGreenOffset", "EditBlueOffset"};
const char* const kOffsetDisps[] = {"DispRedOffset", "DispGreenOffset", "DispBlueOffset"};

const QString kPassedText =
    " Calibration successful! \n Calibration factors were sent to the EEPROM of the sensor. \n GO mode will be "
    "activated. ";
const QString kDeltaText =
    " The maximum delta of the raw data values RED,GREEN and BLUE is to high. \n Calibration is not possible. \n "
    "Verify, that the sensor shines on a WHITE target! \n Increase MAXIMUM DELTA OF RAW DATAS! ";
const QString kRangeText =
    " One of the calibration factor is out of range. \n Calibration is not possible. \n Verify, that the senor "
    "shines on a WHITE target! \n Choose a proper POWER value. ";

// The sensor's table entry i, as the firmware defines it.
uint16_t TableEntry(int i) { return static_cast<uint16_t>(1000.0 * std::pow(16.0 * i, 1.0 / 3.0)); }

class Calibration : public LinkFixture {
 protected:
  WhiteLightCalibration& cal() { return app->calibration(); }
  void Connect(const QStringList& simArgs = {}) {
    StartSim(Transport::Tcp, simArgs);
    OpenLinkDirect(Transport::Tcp);
  }
  void Click(int panel, const char* name) {
    ASSERT_FALSE(u().IsDimmed(panel, name)) << name;
    QTest::mouseClick(u().Ctrl(panel, name).body(), Qt::LeftButton);
  }
  void ShowCalib1() { QTest::mouseClick(u().Ctrl(p().MAINP, "ButtonCalibrate").body(), Qt::LeftButton); }
  void ShowCalib2() { app->shell().ShowSettingsPanel(8); }
  // The final GO loop of CALCULATE ends after `passes` requests.
  void StopGoAfter(int passes) {
    app->acquisition().onRequest = [this, passes] {
      if (++goRequests >= passes) ctx().AcquisitionRunning = 0;
    };
  }
  std::vector<uint16_t> Commands() {
    std::vector<uint16_t> c;
    for (const auto& f : frames()) c.push_back(f[1]);
    return c;
  }
  int Count(uint16_t cmd) {
    const auto c = Commands();
    return static_cast<int>(std::count(c.begin(), c.end(), cmd));
  }
  std::vector<double> Values(int panel, const std::vector<const char*>& names) {
    std::vector<double> v;
    for (const char* n : names) v.push_back(u().GetCtrlNum(panel, n));
    return v;
  }
  std::vector<double> CfBoxes() { return Values(p().CALIBP1, {kCfBoxes[0], kCfBoxes[1], kCfBoxes[2]}); }
  void SetValues(int panel, const std::vector<const char*>& names, const std::vector<double>& v) {
    for (size_t i = 0; i < names.size(); ++i) u().SetCtrlVal(panel, names[i], v[i]);
  }
  std::vector<QString> Titles() {
    std::vector<QString> t;
    for (const auto& s : popups.shown) t.push_back(s.title);
    return t;
  }

  int goRequests = 0;
};

// --- CALCULATE -----------------------------------------------------------------------------------

// The whole road from the button to the running GO loop: 100 frames with the button blinking and
// the read-out counting, factors that bring white to the set value, the factors and the table on
// the wire, and live values that show the sensor now applies them.
TEST_F(Calibration, CalculateMeasuresChecksSendsTheTableAndGoesLive) {
  Connect(kWhite);
  ShowCalib1();
  u().SetCtrlVal(p().CALIBP1, "EditSetValue", 2048);
  u().SetCtrlVal(p().CALIBP1, "EditMaxDelta", 1000);
  popups.confirmAnswers = {true, true};
  std::vector<uint32_t> colours;
  std::vector<int> progress;
  cal().onPass = [&](int) {
    colours.push_back(u().GetCtrlAttribute(p().CALIBP1, "ButtonCalcCF", ui::Attr::CmdButtonColor).toUInt());
    progress.push_back(u().GetCtrlInt(p().CALIBP1, "DispCalcProgress"));
    EXPECT_TRUE(u().IsDimmed(p().CALIBP1, "ButtonGetCF")) << "busy while measuring";
  };
  StopGoAfter(5);
  Click(p().CALIBP1, "ButtonCalcCF");

  EXPECT_EQ(Titles(), (std::vector<QString>{"SEND POWER", "CONFIRM CALCULATION!", "CALIBRATION PASSED!"}));
  EXPECT_EQ(popups.LastText(), kPassedText);
  ASSERT_EQ(colours.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    const bool red = (i / 5) % 2 == 0;  // toggles 1, 3, 5 … red, 2, 4 … grey
    EXPECT_EQ(colours[static_cast<size_t>(i)], red ? 0xFF0000u : 0xE0E0E0u) << i;
    EXPECT_EQ(progress[static_cast<size_t>(i)], i + 1);
  }
  EXPECT_EQ(u().GetCtrlAttribute(p().CALIBP1, "ButtonCalcCF", ui::Attr::CmdButtonColor).toUInt(), 0xE0E0E0u);

  // A white target without noise reads the same raw values every frame.
  const MeasurementFrame& f = ctx().frame;
  const ChannelTriple raw = {f.RawRed, f.RawGreen, f.RawBlue};
  EXPECT_EQ(cal().Averages.frames, 100);
  EXPECT_EQ(cal().Averages.raw, raw);
  std::vector<double> expected;
  for (uint16_t r : raw) expected.push_back(2048 * 1024 / r);
  EXPECT_EQ(CfBoxes(), expected);

  const Frames log = frames();
  ASSERT_EQ(log.size(), 100u + 1 + 20 + 5);
  for (size_t i = 0; i < 100; ++i) EXPECT_EQ(log[i][1], kCmdLiveData) << i;
  EXPECT_EQ(log[100][1], kCmdWriteFactors);
  EXPECT_EQ((std::vector<double>{double(log[100][2]), double(log[100][3]), double(log[100][4])}), expected);
  EXPECT_EQ(log[101][1], kCmdAnnounceTable);
  for (size_t i = 102; i < 121; ++i) EXPECT_EQ(log[i][1], kCmdWriteTableBlock) << i;
  for (size_t i = 121; i < log.size(); ++i) EXPECT_EQ(log[i][1], kCmdLiveData) << i;

  // The GO loop shows the sensor's calibrated values: white now reads the set value everywhere.
  EXPECT_NEAR(f.Red, 2048, 3);
  EXPECT_NEAR(f.Green, 2048, 3);
  EXPECT_NEAR(f.Blue, 2048, 3);
  EXPECT_EQ(u().GetCtrlNum(p().CALIBP1, "DispBarsRAWRed"), f.RawRed);
  EXPECT_FALSE(u().IsDimmed(p().CALIBP1, "ButtonCalcCF")) << "busy ends with the GO loop";
}

// Declining the second question skips the check only: the boxed factors, the table and GO follow.
TEST_F(Calibration, DeclinedCalculationStillSendsTheBoxedFactorsAndTheTable) {
  Connect(kWhite);
  ShowCalib1();
  SetValues(p().CALIBP1, {kCfBoxes[0], kCfBoxes[1], kCfBoxes[2]}, {1001, 1002, 1003});
  popups.confirmAnswers = {true, false};
  StopGoAfter(2);
  Click(p().CALIBP1, "ButtonCalcCF");
  EXPECT_EQ(Titles(), (std::vector<QString>{"SEND POWER", "CONFIRM CALCULATION!", "INFO!"}));
  EXPECT_EQ(popups.LastText(), "Please insert the right values and press \n CALCULATE CALIBRATION FACTORS again.");
  const Frames log = frames();
  ASSERT_EQ(log.size(), 1u + 20 + 2);
  EXPECT_EQ((std::vector<uint16_t>{log[0][1], log[0][2], log[0][3], log[0][4]}),
            (std::vector<uint16_t>{kCmdWriteFactors, 1001, 1002, 1003}));
  EXPECT_EQ(log[1][1], kCmdAnnounceTable);
  EXPECT_EQ(log.back()[1], kCmdLiveData);

  // Declining the first question does nothing at all.
  popups.confirmAnswers = {false};
  Click(p().CALIBP1, "ButtonCalcCF");
  EXPECT_EQ(frames().size(), log.size());
}

// The check as the operator meets it: set value and maximum delta from the panel, its exact
// messages, and boxes that change only when all three factors pass.
TEST_F(Calibration, CheckCalibrationFactorsMessagesAndBounds) {
  Start(false);
  struct Case {
    uint16_t setValue, maxDelta;
    ChannelTriple raw;
    uint16_t delta;
    int frames;
    const char* title;
    QString text;
    std::vector<double> boxes;  // after the check; the old ones are 1024
  };
  const std::vector<double> old = {1024, 1024, 1024};
  const QString noFrames = FactorCheckMessage(FactorCheck::NoFrames);
  const Case cases[] = {
      {2048, 500, {2048, 2048, 2048}, 0, 100, "CALIBRATION PASSED!", kPassedText, {1024, 1024, 1024}},
      {2000, 1066, {1600, 2000, 2666}, 1066, 100, "CALIBRATION PASSED!", kPassedText, {1280, 1024, 768}},
      {2000, 500, {1500, 2000, 2666}, 0, 100, "ATTENTION!", kRangeText, old},   // 1365 for red
      {2000, 500, {2000, 1500, 2000}, 0, 100, "ATTENTION!", kRangeText, old},   // green fails after red
      {2048, 500, {0, 0, 0}, 0, 100, "ATTENTION!", kRangeText, old},            // 0 counts as 1
      {1, 500, {0, 0, 0}, 0, 100, "CALIBRATION PASSED!", kPassedText, {1024, 1024, 1024}},  // 1 x 1024 / 1
      {750, 500, {1024, 1024, 1024}, 0, 100, "CALIBRATION PASSED!", kPassedText, {750, 750, 750}},
      {749, 500, {1024, 1024, 1024}, 0, 100, "ATTENTION!", kRangeText, old},
      {1300, 500, {1024, 1024, 1024}, 0, 100, "CALIBRATION PASSED!", kPassedText, {1300, 1300, 1300}},
      {1301, 500, {1024, 1024, 1024}, 0, 100, "ATTENTION!", kRangeText, old},
      {2048, 500, {2048, 2048, 2048}, 500, 100, "CALIBRATION PASSED!", kPassedText, {1024, 1024, 1024}},
      {2048, 500, {2048, 2048, 2048}, 501, 100, "ATTENTION!", kDeltaText, old},
      {2048, 500, {0, 0, 0}, 501, 100, "ATTENTION!", kDeltaText, old},          // delta first
      {2048, 500, {0, 0, 0}, 0, 0, "ATTENTION!", noFrames, old},                // nothing arrived
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.setValue << " " << c.raw[0] << "/" << c.raw[1] << "/" << c.raw[2]
                                    << " delta " << c.delta);
    SetValues(p().CALIBP1, {kCfBoxes[0], kCfBoxes[1], kCfBoxes[2]}, old);
    u().SetCtrlVal(p().CALIBP1, "EditSetValue", c.setValue);
    u().SetCtrlVal(p().CALIBP1, "EditMaxDelta", c.maxDelta);
    cal().Averages = RawAverages{c.raw, c.delta, c.frames};
    popups.shown.clear();
    const bool passed = cal().CheckCalibrationFactors();
    ASSERT_EQ(popups.shown.size(), 1u);
    EXPECT_EQ(popups.LastTitle(), c.title);
    EXPECT_EQ(popups.LastText(), c.text);
    EXPECT_EQ(passed, QString(c.title) == "CALIBRATION PASSED!");
    EXPECT_EQ(CfBoxes(), c.boxes);
  }
  EXPECT_FALSE(noFrames.isEmpty());
}

// Mended: the send of command 30 fails after "CALIBRATION PASSED!": the operator is told the
// factors were not stored, after the link's "TIMEOUT", and no table follows.
TEST_F(Calibration, UnacknowledgedFactorsAreReportedAsNotStored) {
  Connect(kWhite + QStringList{"--fault", "badack:101"});
  ShowCalib1();
  u().SetCtrlVal(p().CALIBP1, "EditMaxDelta", 1000);
  popups.confirmAnswers = {true, true};
  QString statusAtMessage;
  popups.onShown = [&](const ui::ScriptedPopups::Shown& s) {
    if (s.title == "ATTENTION!") statusAtMessage = status();
  };
  StopGoAfter(2);
  Click(p().CALIBP1, "ButtonCalcCF");
  EXPECT_EQ(Titles(), (std::vector<QString>{"SEND POWER", "CONFIRM CALCULATION!", "CALIBRATION PASSED!", "ATTENTION!"}));
  EXPECT_TRUE(popups.LastText().contains("NOT stored")) << qPrintable(popups.LastText());
  EXPECT_EQ(statusAtMessage, "TIMEOUT");
  EXPECT_EQ(Count(kCmdWriteFactors), 1);
  EXPECT_EQ(Count(kCmdAnnounceTable), 0);
  EXPECT_EQ(Count(kCmdWriteTableBlock), 0);
}

// Mended: frames that time out no longer count as zero. With ten of the hundred missing, the
// averages are those of the ninety that came, so the factors are the right ones; the measurement
// goes on through the time-outs. With none at all the check fails and the old factors stay.
TEST_F(Calibration, AveragesCountOnlyTheFramesThatArrived) {
  Connect(kWhite + QStringList{"--fault", "noanswer:1-10"});
  link().AnswerTimeoutS = 0.05;
  ShowCalib1();
  u().SetCtrlVal(p().CALIBP1, "EditMaxDelta", 1000);
  popups.confirmAnswers = {true, true};
  int timeouts = 0;
  cal().onPass = [&](int) { timeouts += status() == "TIMEOUT" && link().BytesMissing != 0; };
  StopGoAfter(1);
  Click(p().CALIBP1, "ButtonCalcCF");
  EXPECT_EQ(timeouts, 10);
  EXPECT_EQ(cal().Averages.frames, 90);
  const MeasurementFrame& f = ctx().frame;
  EXPECT_EQ(cal().Averages.raw, (ChannelTriple{f.RawRed, f.RawGreen, f.RawBlue}));
  EXPECT_EQ(CfBoxes(), (std::vector<double>{double(2048 * 1024 / f.RawRed), double(2048 * 1024 / f.RawGreen),
                                            double(2048 * 1024 / f.RawBlue)}));
  EXPECT_EQ(Count(kCmdLiveData), 100 + 1);
  EXPECT_EQ(popups.LastTitle(), "CALIBRATION PASSED!");
}

TEST_F(Calibration, NoFrameAtAllFailsTheCheckAndKeepsTheFactors) {
  Connect({"--fault", "noanswer"});
  link().AnswerTimeoutS = 0.02;
  ShowCalib1();
  SetValues(p().CALIBP1, {kCfBoxes[0], kCfBoxes[1], kCfBoxes[2]}, {1111, 1112, 1113});
  popups.confirmAnswers = {true, true};
  Click(p().CALIBP1, "ButtonCalcCF");
  EXPECT_EQ(Titles(), (std::vector<QString>{"SEND POWER", "CONFIRM CALCULATION!", "ATTENTION!"}));
  EXPECT_EQ(popups.LastText(), FactorCheckMessage(FactorCheck::NoFrames));
  EXPECT_EQ(cal().Averages.frames, 0);
  EXPECT_EQ(CfBoxes(), (std::vector<double>{1111, 1112, 1113}));
  // The old factors are sent again; unacknowledged, so no table; GO ends at its first time-out.
  const Frames log = frames();
  ASSERT_EQ(log.size(), 100u + 1 + 1);
  EXPECT_EQ((std::vector<uint16_t>{log[100][1], log[100][2], log[100][3], log[100][4]}),
            (std::vector<uint16_t>{kCmdWriteFactors, 1111, 1112, 1113}));
  EXPECT_EQ(log[101][1], kCmdLiveData);
  EXPECT_EQ(status(), "TIMEOUT");
}

// Closing the main window during the measurement ends it, and no GO loop starts behind it.
TEST_F(Calibration, ClosingTheMainWindowEndsTheCalculation) {
  Connect(kWhite);
  ShowCalib1();
  u().SetCtrlVal(p().CALIBP1, "EditMaxDelta", 1000);
  popups.confirmAnswers = {true, true};
  cal().onPass = [&](int i) {
    if (i == 9) u().PanelWidget(p().MAINP)->close();
  };
  Click(p().CALIBP1, "ButtonCalcCF");
  EXPECT_EQ(Commands(), std::vector<uint16_t>(10, kCmdLiveData));
  EXPECT_EQ(ctx().AcquisitionRunning, 0);
  // Ten frames are no measurement: no check runs, so no "CALIBRATION PASSED!" claims factors
  // that are never sent.
  EXPECT_EQ(Titles(), (std::vector<QString>{"SEND POWER", "CONFIRM CALCULATION!"}));
  EXPECT_EQ(CfBoxes(), (std::vector<double>{1024, 1024, 1024}));
}

// --- STOP and a lost connection during CALCULATE ---------------------------------------------------

const QString kStoppedText = " The calibration was stopped. \n Nothing was sent to the sensor. ";
const QString kLostText =
    " The connection to the sensor was lost. \n The calibration was stopped; nothing was sent to the sensor. ";

// Mended: STOP in one of the waits around the cube-root table (0.5 s before it, 0.2 s inside it,
// 0.5 s after it) was lost, and the closing GO started anyway. It now cancels that GO; the
// factors and the table still reach the sensor.
TEST_F(Calibration, StopDuringTheWaitsAroundTheTableCancelsTheClosingGo) {
  using Stage = WhiteLightCalibration::Stage;
  Connect(kWhite);
  ShowCalib1();
  struct Case {
    const char* wait;
    Stage after;
    int delayMs;
  };
  const Case cases[] = {
      {"before the table", Stage::FirstSettle, 150},
      {"inside the table", Stage::FirstSettleDone, 80},  // the 0.2 s after announcing it
      {"after the table", Stage::SecondSettle, 150},
  };
  std::vector<uint16_t> expected = {kCmdWriteFactors, kCmdAnnounceTable};
  expected.insert(expected.end(), 19, kCmdWriteTableBlock);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wait);
    const size_t before = frames().size();
    popups.confirmAnswers = {true, false};  // the boxed factors, without a measurement
    bool pressed = false;
    cal().onStage = [&](Stage s) {
      if (s != c.after) return;
      QTimer::singleShot(c.delayMs, [&] {
        pressed = true;
        QTest::mouseClick(u().Ctrl(p().MAINP, "ButtonStop").body(), Qt::LeftButton);
      });
    };
    StopGoAfter(3);  // should GO start all the same, it ends
    Click(p().CALIBP1, "ButtonCalcCF");
    EXPECT_TRUE(pressed);
    const Frames log = frames();
    std::vector<uint16_t> sent;
    for (size_t i = before; i < log.size(); ++i) sent.push_back(log[i][1]);
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(ctx().AcquisitionRunning, 0);
    EXPECT_FALSE(u().IsDimmed(p().CALIBP1, "ButtonCalcCF")) << "the busy state has ended";
  }
  cal().onStage = nullptr;
}

// Mended: STOP or F12 during the 100-frame measurement did nothing, and a missing answer held
// everything for its time-out. Either now ends the measurement at once, even in the middle of a
// wait; the operator is told, and nothing is sent.
TEST_F(Calibration, StopEndsTheMeasurementAtOnceAndSendsNothing) {
  Connect(kWhite + QStringList{"--fault", "noanswer:28-"});
  link().AnswerTimeoutS = 3.0;
  ShowCalib1();
  QWidget* mainWindow = u().PanelWidget(p().MAINP);
  mainWindow->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow));
  QWidget* field = u().Ctrl(p().CALIBP1, "EditSetValue").body();
  struct Case {
    const char* how;
    std::function<void()> press;
    int frames;  // asked for before the press: 27 answered, the 28th (or the first) unanswered
  };
  const Case cases[] = {
      {"STOP clicked", [&] { QTest::mouseClick(u().Ctrl(p().MAINP, "ButtonStop").body(), Qt::LeftButton); }, 28},
      {"F12", [&] { QTest::keyClick(field, Qt::Key_F12); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const size_t before = frames().size();
    popups.shown.clear();
    popups.confirmAnswers = {true, true};
    QElapsedTimer sincePress;
    auto pressInTheWait = [&] {
      QTimer::singleShot(150, [&] {
        EXPECT_GT(link().BytesMissing, 0) << "inside the wait for an answer";
        sincePress.start();
        c.press();
      });
    };
    cal().onPass = [&](int i) {
      if (i == c.frames - 2) pressInTheWait();
    };
    if (c.frames == 1) pressInTheWait();
    Click(p().CALIBP1, "ButtonCalcCF");
    ASSERT_TRUE(sincePress.isValid());
    EXPECT_LT(sincePress.elapsed(), 1000) << "not after the answer's time-out";
    EXPECT_EQ(Titles(), (std::vector<QString>{"SEND POWER", "CONFIRM CALCULATION!", "ATTENTION!"}));
    EXPECT_EQ(popups.LastText(), kStoppedText);
    const Frames log = frames();
    EXPECT_EQ(log.size() - before, static_cast<size_t>(c.frames));
    for (size_t i = before; i < log.size(); ++i) EXPECT_EQ(log[i][1], kCmdLiveData) << i;
    EXPECT_EQ(ctx().AcquisitionRunning, 0);
    EXPECT_NE(status(), "TIMEOUT") << "the operator stopped; nothing timed out";
    EXPECT_FALSE(u().IsDimmed(p().CALIBP1, "ButtonCalcCF"));
    EXPECT_EQ(u().GetCtrlAttribute(p().CALIBP1, "ButtonCalcCF", ui::Attr::CmdButtonColor).toUInt(), 0xE0E0E0u);
  }
  cal().onPass = nullptr;
}

// Mended: a connection that goes away during the measurement (the server closes it, the serial
// device vanishes) made each remaining frame wait out its time-out, minutes in all. It now ends
// the measurement at once, the same way as STOP, with the connection panel in front.
class CalibrationLinkLost : public Calibration, public testing::WithParamInterface<Transport> {};

TEST_P(CalibrationLinkLost, EndsTheMeasurementAtOnceAndSendsNothing) {
  const Transport t = GetParam();
  // Over TCP the server closes after answering the 27th frame; the pseudo-terminal vanishes
  // with the simulator.
  StartSim(t, t == Transport::Tcp ? kWhite + QStringList{"--fault", "disconnect:27"} : kWhite);
  OpenLinkDirect(t);
  link().AnswerTimeoutS = 3.0;
  ShowCalib1();
  popups.confirmAnswers = {true, true};
  cal().onPass = [&](int i) {
    if (i == 26 && t == Transport::Pty) sim.Stop();
  };
  QElapsedTimer clock;
  clock.start();
  Click(p().CALIBP1, "ButtonCalcCF");
  EXPECT_LT(clock.elapsed(), 2500) << "no answer time-out was waited out";
  EXPECT_EQ(popups.LastTitle(), "ATTENTION!");
  EXPECT_EQ(popups.LastText(), kLostText);
  EXPECT_EQ(popups.Count("CALIBRATION PASSED!"), 0);
  EXPECT_EQ(Commands(), std::vector<uint16_t>(27, kCmdLiveData)) << "nothing after the lost frames";
  EXPECT_EQ(status(), "TIMEOUT");
  EXPECT_EQ(app->shell().CurrentSettingsPanel(), 1);
  EXPECT_FALSE(u().IsDimmed(p().CALIBP1, "ButtonCalcCF"));
  EXPECT_FALSE(u().IsDimmed(p().MAINP, "ButtonGo"));
}

INSTANTIATE_TEST_SUITE_P(Link, CalibrationLinkLost, testing::Values(Transport::Tcp, Transport::Pty), TransportName);

// The way to the offset panel as the operator takes it: a right double click on the background
// of the white-light panel, the password typed, Return.
TEST_F(Calibration, RightDoubleClickAndPasswordOpenTheOffsetPanel) {
  Start();
  QWidget* main = u().PanelWidget(p().MAINP);
  main->show();
  ShowCalib1();
  QWidget* calib1 = u().PanelWidget(p().CALIBP1);
  const QPoint background(calib1->width() / 2, calib1->height() - 12);
  ASSERT_EQ(calib1->childAt(background), nullptr) << "the point lies on a control";
  QTest::mouseDClick(calib1, Qt::RightButton, {}, background);
  ASSERT_TRUE(u().IsPopupInstalled(p().PwCalib2P));
  QWidget* field = u().Ctrl(p().PwCalib2P, "StringEnterPwCalP2").body();
  QTest::keyClicks(field, "quartz");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_FALSE(u().IsPopupInstalled(p().PwCalib2P));
  EXPECT_EQ(app->shell().CurrentSettingsPanel(), 8);
  EXPECT_TRUE(u().PanelWidget(p().CALIBP2)->isVisible());
}

// --- SEND, GET, self-calibration ---------------------------------------------------------------

// SEND CF stores the boxed factors in the sensor, whose live values follow them at once; GET on
// the offset panel brings factors and offsets back into both panels, while the offset displays
// keep the last measured values.
TEST_F(Calibration, SendAndGetFillBothPanelsAndTheSensorAppliesTheFactors) {
  const QString eeprom = dir() + "/sensor.eeprom";
  WriteFile(eeprom, "tavolux-sim-eeprom 1\nfactors 1100 1000 900\noffsets 12 13 14\n");
  Connect(kWhite + QStringList{"--eeprom", eeprom});
  ShowCalib2();
  popups.confirmAnswers = {true};
  Click(p().CALIBP2, "ButtonCalcOffset");
  EXPECT_EQ(popups.LastTitle(), "CALCULATE OFFSET");
  EXPECT_EQ(popups.LastText(), " Make sure, that the receiver of the sensor is covered! \n Parameter LED MODE must be OFF!!!");
  const std::vector<double> measured = {40, 46, 35};  // the simulator's dark level
  EXPECT_EQ(Values(p().CALIBP2, {kOffsetDisps[0], kOffsetDisps[1], kOffsetDisps[2]}), measured);
  EXPECT_EQ(Values(p().CALIBP2, {kOffsetEdits[0], kOffsetEdits[1], kOffsetEdits[2]}), measured);

  Click(p().CALIBP2, "ButtonGetOffset");
  EXPECT_EQ(Values(p().CALIBP2, {kOffsetEdits[0], kOffsetEdits[1], kOffsetEdits[2]}), (std::vector<double>{12, 13, 14}));
  EXPECT_EQ(Values(p().CALIBP2, {kOffsetDisps[0], kOffsetDisps[1], kOffsetDisps[2]}), measured);
  EXPECT_EQ(CfBoxes(), (std::vector<double>{1100, 1000, 900}));

  ShowCalib1();
  SetValues(p().CALIBP1, {kCfBoxes[0], kCfBoxes[1], kCfBoxes[2]}, {1200, 800, 1024});
  Click(p().CALIBP1, "ButtonSendCF");
  const Frames log = frames();
  EXPECT_EQ((std::vector<uint16_t>{log.back()[1], log.back()[2], log.back()[3], log.back()[4]}),
            (std::vector<uint16_t>{kCmdWriteFactors, 1200, 800, 1024}));
  EXPECT_EQ(Count(kCmdAnnounceTable), 0) << "SEND CF sends no table";
  EXPECT_TRUE(ReadFile(eeprom).contains("factors 1200 800 1024"));

  ASSERT_TRUE(Exchange(kCmdLiveData));
  for (int c = 0; c < 3; ++c) {
    const int factor[] = {1200, 800, 1024};
    EXPECT_EQ(RxWord(2 + c), RxWord(9 + c) * factor[c] / 1024) << c;
  }
  SetValues(p().CALIBP1, {kCfBoxes[0], kCfBoxes[1], kCfBoxes[2]}, {1, 2, 3});
  Click(p().CALIBP1, "ButtonGetCF");
  EXPECT_EQ(CfBoxes(), (std::vector<double>{1200, 800, 1024}));
}

// The sensor's self-calibration: its factors in the boxes, the three parameter words it brings
// back on PARAP1 and in the working copy, its raw values in both bar sets; the delta stays.
TEST_F(Calibration, SelfCalibrationFillsFactorsParametersAndRawBars) {
  Connect(kWhite);
  ShowCalib1();
  u().SetCtrlVal(p().PARAP1, "SlidePower", 100);
  u().SetCtrlVal(p().PARAP1, "EditGain", 0);
  u().SetCtrlVal(p().PARAP1, "EditIntegral", 9);
  u().SetCtrlVal(p().CALIBP1, "DispRawDelta", 777);

  popups.confirmAnswers = {false};
  Click(p().CALIBP1, "ButtonStartSelfCalibration");
  EXPECT_EQ(popups.LastTitle(), "SEND POWER");
  EXPECT_TRUE(frames().empty()) << "declined: nothing sent";

  popups.confirmAnswers = {true};
  Click(p().CALIBP1, "ButtonStartSelfCalibration");
  ASSERT_EQ(Commands(), std::vector<uint16_t>{kCmdSelfCalib});
  std::vector<double> words;
  for (int w = 2; w <= 10; ++w) words.push_back(RxWord(w));
  EXPECT_EQ(CfBoxes(), (std::vector<double>{words[0], words[1], words[2]}));
  EXPECT_EQ(u().GetCtrlNum(p().PARAP1, "EditIntegral"), words[3]);
  EXPECT_EQ(u().GetCtrlNum(p().PARAP1, "SlidePower"), words[4]);
  EXPECT_EQ(u().GetCtrlNum(p().PARAP1, "EditGain"), words[5]);
  EXPECT_EQ(words[4], 800) << "the simulator's factory POWER";
  EXPECT_EQ(words[5], 3) << "the simulator's factory GAIN";
  EXPECT_EQ(ctx().wc.params[5], words[3]);
  EXPECT_EQ(ctx().wc.params[kPower], words[4]);
  EXPECT_EQ(ctx().wc.params[15], words[5]);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(u().GetCtrlNum(p().CALIBP1, kRawBars[c]), words[6 + static_cast<size_t>(c)]);
    EXPECT_EQ(u().GetCtrlNum(p().CALIBP1, kCalBars[c]), words[6 + static_cast<size_t>(c)]);
  }
  EXPECT_EQ(u().GetCtrlNum(p().CALIBP1, "DispRawDelta"), 777);
  // The sensor's factors even the channels out: each raw value times its factor lands together.
  const double red = words[6] * words[0] / 1024, green = words[7] * words[1] / 1024, blue = words[8] * words[2] / 1024;
  EXPECT_NEAR(red, green, 3);
  EXPECT_NEAR(green, blue, 3);
}

// A sensor that does not answer: every read shows "TIMEOUT" and leaves every box as it was.
TEST_F(Calibration, TimeOutsLeaveEveryBoxUnchanged) {
  Connect({"--fault", "noanswer"});
  link().AnswerTimeoutS = 0.05;
  SetValues(p().CALIBP1, {kCfBoxes[0], kCfBoxes[1], kCfBoxes[2], kRawBars[0], kCalBars[2], "DispRawDelta"},
            {1001, 1002, 1003, 17, 18, 19});
  SetValues(p().CALIBP2, {kOffsetEdits[0], kOffsetEdits[1], kOffsetEdits[2], kOffsetDisps[0], kOffsetDisps[1], kOffsetDisps[2]},
            {1, 2, 3, 4, 5, 6});
  SetValues(p().PARAP1, {"SlidePower", "EditGain", "EditIntegral"}, {321, 2, 5});
  auto snapshot = [this] {
    auto v = Values(p().CALIBP1, {kCfBoxes[0], kCfBoxes[1], kCfBoxes[2], kRawBars[0], kCalBars[2], "DispRawDelta"});
    for (double x : Values(p().CALIBP2, {kOffsetEdits[0], kOffsetEdits[1], kOffsetEdits[2], kOffsetDisps[0],
                                         kOffsetDisps[1], kOffsetDisps[2]}))
      v.push_back(x);
    for (double x : Values(p().PARAP1, {"SlidePower", "EditGain", "EditIntegral"})) v.push_back(x);
    return v;
  };
  const auto before = snapshot();
  struct Op {
    bool calib2;
    const char* button;
    uint16_t command;
  };
  const Op ops[] = {{false, "ButtonGetCF", kCmdReadCalib},
                    {false, "ButtonStartSelfCalibration", kCmdSelfCalib},
                    {true, "ButtonGetOffset", kCmdReadCalib},
                    {true, "ButtonCalcOffset", kCmdMeasureOffsets}};
  for (const Op& op : ops) {
    SCOPED_TRACE(op.button);
    if (op.calib2) ShowCalib2(); else ShowCalib1();
    u().SetCtrlVal(p().DATAP, "DispStatus", "");
    popups.confirmAnswers = {true};
    Click(op.calib2 ? p().CALIBP2 : p().CALIBP1, op.button);
    EXPECT_EQ(frames().back()[1], op.command);
    EXPECT_EQ(status(), "TIMEOUT");
    EXPECT_EQ(snapshot(), before);
  }
}

// --- offsets and the cube-root table -----------------------------------------------------------

// SEND on the offset panel: command 31 with the boxed offsets, then the table in exactly twenty
// frames, which the sensor stores entry for entry.
TEST_F(Calibration, SendOffsetsIsFollowedByTheTwentyTableFramesExactly) {
  const QString eeprom = dir() + "/sensor.eeprom";
  Connect({"--eeprom", eeprom});
  ShowCalib2();
  SetValues(p().CALIBP2, {kOffsetEdits[0], kOffsetEdits[1], kOffsetEdits[2]}, {11, 22, 33});
  u().SetCtrlVal(p().DATAP, "DispStatus", "");
  Click(p().CALIBP2, "ButtonSendOffset");

  const Frames log = frames();
  ASSERT_EQ(log.size(), 21u);
  const uint16_t address = ctx().session.link.SensorAddress;
  EXPECT_EQ(log[0], (std::vector<uint16_t>{address, kCmdWriteOffsets, 11, 22, 33, log[0][5], log[0][6], log[0][7], log[0][8],
                                           log[0][9], log[0][10], log[0][11], log[0][12], log[0][13], log[0][14],
                                           log[0][15], log[0][16], log[0][17]}));
  EXPECT_EQ((std::vector<uint16_t>{log[1][0], log[1][1], log[1][2]}),
            (std::vector<uint16_t>{address, kCmdAnnounceTable, 5888}));
  for (int k = 0; k < 19; ++k) {
    SCOPED_TRACE(k);
    const auto& f = log[static_cast<size_t>(2 + k)];
    const int count = k == 18 ? 4 : 14;
    std::vector<uint16_t> expected = {address, kCmdWriteTableBlock, static_cast<uint16_t>(5888 + 14 * k),
                                      static_cast<uint16_t>(count)};
    for (int j = 0; j < count; ++j) expected.push_back(TableEntry(14 * k + j));
    // Full parts fill all eighteen words; the last one only its first eight.
    EXPECT_EQ(std::vector<uint16_t>(f.begin(), f.begin() + 4 + count), expected);
  }
  EXPECT_EQ(status(), QString()) << "no time-out";

  // The simulator keeps what it got: the offsets and every entry of the table.
  const QByteArray file = ReadFile(eeprom);
  EXPECT_TRUE(file.contains("offsets 11 22 33"));
  QStringList entries;
  for (int i = 0; i < 256; ++i) entries << QString::number(TableEntry(i));
  EXPECT_TRUE(file.contains(("cuberoot " + entries.join(' ')).toLatin1()));
}

// A wrong or missing acknowledgement stops the transfer at that frame: none after the offsets,
// none after the announcement, none after the third table part.
struct AckCase {
  const char* fault;
  std::vector<uint16_t> commands;
  friend void PrintTo(const AckCase& c, std::ostream* os) { *os << c.fault; }
};

class TableStops : public Calibration, public testing::WithParamInterface<AckCase> {};

TEST_P(TableStops, AtTheFrameWhoseAcknowledgementFails) {
  Connect({"--fault", GetParam().fault});
  ShowCalib2();
  Click(p().CALIBP2, "ButtonSendOffset");
  EXPECT_EQ(Commands(), GetParam().commands);
  EXPECT_EQ(status(), "TIMEOUT");
  EXPECT_FALSE(u().IsDimmed(p().CALIBP2, "ButtonSendOffset")) << "busy ended";
}

INSTANTIATE_TEST_SUITE_P(
    Calibration, TableStops,
    testing::Values(AckCase{"badack:1", {kCmdWriteOffsets}}, AckCase{"noanswer:1", {kCmdWriteOffsets}},
                    AckCase{"badack:2", {kCmdWriteOffsets, kCmdAnnounceTable}},
                    AckCase{"badack:5", {kCmdWriteOffsets, kCmdAnnounceTable, kCmdWriteTableBlock,
                                         kCmdWriteTableBlock, kCmdWriteTableBlock}}),
    [](const testing::TestParamInfo<AckCase>& info) {
      return QString::fromLatin1(info.param.fault).replace(':', '_').toStdString();
    });

// Every live frame shows its raw values in both bar sets and their spread in the delta display.
TEST_F(Calibration, UpdateCalibrationDisplaysShowsRawValuesAndDelta) {
  Start(false);
  ctx().frame.RawRed = 2590;
  ctx().frame.RawGreen = 2330;
  ctx().frame.RawBlue = 2020;
  cal().UpdateCalibrationDisplays();
  const double raw[] = {2590, 2330, 2020};
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(u().GetCtrlNum(p().CALIBP1, kRawBars[c]), raw[c]);
    EXPECT_EQ(u().GetCtrlNum(p().CALIBP1, kCalBars[c]), raw[c]);
  }
  EXPECT_EQ(u().GetCtrlNum(p().CALIBP1, "DispRawDelta"), 570);
}

// The raw displays follow GO (and the measurement, above) only: a recording's frames fill the
// live displays but leave the correction panel as it was.
TEST_F(Calibration, RawDisplaysFollowGoNotTheRecordings) {
  Connect(kWhite);
  ctx().paths.RecordFile = dir() + "/raw.dat";
  const int r = p().RECP;
  u().SetCtrlVal(r, "EditSelectDataRec", 0);
  u().Fire(r, "EditSelectDataRec", ui::Event::Commit);
  u().SetCtrlAttribute(r, "EditInterval", ui::Attr::Min, 0);
  u().SetCtrlVal(r, "EditInterval", 0);
  u().SetCtrlVal(r, "EditRecVal", 3);
  auto raw = [&] { return Values(p().CALIBP1, {kRawBars[0], kRawBars[1], kRawBars[2], kCalBars[0], "DispRawDelta"}); };
  const std::vector<double> before = raw();
  u().Fire(r, "ButtonStartRecord", ui::Event::Commit);
  ASSERT_EQ(Count(kCmdLiveData), 3);
  ASSERT_GT(u().GetCtrlNum(p().DATAP, "DispRED"), 0) << "the recording showed its frames";
  EXPECT_EQ(raw(), before);

  StopGoAfter(2);
  u().Fire(p().MAINP, "ButtonGo", ui::Event::Commit);
  const std::vector<double> after = raw();
  EXPECT_GT(after[0], 0);
  EXPECT_EQ(after[3], after[0]);
  EXPECT_EQ(after[4], std::max({after[0], after[1], after[2]}) - std::min({after[0], after[1], after[2]}));
}

}  // namespace
