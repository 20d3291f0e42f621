// SEND and GET against the real simulator over TCP: the frames on the wire (from the
// simulator's log), what comes back onto the panels, the EEPROM path and the stop rules.
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QTest>
#include <gtest/gtest.h>

#include "gui/shell.h"
#include "gui/connection_panel.h"
#include "core/link/sensor_link.h"
#include "gui/parameter_panels.h"
#include "gui/parameter_transfer.h"
#include "params_test_util.h"
#include "support/app_fixture.h"
#include "support/sim_process.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

using Frames = std::vector<std::vector<uint16_t>>;

class TransferSim : public AppFixture {
 protected:
  QString logPath() const { return dir() + "/frames.log"; }
  QString eepromPath() const { return dir() + "/sensor.eeprom"; }
  Frames frames() const { return SimProcess::LoggedFrames(logPath()); }

  void StartSim(const QStringList& extra = {}) {
    sim.Stop();
    const QStringList args = QStringList{"--log", logPath(), "--seed", "1", "--eeprom", eepromPath()} + extra;
    ASSERT_TRUE(sim.StartTcp(args)) << qPrintable(sim.Error());
  }
  // Panels loaded, working copy from them as at start-up, and the link open to the simulator.
  void Connect() {
    if (!app->context().p.MAINP) {
      Start(false);
      SetLinkWordDefaults(ctx().wc.block);
      app->params().ReadParameterPanels();
    }
    SensorLink& link = ctx().session.link;
    link.Interface = 1;
    link.ServerName = "127.0.0.1";
    link.PortNumber = sim.TcpPort();
    link.ConnectTcpServer();
    ASSERT_EQ(link.OpenResult, 0) << qPrintable(link.LinkErrorText);
    popups.shown.clear();
  }
  void Press(const char* button) { u().Fire(p().MAINP, button, ui::Event::Commit); }
  void Select(uint16_t target) { app->transfer().ApplySelector(target, true); }
  void ShowOnPanels(const WorkingCopy& wc) {
    ctx().wc.params = wc.params;
    ctx().wc.teach = wc.teach;
    ctx().wc.groups = wc.groups;
    ctx().wc.hold = wc.hold;
    app->params().WriteParameterPanels();
  }
  WorkingCopy Shown() {
    WorkingCopy keep = ctx().wc;
    app->params().ReadParameterPanels();
    std::swap(keep, ctx().wc);
    return keep;
  }
  QString status() { return u().GetCtrlString(p().DATAP, "DispStatus"); }

  SimProcess sim;
};

std::vector<std::pair<uint16_t, uint16_t>> CommandsOf(const Frames& f, size_t from = 0) {
  std::vector<std::pair<uint16_t, uint16_t>> out;
  // Word 2 is a sub-code or row for commands 1 to 4; commands 6 and 8 carry block word 0 there.
  for (size_t i = from; i < f.size(); ++i) out.emplace_back(f[i][1], f[i][1] <= 4 ? f[i][2] : 0);
  return out;
}

std::vector<std::pair<uint16_t, uint16_t>> Sequence(uint16_t paramCmd, uint16_t rowCmd, int rows) {
  std::vector<std::pair<uint16_t, uint16_t>> out = {{paramCmd, 1}, {paramCmd, 2}};
  for (int r = 0; r < rows; ++r) out.emplace_back(rowCmd, r);
  return out;
}

void ExpectSame(const WorkingCopy& got, const WorkingCopy& want, int words, const char* what) {
  for (int k = 0; k < words; ++k) EXPECT_EQ(got.params[k], want.params[k]) << what << ": word " << k;
  EXPECT_EQ(got.groups, want.groups) << what;
  EXPECT_EQ(got.hold, want.hold) << what;
  for (int r = 0; r < kTeachRowCount; ++r) EXPECT_EQ(got.teach.rows[r].v, want.teach.rows[r].v) << what << ": row " << r;
}

}  // namespace

