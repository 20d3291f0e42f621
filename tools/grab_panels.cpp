// Developer tool: renders every panel of a panel file (or of a folder of one-panel JSON files)
// to PNG, so a panel's layout can be looked at without running the program.
//   grab-panels OUTDIR PANELFILE|PANELFOLDER [PANEL...]
//   grab-panels OUTDIR --main      (the main window after start-up, beside the panel file)
//   grab-panels OUTDIR --views     (DATAP in each SOURCE view and the three-sides window, fed
//                                   with frames that wander between the rows of a taught table)
//   grab-panels OUTDIR --guide     (the pictures of the user guide: the program connected to the
//                                   simulator beside the tool, every panel as the operator sees it)
//   grab-panels OUTDIR --popups    (real message boxes with the program's longest texts)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "gui/application.h"
#include "core/model/calibration_math.h"
#include "gui/passwords.h"
#include "gui/recording_control.h"
#include "gui/shell.h"
#include "gui/signal_history.h"
#include "gui/teach_graphs.h"
#include "tools/demo_line.h"
#include "ui/ui.h"

// The main window as the operator sees it after start-up, one picture per settings panel and
// per view panel.
// Loads the panel file beside the tool and runs the start-up initialisation.
static bool StartProgram(tavolux::Application& program) {
  if (!program.LoadPanels(QCoreApplication::applicationDirPath() + "/" +
                          tavolux::Application::PanelFileName())) {
    std::fprintf(stderr, "%s\n", qPrintable(program.ui().LastError()));
    return false;
  }
  program.InitApplication();
  return true;
}

static int GrabMain(const QString& out) {
  tavolux::Application program;
  if (!StartProgram(program)) return 1;
  auto& ctx = program.context();
  for (int view = 1; view <= 4; ++view) {
    program.shell().ShowViewPanel(view);
    for (int settings = 1; settings <= 8; ++settings) {
      if (view > 1 && settings > 1) continue;
      program.shell().ShowSettingsPanel(settings);
      QApplication::processEvents();
      const QString file = QStringLiteral("%1/MAIN_view%2_settings%3.png").arg(out).arg(view).arg(settings);
      program.ui().PanelWidget(ctx.p.MAINP)->grab().save(file);
      std::printf("%s\n", qPrintable(file));
    }
  }
  return 0;
}


// Runs count frames of the demo line through the two per-frame steps of the views.
static void FeedFrames(tavolux::Application& program, int count, int phase) {
  tavolux::AppContext& ctx = program.context();
  static std::mt19937 rng(7);
  for (int i = 0; i < count; ++i) {
    tavolux::demo::DemoFrame(ctx, i + phase, rng);
    program.history().UpdateSignalHistory();
    program.history().PlotSignalGraphs();
    QApplication::processEvents();
  }
}

static int GrabViews(const QString& out) {
  QTemporaryDir home;
  tavolux::Application program;
  program.SetProjectDir(home.path());
  QFile map(home.path() + "/SerialPorts.cfg");  // no serial port of this machine is touched
  if (map.open(QIODevice::WriteOnly)) map.write("/nonexistent/grab-panels-com1\n");
  map.close();
  if (!StartProgram(program)) return 1;
  auto& ctx = program.context();
  ui::Ui& u = program.ui();
  program.shell().ShowViewPanel(1);

  auto save = [&](int panel, const QString& name) {
    QApplication::processEvents();
    const QString file = out + "/" + name + ".png";
    u.PanelWidget(panel)->grab().save(file);
    std::printf("%s\n", qPrintable(file));
  };

  tavolux::demo::TeachDemoTable(program, 0);
  u.HidePanel(ctx.p.P3SIDESVIEW);
  for (int source = 0; source < 4; ++source) {
    u.SetCtrlVal(ctx.p.DATAP, "SelectSource", source);
    program.history().ApplySignalSource();
    if (source == 1) program.teachGraphs().ApplyFromAll();
    FeedFrames(program, 150, source * 37);
    save(ctx.p.DATAP, QStringLiteral("DATAP_source%1").arg(source));
  }
  tavolux::demo::TeachDemoTable(program, 2);
  u.SetCtrlVal(ctx.p.DATAP, "SelectSource", 3);
  program.history().ApplySignalSource();
  FeedFrames(program, 150, 11);
  save(ctx.p.DATAP, QStringLiteral("DATAP_source3_calcmode2"));
  save(ctx.p.P3SIDESVIEW, QStringLiteral("P3SIDESVIEW"));
  // The whole screen, to see where the three-sides window opened beside the main window (give the
  // offscreen platform a screen of the size to look at: offscreen:configfile=FILE).
  u.DisplayPanel(ctx.p.MAINP);
  u.DisplayPanel(ctx.p.P3SIDESVIEW);
  QApplication::processEvents();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QString file = out + "/SCREEN.png";
    screen->grabWindow(0).save(file);
    std::printf("%s\n", qPrintable(file));
  }
  return 0;
}

