// One sensor operation at a time, clicked as the operator clicks: while GET, SEND, a calibration,
// connecting or a frame loop talks to the sensor, every other start is refused. The simulator's
// frame log shows that no foreign request slips between the running operation's frames, and the
// running operation ends complete.
#include <QTest>
#include <QTimer>

#include "gui/shell.h"
#include "core/protocol/frame_codec.h"
#include "link/link_fixture.h"
#include "core/model/parameter_block.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

// A control that starts a sensor operation, with the clicks that reach it.
struct Starter {
  const char* name;
  int PanelHandles::*panel;
  const char* control;
  int recorderMode;  // -1, or the recorder mode its panel must show
  bool loop;         // runs until STOP
};

const Starter kStarters[] = {
    {"GET", &PanelHandles::MAINP, "ButtonGet", -1, false},
    {"SEND", &PanelHandles::MAINP, "ButtonSend", -1, false},
    {"TRY TO CONNECT", &PanelHandles::INTERFACEP, "ButtonTryToConnect", -1, false},
    {"SEND OFFSET", &PanelHandles::CALIBP2, "ButtonSendOffset", -1, false},
    {"GET OFFSET", &PanelHandles::CALIBP2, "ButtonGetOffset", -1, false},
    {"CALCULATE OFFSET", &PanelHandles::CALIBP2, "ButtonCalcOffset", -1, false},
    {"SEND CF", &PanelHandles::CALIBP1, "ButtonSendCF", -1, false},
    {"GET CF", &PanelHandles::CALIBP1, "ButtonGetCF", -1, false},
    {"CALCULATE CF", &PanelHandles::CALIBP1, "ButtonCalcCF", -1, false},
    {"SELF CALIBRATION", &PanelHandles::CALIBP1, "ButtonStartSelfCalibration", -1, false},
    {"GO", &PanelHandles::MAINP, "ButtonGo", -1, true},
    {"TEACH MEAN VALUES", &PanelHandles::DATAP, "ButtonTeachMeanVal", -1, true},
    {"RECORDED-VALUE START", &PanelHandles::TEACHP2, "ButtonTP2Start", -1, true},
    {"RECORD START", &PanelHandles::RECP, "ButtonStartRecord", 1, true},
    {"TRIGGERED RECORD START", &PanelHandles::RECP, "ButtonStartTrigRec", 3, true},
};

// The frames each finite operation sends, in order, when every answer arrives.
std::vector<uint16_t> Sequence(const char* name) {
  std::vector<uint16_t> s;
  const QString n = name;
  if (n == "GET" || n == "TRY TO CONNECT") {
    if (n == "TRY TO CONNECT") s = {kCmdTriggeredSending, kCmdIdentify};
    s.insert(s.end(), {kCmdReadParams, kCmdReadParams});
    s.insert(s.end(), kTeachRowCount, kCmdReadRow);
  } else if (n == "SEND") {
    s = {kCmdWriteParams, kCmdWriteParams};
    s.insert(s.end(), kTeachRowCount, kCmdWriteRow);
  } else if (n == "SEND OFFSET") {
    s = {kCmdWriteOffsets, kCmdAnnounceTable};
    s.insert(s.end(), 19, kCmdWriteTableBlock);
  }
  return s;
}

class OneOperation : public LinkFixture {
 protected:
  void SetUpLink(const QStringList& simArgs) {
    StartSim(Transport::Tcp, simArgs);
    OpenLinkDirect(Transport::Tcp);
    link().AnswerTimeoutS = 1.0;  // the clicks take their time inside a wait
    ctx().paths.RecordFile = dir() + "/rec.dat";
    u().SetCtrlVal(p().RECP, "EditInterval", 1);
    // TRY TO CONNECT reaches the same simulator.
    u().SetCtrlVal(p().INTERFACEP, "EditCommunicationProtocol", 1);
    u().SetCtrlVal(p().INTERFACEP, "StringIpAdress", "127.0.0.1");
    u().SetCtrlVal(p().INTERFACEP, "StringPortNumber", QString::number(sim.TcpPort()));
  }
  void Click(int panel, const char* name) { QTest::mouseClick(u().Ctrl(panel, name).body(), Qt::LeftButton); }
  // The operator's way to the control: its panel to the front, then the click.
  void Press(const Starter& s) {
    if (s.recorderMode >= 0) {
      u().SetCtrlVal(p().RECP, "EditSelectDataRec", s.recorderMode);
      Click(p().MAINP, "ButtonRecorder");
    }
    if (s.panel == &PanelHandles::TEACHP2) Click(p().DATAP, "ButtonTeachRecVal");
    Click(p().*(s.panel), s.control);
  }
  // The second click, made while `first` runs. The control is dimmed (except TEACH MEAN VALUES,
  // which only opens its panel then); it is undimmed for the click anyway, as a click queued
  // before the dimming would arrive, so the refusal itself is what is tested.
  void PressRefused(const Starter& first, const Starter& s) {
    SCOPED_TRACE(std::string(s.name) + " during " + first.name);
    ASSERT_TRUE(app->shell().SensorOperationRunning());
    const int panel = p().*(s.panel);
    const bool teachMean = QString(s.control) == "ButtonTeachMeanVal";
    EXPECT_EQ(u().IsDimmed(panel, s.control), !teachMean);
    const size_t popupsBefore = popups.shown.size();
    const uint16_t running = ctx().AcquisitionRunning;
    u().SetDimmed(panel, s.control, false);
    Press(s);
    u().SetDimmed(panel, s.control, !teachMean);
    EXPECT_EQ(popups.shown.size(), popupsBefore) << "a refused start asks nothing";
    EXPECT_EQ(ctx().AcquisitionRunning, running);
    if (teachMean) EXPECT_TRUE(u().IsPanelVisible(p().TEACHP1)) << "the panel opens all the same";
  }
  std::vector<uint16_t> Commands() {
    std::vector<uint16_t> c;
    for (const auto& f : frames()) c.push_back(f[1]);
    return c;
  }
  void ExpectIdle() {
    EXPECT_FALSE(app->shell().SensorOperationRunning());
    for (const char* name : {"ButtonGet", "ButtonSend", "ButtonGo"}) EXPECT_FALSE(u().IsDimmed(p().MAINP, name)) << name;
  }
};