TEST_F(TransferSim, SendToRamThenGetBringsBackEveryWord) {
  StartSim();
  Connect();
  const WorkingCopy want = RuleStableValues();
  ShowOnPanels(want);
  for (int k = 17; k < kParameterWordCount; ++k) ctx().wc.params[k] = want.params[k];

  Press("ButtonSend");
  ASSERT_EQ(ctx().session.link.LinkOk, 1);
  Frames f = frames();
  ASSERT_EQ(f.size(), 33u);
  EXPECT_EQ(CommandsOf(f), Sequence(1, 2, 31));
  for (int k = 0; k < 15; ++k) {
    EXPECT_EQ(f[0][3 + k], want.params[k]) << "word " << k;
    EXPECT_EQ(f[1][3 + k], want.params[15 + k]) << "word " << 15 + k;
  }
  for (int r = 0; r < kTeachRowCount; ++r) {
    for (int c = 0; c < 5; ++c) EXPECT_EQ(f[2 + r][3 + c], want.teach.rows[r].v[c]) << "row " << r;
    EXPECT_EQ(f[2 + r][8], want.groups[r]);
    EXPECT_EQ(f[2 + r][9], want.hold[r]);
  }
  EXPECT_EQ(f[0][3 + kHold], 345);  // the hold grid's first row travels as word 4

  // Other values on the panels and in the hidden words, then GET.
  WorkingCopy other = RuleStableValues(5);
  other.params[kTrigger] = 1;
  ShowOnPanels(other);
  for (int k = 17; k < kParameterWordCount; ++k) ctx().wc.params[k] = 0;
  Press("ButtonGet");
  ASSERT_EQ(ctx().session.link.LinkOk, 1);
  f = frames();
  ASSERT_EQ(f.size(), 66u);
  EXPECT_EQ(CommandsOf(f, 33), Sequence(3, 4, 31));
  ExpectSame(Shown(), want, 17, "panels");
  ExpectSame(ctx().wc, want, kParameterWordCount, "working copy");
  EXPECT_TRUE(popups.shown.empty());
  EXPECT_FALSE(u().IsDimmed(p().MAINP, "ButtonGet"));
}

TEST_F(TransferSim, EepromSendStoresPausesAndSurvivesARestart) {
  StartSim();
  Connect();
  const WorkingCopy want = RuleStableValues(2);
  ShowOnPanels(want);
  for (int k = 17; k < kParameterWordCount; ++k) ctx().wc.params[k] = want.params[k];
  Select(kTargetEeprom);
  QElapsedTimer t;
  t.start();
  Press("ButtonSend");
  const qint64 took = t.elapsed();
  ASSERT_EQ(ctx().session.link.LinkOk, 1);
  const Frames f = frames();
  ASSERT_EQ(f.size(), 34u);
  EXPECT_EQ(f.back()[1], 6);
  // The store command carries the block as it stands: the packed parameter words 0..15.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(f.back()[2 + k], want.params[k]) << "word " << k;
  EXPECT_GE(took, 500);  // the sensor's time to write its EEPROM

  // A new sensor process boots from that EEPROM: GET from RAM brings everything back.
  StartSim();
  Connect();
  ShowOnPanels(RuleStableValues(7));
  Select(kTargetRam);
  Press("ButtonGet");
  ASSERT_EQ(ctx().session.link.LinkOk, 1);
  ExpectSame(Shown(), want, 17, "after restart");
  ExpectSame(ctx().wc, want, kParameterWordCount, "after restart, working copy");

  // Different values to RAM only; GET from EEPROM first reloads RAM from the EEPROM (command 8).
  const WorkingCopy ramOnly = RuleStableValues(9);
  ShowOnPanels(ramOnly);
  Press("ButtonSend");
  Select(kTargetEeprom);
  const size_t before = frames().size();
  Press("ButtonGet");
  ASSERT_EQ(ctx().session.link.LinkOk, 1);
  const Frames g = frames();
  ASSERT_EQ(g.size(), before + 34);
  EXPECT_EQ(g[before][1], 8);
  // Acknowledgements are not unpacked: the load command still carries what SEND packed.
  for (int k = 0; k < 16; ++k) EXPECT_EQ(g[before][2 + k], ramOnly.params[k]) << "word " << k;
  EXPECT_EQ(CommandsOf(g, before + 1), Sequence(3, 4, 31));
  ExpectSame(Shown(), want, 17, "from EEPROM");
}