// Runs steps one after another on the event loop, each after its pause, while a sensor loop of the
// program runs: the loop delivers frames between the steps.
class Steps {
 public:
  Steps& Add(int pauseMs, std::function<void()> step) {
    steps_.emplace_back(pauseMs, std::move(step));
    return *this;
  }
  void Start() { Next(); }

 private:
  void Next() {
    if (next_ >= steps_.size()) return;
    const auto& s = steps_[next_++];
    QTimer::singleShot(s.first, [this, &s] {
      s.second();
      Next();
    });
  }
  std::vector<std::pair<int, std::function<void()>>> steps_;
  size_t next_ = 0;
};

static bool WriteText(const QString& path, const QByteArray& text) {
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// The pictures of the user guide: the real program, connected over TCP to the simulator that lies
// beside this tool, with its settings in a temporary folder.
static int GrabGuide(const QString& out) {
  const QString bin = QCoreApplication::applicationDirPath();
  QTemporaryDir home;
  QProcess sim;
  sim.setProcessChannelMode(QProcess::SeparateChannels);
  sim.start(bin + "/tavolux-sim", {"--tcp", "127.0.0.1:0", "--seed", "1", "--cycle-ms", "1500", "--noise", "3"});
  QString port;
  QElapsedTimer waited;
  waited.start();
  while (port.isEmpty() && sim.state() != QProcess::NotRunning && waited.elapsed() < 10000) {
    sim.waitForReadyRead(100);
    while (sim.canReadLine()) {
      const QString line = QString::fromLatin1(sim.readLine()).trimmed();
      if (line.startsWith("tcp-port ")) port = line.mid(9);
    }
  }
  if (port.isEmpty()) {
    std::fprintf(stderr, "tavolux-sim did not start beside the tool (%s)\n", qPrintable(bin));
    return 1;
  }
  if (!WriteText(home.filePath("ComSettings.cfg"), "1\n1\n1\n127.0.0.1\n" + port.toLatin1() + "\n") ||
      !WriteText(home.filePath("SerialPorts.cfg"), "/nonexistent/grab-panels-com1\n"))
    return 1;

  tavolux::Application program;
  ui::ScriptedPopups popups;  // the questions of a recording are answered Yes, messages noted
  program.ui().SetPopups(&popups);
  program.SetProjectDir(home.path());
  program.SetSitePasswordFile(home.filePath("site/Passwords.cfg"));
  if (!StartProgram(program)) return 1;
  auto& ctx = program.context();
  ui::Ui& u = program.ui();
  tavolux::Shell& shell = program.shell();
  const int m = ctx.p.MAINP;
  auto save = [&](int panel, const QString& name) {
    QApplication::processEvents();
    const QString file = out + "/" + name + ".png";
    if (!u.PanelWidget(panel)->grab().save(file)) std::fprintf(stderr, "%s not written\n", qPrintable(file));
    std::printf("%s\n", qPrintable(file));
  };
  auto stop = [&] { ctx.AcquisitionRunning = 0; };

  program.InstallAccessPopup();
  save(ctx.p.PwAccessP, "access-password");
  u.RemovePopup(ctx.p.PwAccessP);

  // GO: every settings panel beside the live data, the other SOURCE views, the big windows and
  // the mean-value teach.
  const char* const settingsNames[8] = {"connection", "parameters-1", "teach-table", "parameters-2",
                                        "recorder", "calibration", "table-attributes", "offset-calibration"};
  const char* const sourceNames[4] = {"rgb", "xy", "int", "xy-int"};
  Steps go;
  go.Add(3000, [] {});
  for (int i = 1; i <= 8; ++i) {
    go.Add(0, [&, i] { shell.ShowSettingsPanel(i); });
    go.Add(600, [&, i] { save(m, QStringLiteral("main-%1").arg(settingsNames[i - 1])); });
  }
  go.Add(0, [&] { shell.ShowSettingsPanel(2); });
  for (int source = 1; source <= 3; ++source) {
    go.Add(0, [&, source] {
      u.SetCtrlVal(ctx.p.DATAP, "SelectSource", source);
      program.history().ApplySignalSource();
      program.teachGraphs().DrawTeachGraphs();
    });
    go.Add(4000, [&, source] { save(m, QStringLiteral("live-%1").arg(sourceNames[source])); });
  }
  go.Add(0, [&] {
    u.SetCtrlVal(ctx.p.DATAP, "SelectSource", 0);
    program.history().ApplySignalSource();
    u.Fire(ctx.p.DATAP, "DispCOL", ui::Event::DoubleClick);
    u.Fire(ctx.p.DATAP, "DispGroup", ui::Event::DoubleClick);
  });
  go.Add(1500, [&] {
    save(ctx.p.COLBIGP, "big-colour-number");
    save(ctx.p.GRPBIGP, "big-group-number");
    u.HidePanel(ctx.p.COLBIGP);
    u.HidePanel(ctx.p.GRPBIGP);
    u.Fire(ctx.p.DATAP, "ButtonTeachMeanVal", ui::Event::Commit);
  });
  for (int i = 0; i < 6; ++i) go.Add(250, [&] { u.Fire(ctx.p.TEACHP1, "ButtonTP1Capture", ui::Event::Commit); });
  go.Add(300, [&] {
    save(m, "teach-mean-values");
    shell.ShowViewPanel(1);
    stop();
  });
  go.Start();
  u.Fire(m, "ButtonGo", ui::Event::Commit);

  // APPLY FROM ALL draws the taught rows into the X/Y plane.
  shell.ShowSettingsPanel(3);
  u.SetCtrlVal(ctx.p.DATAP, "SelectSource", 1);
  program.history().ApplySignalSource();
  u.Fire(ctx.p.TTP, "ButtonApplyFromAll", ui::Event::Commit);
  save(m, "teach-apply-from-all");
  u.SetCtrlVal(ctx.p.DATAP, "SelectSource", 0);
  program.history().ApplySignalSource();

  // A recording on the sensor's trigger, watched in the signal graphs.
  Steps rec;
  rec.Add(0, [&] { u.Fire(ctx.p.DATAP, "ButtonShowGraph", ui::Event::Commit); });
  rec.Add(8000, [&] {
    save(m, "recorder-signal-graphs");
    stop();
  });
  shell.ShowSettingsPanel(5);
  u.SetCtrlVal(ctx.p.RECP, "EditSelectDataRec", 3);
  u.Fire(ctx.p.RECP, "EditSelectDataRec", ui::Event::Commit);
  rec.Start();
  u.Fire(ctx.p.RECP, "ButtonStartTrigRec", ui::Event::Commit);
  shell.ShowViewPanel(1);

  // The recorded-value teach: a trace of the production line.
  shell.ShowSettingsPanel(3);
  u.Fire(ctx.p.DATAP, "ButtonTeachRecVal", ui::Event::Commit);
  Steps trace;
  trace.Add(6000, [&] { stop(); });
  trace.Start();
  u.Fire(ctx.p.TEACHP2, "ButtonTP2Start", ui::Event::Commit);
  save(m, "teach-recorded-values");
  shell.ShowViewPanel(1);

  // The calibration password, asked before the offset calibration opens.
  program.passwords().OpenCalibrationPasswordPopup();
  save(ctx.p.PwCalib2P, "calibration-password");
  u.RemovePopup(ctx.p.PwCalib2P);

  // The three-sides view of the X/Y/INT calculation.
  shell.ShowSettingsPanel(2);
  u.SetCtrlVal(ctx.p.PARAP1, "Calcmode", 2);
  u.Fire(ctx.p.PARAP1, "Calcmode", ui::Event::Commit);
  u.Fire(m, "ButtonSend", ui::Event::Commit);
  Steps sides;
  sides.Add(0, [&] {
    u.SetCtrlVal(ctx.p.DATAP, "SelectSource", 1);
    program.history().ApplySignalSource();
    program.teachGraphs().DrawTeachGraphs();
  });
  sides.Add(5000, [&] {
    save(ctx.p.P3SIDESVIEW, "three-sides-view");
    stop();
  });
  sides.Start();
  u.Fire(m, "ButtonGo", ui::Event::Commit);

  sim.terminate();
  sim.waitForFinished(3000);
  for (const auto& shown : popups.shown)
    std::fprintf(stderr, "popup %s: %s\n", qPrintable(shown.title), qPrintable(QString(shown.text).replace('\n', ' ')));
  return 0;
}

// Real message boxes, each saved as it comes up and then answered (No to a question).
class GrabbingPopups : public ui::QtPopups {
 public:
  explicit GrabbingPopups(QString out) : out_(std::move(out)) {}
  void Message(const QString& title, const QString& text) override {
    GrabWhenUp();
    ui::QtPopups::Message(title, text);
  }
  bool Confirm(const QString& title, const QString& text) override {
    GrabWhenUp();
    return ui::QtPopups::Confirm(title, text);
  }

 private:
  void GrabWhenUp() {
    QTimer::singleShot(50, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      const QString file = QStringLiteral("%1/popup%2.png").arg(out_).arg(++count_, 2, 10, QLatin1Char('0'));
      box->grab().save(file);
      std::printf("%s\n", qPrintable(file));
      box->done(QMessageBox::No);
    });
  }
  QString out_;
  int count_ = 0;
};

