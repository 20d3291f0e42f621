// Start-up and shut-down of the whole program on the real panels.
#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/link/sensor_link.h"
#include "support/sim_process.h"
#include "support/app_fixture.h"
#include "support/hang_guard.h"

using namespace tavolux;
using tavolux::test::AppFixture;

namespace {
// Runs `action` once the main event loop is running: start-up processes events before it, and
// its waits for the sensor run nested loops, so a plain zero timer would fire too early. The
// access popup goes up right before the main loop starts.
void WhenEventLoopRuns(std::function<bool()> popupUp, std::function<void()> action) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [popupUp, timer, action] {
    if (QThread::currentThread()->loopLevel() == 0 || !popupUp()) return;
    timer->stop();
    timer->deleteLater();
    action();
  });
  timer->start();
}
}  // namespace

TEST_F(AppFixture, StartupWithoutSettingsFilesCompletes) {
  Start();
  EXPECT_EQ(ctx().wc.block[kParamFileWords], 247);
  EXPECT_EQ(ctx().wc.block[kFrameWords], 18);
  EXPECT_EQ(ctx().session.link.SensorAddress, 0x55);
  EXPECT_EQ(ctx().session.link.LastCommand, 1);
  EXPECT_EQ(ctx().ParameterTarget, 1);
  EXPECT_EQ(ctx().AcquisitionRunning, 0);
  EXPECT_EQ(ctx().paths.ComSettings, QDir::toNativeSeparators(dir() + "/ComSettings.cfg"));
  EXPECT_EQ(u().GetCtrlString(p().RECP, "DispRecFile"), ctx().paths.RecordFile);
  // The working copy starts from the panels' initial values.
  EXPECT_EQ(ctx().wc.params[kPower], u().GetCtrlInt(p().PARAP1, "SlidePower"));
  EXPECT_EQ(ctx().wc.params[kMaxColNo], u().GetCtrlInt(p().PARAP1, "EditMaxcolNo"));
  // The server field became a combo box.
  EXPECT_EQ(u().Combo_GetNumItems(p().INTERFACEP, "StringIpAdress"), 0);
  EXPECT_TRUE(u().IsPanelVisible(p().MAINP));
  EXPECT_TRUE(u().IsPanelVisible(p().DATAP));
  // Nothing answered: the connection panel is in front and the busy controls are free again.
  EXPECT_EQ(app->shell().CurrentSettingsPanel(), 1);
  EXPECT_FALSE(u().IsDimmed(p().MAINP, "ButtonGo"));
}

// A FIFO at every settings file the start reads: the program starts as without them, waits on
// none, and leaves each a FIFO.
TEST_F(AppFixture, StartupReadsNoFifoWhereASettingsFileShouldBe) {
  const QStringList names = {"ComSettings.cfg", "IPComboBox.cfg", "StartupFile.cfg", "Passwords.cfg", "Publish.cfg",
                             "pwprt.zip"};
  for (const QString& name : names) ASSERT_EQ(::mkfifo(QFile::encodeName(dir() + "/" + name).constData(), 0600), 0);
  {
    test::HangGuard guard("start-up with FIFOs for settings files", std::chrono::seconds(30));
    Start();
    app->InstallAccessPopup();
  }
  EXPECT_TRUE(u().IsPanelVisible(p().MAINP));
  EXPECT_EQ(u().Combo_GetNumItems(p().INTERFACEP, "StringIpAdress"), 0);
  for (const QString& name : names) {
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(dir() + "/" + name).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << qPrintable(name);
  }
  // Passwords.cfg is named as what it is; pwprt.zip, holding no record, counts as damaged and
  // so lets nobody in.
  QStringList texts;
  for (const auto& shown : popups.shown) texts << shown.text;
  EXPECT_TRUE(texts.join('|').contains(QRegularExpression("Passwords.cfg is not a regular file; refused"))) << qPrintable(texts.join('|'));
  EXPECT_TRUE(texts.join('|').contains(QRegularExpression("pwprt.zip \\n ?is damaged"))) << qPrintable(texts.join('|'));
}