TEST_F(TransferSim, GetStopsWhereATimeOutLeavesItAndLeavesThePanelsAlone) {
  struct Case {
    const char* what;
    uint16_t target;
    QString fault;
    std::vector<std::pair<uint16_t, uint16_t>> sent;
  };
  auto upTo = [](int rows) { return Sequence(3, 4, rows); };
  std::vector<std::pair<uint16_t, uint16_t>> eepromStop = {{8, 0}};
  const Case cases[] = {
      // A parameter request that times out still lets the second one and row 0 follow.
      {"first parameter request", kTargetRam, "noanswer:1", upTo(1)},
      {"second parameter request", kTargetRam, "noanswer:2", upTo(1)},
      {"row 7", kTargetRam, "noanswer:10", upTo(8)},
      {"row 30", kTargetRam, "noanswer:33", upTo(31)},
      {"short answer to row 3", kTargetRam, "short:6", upTo(4)},
      {"EEPROM load not acknowledged", kTargetEeprom, "noanswer:1", eepromStop},
      {"EEPROM load acknowledged wrongly", kTargetEeprom, "badack:1", eepromStop},
  };
  for (const Case& c : cases) {
    StartSim({"--fault", c.fault});
    Connect();
    const WorkingCopy shown = RuleStableValues(4);
    ShowOnPanels(shown);
    Select(c.target);
    u().SetCtrlVal(p().DATAP, "DispStatus", "");
    Press("ButtonGet");
    EXPECT_EQ(ctx().session.link.LinkOk, 0) << c.what;
    EXPECT_EQ(status(), "TIMEOUT") << c.what;
    EXPECT_EQ(CommandsOf(frames()), c.sent) << c.what;
    ExpectSame(Shown(), shown, 17, c.what);
    EXPECT_FALSE(u().IsDimmed(p().MAINP, "ButtonGet")) << c.what;
    ctx().session.link.DisconnectTcpServer();
  }
}

TEST_F(TransferSim, SendStopsAtTheFrameThatFailsAndStoresNothing) {
  const std::vector<std::pair<uint16_t, uint16_t>> upToRow2 = {{1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}};
  struct Case {
    const char* what;
    QString fault;
    std::vector<std::pair<uint16_t, uint16_t>> sent;
  };
  const Case cases[] = {
      {"first half", "noanswer:1", {{1, 1}}},
      {"row 2", "noanswer:5", upToRow2},
      {"row 2 acknowledged wrongly", "badack:5", upToRow2},
  };
  for (const Case& c : cases) {
    StartSim({"--fault", c.fault});
    Connect();
    Select(kTargetEeprom);
    QElapsedTimer t;
    t.start();
    Press("ButtonSend");
    EXPECT_LT(t.elapsed(), 500) << c.what;  // no EEPROM store, so no store pause either
    EXPECT_EQ(ctx().session.link.LinkOk, 0) << c.what;
    EXPECT_EQ(CommandsOf(frames()), c.sent) << c.what;
    EXPECT_EQ(app->shell().CurrentSettingsPanel(), 1) << c.what;  // the connection panel
    ctx().session.link.DisconnectTcpServer();
  }
}