// GET, SEND, a calibration's SEND and TRY TO CONNECT, each with every answer split and slow;
// every other start is clicked while it waits.
class FiniteFirst : public OneOperation, public testing::WithParamInterface<const char*> {};

TEST_P(FiniteFirst, RefusesEveryOtherStartAndEndsComplete) {
  SetUpLink({"--fault", "split"});  // every answer takes some 60 ms
  const Starter* first = nullptr;
  for (const Starter& s : kStarters)
    if (QString(s.name) == GetParam()) first = &s;
  ASSERT_TRUE(first);
  // A teach-table cell the GET overwrites with the sensor's row (all 1 beyond the fifth row).
  u().SetTableCellVal(p().TTP, "GridCtt", 1, 31, 777);
  bool clicked = false;
  QTimer::singleShot(150, [&] {
    for (const Starter& s : kStarters)
      if (&s != first) PressRefused(*first, s);
    clicked = true;
  });
  Press(*first);
  ASSERT_TRUE(clicked) << "the operation ended before the clicks";
  EXPECT_EQ(Commands(), Sequence(first->name));
  EXPECT_EQ(ctx().session.link.LinkOk, 1);
  EXPECT_NE(status(), "TIMEOUT");
  EXPECT_EQ(ctx().AcquisitionRunning, 0);
  if (QString(first->name) == "GET" || QString(first->name) == "TRY TO CONNECT")
    EXPECT_EQ(u().GetTableCellNum(p().TTP, "GridCtt", 1, 31), 1) << "the panels show what was read";
  if (QString(first->name) == "TRY TO CONNECT") EXPECT_FALSE(u().IsDimmed(p().INTERFACEP, "ButtonAccept"));
  ExpectIdle();
}

INSTANTIATE_TEST_SUITE_P(Operations, FiniteFirst,
                         testing::Values("GET", "SEND", "SEND OFFSET", "TRY TO CONNECT"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           QString n = info.param;
                           return n.remove(' ').toStdString();
                         });

// GO, the mean-value teach's GO, the recorded-value teach and both recordings: while each runs,
// every other start is clicked; only the loop's own frames reach the sensor until STOP.
class LoopFirst : public OneOperation, public testing::WithParamInterface<const char*> {};

TEST_P(LoopFirst, RefusesEveryOtherStartUntilStop) {
  SetUpLink({"--trigger-ms", "50"});
  const Starter* first = nullptr;
  for (const Starter& s : kStarters)
    if (QString(s.name) == GetParam()) first = &s;
  ASSERT_TRUE(first);
  bool clicked = false;
  // Once the loop runs (the mean-value panel's first showing can take a while).
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (clicked || ctx().AcquisitionRunning != 1) return;
    clicked = true;
    for (const Starter& s : kStarters)
      if (&s != first) PressRefused(*first, s);
    Click(p().MAINP, "ButtonStop");
  });
  poll.start(100);
  Press(*first);
  poll.stop();
  ASSERT_TRUE(clicked);
  const std::vector<uint16_t> c = Commands();
  ASSERT_FALSE(c.empty());
  const uint16_t own = QString(first->name) == "TRIGGERED RECORD START" ? kCmdTriggeredSending : kCmdLiveData;
  for (size_t i = 0; i < c.size(); ++i) EXPECT_EQ(c[i], own) << "frame " << i;
  ExpectIdle();
}

INSTANTIATE_TEST_SUITE_P(Loops, LoopFirst,
                         testing::Values("GO", "TEACH MEAN VALUES", "RECORDED-VALUE START", "RECORD START",
                                         "TRIGGERED RECORD START"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           QString n = info.param;
                           return n.remove(' ').remove('-').toStdString();
                         });

// Opening the mean-value panel during a GET opens it, and no GO follows when the GET ends.
TEST_F(OneOperation, MeanValuePanelOpenedDuringGetStartsNoGo) {
  SetUpLink({"--fault", "split"});
  QTimer::singleShot(150, [&] { Click(p().DATAP, "ButtonTeachMeanVal"); });
  Click(p().MAINP, "ButtonGet");
  EXPECT_TRUE(u().IsPanelVisible(p().TEACHP1));
  EXPECT_EQ(Commands(), Sequence("GET"));
  ExpectIdle();
}

}  // namespace
