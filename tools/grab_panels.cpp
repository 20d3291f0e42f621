// Developer tool: renders every panel of a panel file (or of a folder of one-panel JSON files)
// to PNG, so a panel's layout can be looked at without running the program.
//   grab-panels OUTDIR PANELFILE|PANELFOLDER [PANEL...]
//   grab-panels OUTDIR --main      (the main window after start-up, beside the panel file)
//   grab-panels OUTDIR --views     (DATAP in each SOURCE view and the three-sides window, fed
//                                   with frames that wander between the rows of a taught table)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <random>

#include "app/application.h"
#include "context/shell.h"
#include "live/signal_history.h"
#include "teach/teach_graphs.h"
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
static void FeedFrames(tavolux::AppContext& ctx, int count, int phase) {
  static std::mt19937 rng(7);
  for (int i = 0; i < count; ++i) {
    tavolux::demo::DemoFrame(ctx, i + phase, rng);
    ctx.history->UpdateSignalHistory();
    ctx.history->PlotSignalGraphs();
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

  tavolux::demo::TeachDemoTable(ctx, 0);
  u.HidePanel(ctx.p.P3SIDESVIEW);
  for (int source = 0; source < 4; ++source) {
    u.SetCtrlVal(ctx.p.DATAP, "SelectSource", source);
    ctx.history->ApplySignalSource();
    if (source == 1) ctx.teachGraphs->ApplyFromAll();
    FeedFrames(ctx, 150, source * 37);
    save(ctx.p.DATAP, QStringLiteral("DATAP_source%1").arg(source));
  }
  tavolux::demo::TeachDemoTable(ctx, 2);
  u.SetCtrlVal(ctx.p.DATAP, "SelectSource", 3);
  ctx.history->ApplySignalSource();
  FeedFrames(ctx, 150, 11);
  save(ctx.p.DATAP, QStringLiteral("DATAP_source3_calcmode2"));
  save(ctx.p.P3SIDESVIEW, QStringLiteral("P3SIDESVIEW"));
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