TEST_F(TransferSim, AnAnswerWithoutItsMarkIsDroppedAndTheRestArrives) {
  // SEND is frames 1..33; GET asks for row 2 in its fifth frame, number 38.
  StartSim({"--fault", "badmark:38"});
  Connect();
  const WorkingCopy want = RuleStableValues();
  ShowOnPanels(want);
  Press("ButtonSend");
  ASSERT_EQ(ctx().session.link.LinkOk, 1);

  const WorkingCopy before = RuleStableValues(6);
  ShowOnPanels(before);
  app->params().ReadParameterPanels();
  Press("ButtonGet");
  EXPECT_EQ(ctx().session.link.LinkOk, 1);
  EXPECT_EQ(frames().size(), 66u);  // the sequence went on
  EXPECT_TRUE(popups.shown.empty());
  EXPECT_NE(status(), "TIMEOUT");
  WorkingCopy expected = want;
  expected.teach.rows[2] = before.teach.rows[2];
  expected.groups[2] = before.groups[2];
  expected.hold[2] = before.hold[2];
  ExpectSame(Shown(), expected, 17, "row 2 dropped");
}

TEST_F(TransferSim, CalcModeChangeSendsTheRearrangedTableToRamOnly) {
  StartSim();
  Connect();
  const WorkingCopy shown = RuleStableValues();  // "s/i M", the mode in force
  ShowOnPanels(shown);
  Select(kTargetEeprom);
  popups.onShown = [this](const ui::ScriptedPopups::Shown&) { ADD_FAILURE() << "popup during CALCMODE"; };

  u().SetCtrlVal(p().PARAP1, "Calcmode", 3);  // "s/i/M"
  u().Fire(p().PARAP1, "Calcmode", ui::Event::ValueChanged);
  u().Fire(p().PARAP1, "Calcmode", ui::Event::Commit);
  popups.onShown = nullptr;

  EXPECT_EQ(ctx().session.link.LinkOk, 1);
  EXPECT_EQ(ctx().ParameterTarget, kTargetRam);
  const Frames f = frames();
  EXPECT_EQ(CommandsOf(f), Sequence(1, 2, 31));  // RAM: no store command
  ASSERT_EQ(f.size(), 33u);
  EXPECT_EQ(f[0][3 + kCalcmode], 3);
  for (int r = 0; r < kTeachRowCount; ++r) {
    const auto& v = shown.teach.rows[r].v;
    const std::vector<uint16_t> sent(f[2 + r].begin() + 3, f[2 + r].begin() + 8);
    EXPECT_EQ(sent, (std::vector<uint16_t>{v[0], v[1], v[3], v[2], 1})) << "row " << r;
  }
  EXPECT_EQ(u().GetTableColumnLabel(p().TTP, "GridCtt", 3), "M");
  EXPECT_FALSE(u().IsDimmed(p().PARAP1, "Calcmode"));
}

TEST_F(TransferSim, IdentificationReadsTheParametersOntoThePanels) {
  StartSim();
  Connect();
  const WorkingCopy want = RuleStableValues();
  ShowOnPanels(want);
  Press("ButtonSend");
  ASSERT_EQ(ctx().session.link.LinkOk, 1);
  ShowOnPanels(RuleStableValues(8));

  // The connection step as ACCEPT / TRY run it: identify, then read everything.
  QFile settings(dir() + "/ComSettings.cfg");
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write("1\n1\n1\n127.0.0.1\n" + QByteArray::number(sim.TcpPort()) + "\n");
  settings.close();
  ctx().paths.ComSettings = dir() + "/ComSettings.cfg";
  app->connection().ReadComSettings();
  app->connection().TryToConnect();
  EXPECT_EQ(ctx().session.link.LinkOk, 1);
  ExpectSame(Shown(), want, 17, "after identification");
  const Frames f = frames();
  ASSERT_GE(f.size(), 33u);
  EXPECT_EQ(CommandsOf(f, f.size() - 33), Sequence(3, 4, 31));
}

TEST_F(TransferSim, F9SendsAndF10Gets) {
  StartSim();
  Connect();
  QWidget* mainWindow = u().PanelWidget(p().MAINP);
  mainWindow->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow));
  QWidget* field = u().Ctrl(p().PARAP1, "EditMaxcolNo").body();
  field->setFocus();
  QTest::keyClick(field, Qt::Key_F9);
  EXPECT_EQ(CommandsOf(frames()), Sequence(1, 2, 31));
  QTest::keyClick(field, Qt::Key_F10);
  EXPECT_EQ(CommandsOf(frames(), 33), Sequence(3, 4, 31));
  EXPECT_EQ(ctx().session.link.LinkOk, 1);
}