TEST_F(AppFixture, RampsRunUpAndDown) {
  Start();
  ASSERT_EQ(ctx().RampUp.size(), 4096u);
  ASSERT_EQ(ctx().RampDown.size(), 4096u);
  EXPECT_EQ(ctx().RampUp[0], 0);
  EXPECT_EQ(ctx().RampUp[4095], 4095);
  EXPECT_EQ(ctx().RampDown[0], 4095);
  EXPECT_EQ(ctx().RampDown[4095], 0);
  EXPECT_EQ(ctx().RampUp[1234] + ctx().RampDown[1234], 4095);
}

TEST_F(AppFixture, LoadShowsParametersLeftAndLiveDataRightAtTheirPlaces) {
  Start(false);
  EXPECT_TRUE(u().IsPanelVisible(p().PARAP1));
  EXPECT_TRUE(u().IsPanelVisible(p().DATAP));
  EXPECT_FALSE(u().IsPanelVisible(p().GRAPHP));
  EXPECT_EQ(u().PanelWidget(p().TTP)->pos(), QPoint(8, 119));
  EXPECT_EQ(u().PanelWidget(p().TEACHP2)->pos(), QPoint(288, 63));
  EXPECT_EQ(u().PanelWidget(p().TTP)->parentWidget(), u().PanelWidget(p().MAINP));
  EXPECT_EQ(u().PanelWidget(p().PwAccessP)->parentWidget(), nullptr);
}

// Closing the access popup ends the event loop, and Run returns 0.
TEST_F(AppFixture, ClosingTheAccessPopupEndsTheProgramWithZero) {
  ctx().AcquisitionRunning = 1;
  WhenEventLoopRuns([this] { return u().IsPopupInstalled(p().PwAccessP); }, [this] {
    ASSERT_TRUE(u().IsPopupInstalled(p().PwAccessP));
    u().FirePanel(p().PwAccessP, ui::Event::Close);
  });
  EXPECT_EQ(app->Run(), 0);
  EXPECT_EQ(ctx().AcquisitionRunning, 0);
}

TEST_F(AppFixture, ClosingTheMainWindowEndsTheProgram) {
  WhenEventLoopRuns([this] { return u().IsPopupInstalled(p().PwAccessP); }, [this] {
    u().RemovePopup(p().PwAccessP);
    ctx().AcquisitionRunning = 1;
    u().FirePanel(p().MAINP, ui::Event::Close);
  });
  EXPECT_EQ(app->Run(), 0);
  EXPECT_EQ(ctx().AcquisitionRunning, 0);
}

// A connection made at start-up is closed on the way out.
TEST_F(AppFixture, ShutDownDisconnectsTheServerConnectedAtStartUp) {
  test::SimProcess sim;
  ASSERT_TRUE(sim.StartTcp()) << qPrintable(sim.Error());
  QFile settings(dir() + "/ComSettings.cfg");
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  settings.write(QStringLiteral("1\n1\n1\n127.0.0.1\n%1\n").arg(sim.TcpPort()).toLatin1());
  settings.close();
  uint16_t connectedWhenClosed = 0;
  WhenEventLoopRuns([this] { return u().IsPopupInstalled(p().PwAccessP); },
                    [this, &connectedWhenClosed] {
                      connectedWhenClosed = ctx().session.link.TcpConnected;
                      u().FirePanel(p().PwAccessP, ui::Event::Close);
                    });
  EXPECT_EQ(app->Run(), 0);
  EXPECT_EQ(connectedWhenClosed, 1);
  EXPECT_EQ(ctx().session.link.TcpConnected, 0);
}

// The real executable in a folder without its panel file ends at once with -1.
TEST(StartupProcess, MissingPanelFileEndsWithMinusOne) {
  QTemporaryDir dir;
  const QString exe = dir.filePath("tavolux-scope");
  ASSERT_TRUE(QFile::copy(TAVOLUX_BIN_DIR "/tavolux-scope", exe));
  QProcess proc;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  proc.setProcessEnvironment(env);
  proc.start(exe, {});
  ASSERT_TRUE(proc.waitForFinished(30000));
  EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(proc.exitCode(), 255);  // -1 as the process exit status
}