static int GrabPopups(const QString& out) {
  QTemporaryDir home;
  tavolux::Application program;
  program.SetProjectDir(home.path());
  GrabbingPopups popups(out);
  program.ui().SetPopups(&popups);
  if (!program.LoadPanels(QCoreApplication::applicationDirPath() + "/" + tavolux::Application::PanelFileName())) {
    std::fprintf(stderr, "%s\n", qPrintable(program.ui().LastError()));
    return 1;
  }
  auto& ctx = program.context();
  program.ui().DisplayPanel(ctx.p.MAINP);
  program.ui().Fire(ctx.p.CALIBP1, "ButtonCalcCF", ui::Event::Commit);  // SEND POWER, answered No
  for (const QString& text : {tavolux::FactorCheckMessage(tavolux::FactorCheck::DeltaTooHigh),
                              tavolux::FactorCheckMessage(tavolux::FactorCheck::OutOfRange),
                              tavolux::RecordingControl::NotOpenedWarning(42)})
    popups.Message(QStringLiteral("ATTENTION!"), text);
  return 0;
}

static QJsonDocument ReadSource(const QString& path) {
  QFileInfo info(path);
  if (!info.isDir()) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll());
  }
  QJsonArray panels;
  for (const QFileInfo& fi : QDir(path).entryInfoList({"*.json"}, QDir::Files, QDir::Name)) {
    QFile f(fi.filePath());
    if (!f.open(QIODevice::ReadOnly)) continue;
    QJsonParseError pe;
    const QJsonDocument d = QJsonDocument::fromJson(f.readAll(), &pe);
    if (pe.error != QJsonParseError::NoError) {
      std::fprintf(stderr, "%s: %s at %d\n", qPrintable(fi.fileName()), qPrintable(pe.errorString()), pe.offset);
      continue;
    }
    panels.append(d.object());
  }
  return QJsonDocument(QJsonObject{{"format", "tavolux-uir"}, {"version", 1}, {"panels", panels}});
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  QStringList args = app.arguments();
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: grab-panels OUTDIR PANELFILE|PANELFOLDER [PANEL...]\n");
    return 2;
  }
  const QString out = args[1];
  QDir().mkpath(out);
  if (args[2] == "--main") return GrabMain(out);
  if (args[2] == "--views") return GrabViews(out);
  if (args[2] == "--guide") return GrabGuide(out);
  if (args[2] == "--popups") return GrabPopups(out);
  const QJsonDocument doc = ReadSource(args[2]);
  QStringList wanted = args.mid(3);
  ui::CallbackRegistry registry;
  QStringList names;
  for (const QJsonValue& p : doc.object().value("panels").toArray()) {
    const QJsonObject o = p.toObject();
    names << o.value("name").toString();
    registry.AddHelpOnly(o.value("callback").toString());
    for (const QJsonValue& c : o.value("controls").toArray())
      registry.AddHelpOnly(c.toObject().value("callback").toString());
  }
  ui::Ui u(registry);
  QString error;
  if (!u.OpenPanelDocument(doc, &error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  int failures = 0;
  for (const QString& name : names) {
    if (!wanted.isEmpty() && !wanted.contains(name)) continue;
    const int h = u.LoadPanel(0, name);
    if (h < 0) {
      std::fprintf(stderr, "%s: %s\n", qPrintable(name), qPrintable(u.LastError()));
      ++failures;
      continue;
    }
    u.DisplayPanel(h);
    QApplication::processEvents();
    const QString file = out + "/" + name + ".png";
    u.PanelWidget(h)->grab().save(file);
    std::printf("%s\n", qPrintable(file));
  }
  return failures ? 1 : 0;
}