TEST_F(TransferSim, SendAndGetOverTheSerialPath) {
  const QString ptyLink = SimProcess::UniqueLinkPath(dir());
  ASSERT_TRUE(sim.StartPty(ptyLink, {"--log", logPath(), "--seed", "1"})) << qPrintable(sim.Error());
  Start(false);
  SetLinkWordDefaults(ctx().wc.block);
  ctx().paths.SerialPorts = dir() + "/SerialPorts.cfg";
  ctx().session.link.SerialPortsFile = ctx().paths.SerialPorts;
  QFile map(dir() + "/SerialPorts.cfg");
  ASSERT_TRUE(map.open(QIODevice::WriteOnly | QIODevice::Truncate));
  map.write(QFile::encodeName(ptyLink) + "\n");
  map.close();
  SensorLink& link = ctx().session.link;
  link.Interface = 0;
  link.ComPort = 1;
  link.AnswerTimeoutS = 1.0;  // 36 bytes at 19200 baud take 19 ms on a real line
  link.OpenSerialPort();
  ASSERT_EQ(link.OpenResult, 0) << qPrintable(link.LinkErrorText);

  const WorkingCopy want = RuleStableValues(1);
  ShowOnPanels(want);
  Press("ButtonSend");
  ASSERT_EQ(ctx().session.link.LinkOk, 1);
  ShowOnPanels(RuleStableValues(3));
  Press("ButtonGet");
  ASSERT_EQ(ctx().session.link.LinkOk, 1);
  const Frames f = frames();
  EXPECT_EQ(CommandsOf(f, 0).size(), 66u);
  ExpectSame(Shown(), want, 17, "over the serial path");
}

// A GET that stops part-way puts the sensor's CALCMODE into the working copy but not onto the
// panel; a CALCMODE change then rearranges the grid from the mode the panel showed, not the
// sensor's, and sends the rows as the operator sees them.
TEST_F(TransferSim, CalcModeChangeAfterAnInterruptedGetConvertsFromTheShownMode) {
  StartSim({"--fault", "noanswer:36"});
  Connect();
  WorkingCopy sensor = RuleStableValues(3);
  sensor.params[kCalcmode] = 2;  // "X/Y/INT"
  ShowOnPanels(sensor);
  Press("ButtonSend");  // frames 1 to 33: the sensor now works in mode 2
  ASSERT_EQ(ctx().session.link.LinkOk, 1);

  WorkingCopy shown = RuleStableValues(4);
  shown.params[kCalcmode] = 0;  // "X/Y INT"
  ShowOnPanels(shown);
  Press("ButtonGet");  // 34, 35: parameters with CALCMODE 2; 36: row 0 gets no answer
  EXPECT_EQ(status(), "TIMEOUT");
  ASSERT_EQ(ctx().wc.params[kCalcmode], 2);
  ASSERT_EQ(u().GetCtrlInt(p().PARAP1, "Calcmode"), 0);

  u().SetCtrlVal(p().PARAP1, "Calcmode", 1);  // "s/i M": from 0 nothing is rearranged
  u().Fire(p().PARAP1, "Calcmode", ui::Event::ValueChanged);
  u().Fire(p().PARAP1, "Calcmode", ui::Event::Commit);
  const Frames f = frames();
  ASSERT_EQ(f.size(), 36u + 33u);
  EXPECT_EQ(CommandsOf(f, 36), Sequence(1, 2, 31));
  for (int r = 0; r < kTeachRowCount; ++r) {
    for (int c = 0; c < 5; ++c) EXPECT_EQ(f[36 + 2 + r][3 + c], shown.teach.rows[r].v[c]) << "row " << r;
  }
  const WorkingCopy now = Shown();
  for (int r = 0; r < kTeachRowCount; ++r) EXPECT_EQ(now.teach.rows[r].v, shown.teach.rows[r].v) << "row " << r;
}
