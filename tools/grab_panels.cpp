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
#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstdio>
#include <random>

#include "app/application.h"
#include "app/shell.h"
#include "live/signal_history.h"
#include "params/parameter_panels.h"
#include "params/parameter_rules.h"
#include "teach/teach_graphs.h"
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


// Colours a production line might teach: (X, Y, INT) and the row colour shown in the graphs.
struct DemoColour {
  int x, y, intensity;
  uint32_t rgb;
};
const DemoColour kDemoColours[] = {
    {1365, 1365, 3500, 0x808080}, {2600, 900, 1800, 0xE02020}, {1000, 2200, 2000, 0x20A020},
    {900, 800, 1200, 0x2040E0},   {2000, 1800, 3000, 0xD0C000}, {2400, 1200, 2500, 0xFF8000},
};

// Frames that stay on one taught colour for a while, then move to the next, with noise.
static void FeedFrames(tavolux::AppContext& ctx, int count, int phase) {
  static std::mt19937 rng(7);
  std::normal_distribution<double> noise(0.0, 12.0);
  const int n = static_cast<int>(std::size(kDemoColours));
  for (int i = 0; i < count; ++i) {
    // Six frames gliding from one taught colour to the next, then 24 frames on it.
    const int step = (i + phase) / 30;
    const double k = std::min(1.0, ((i + phase) % 30) / 6.0);
    const DemoColour& from = kDemoColours[step % n];
    const DemoColour& to = kDemoColours[(step + 1) % n];
    const double x = from.x + (to.x - from.x) * k + noise(rng);
    const double y = from.y + (to.y - from.y) * k + noise(rng);
    const double in = from.intensity + (to.intensity - from.intensity) * k + noise(rng) * 2;
    auto clamp = [](double v) { return static_cast<uint16_t>(std::clamp(v, 0.0, 4095.0)); };
    tavolux::MeasurementFrame& f = ctx.frame;
    f.X = clamp(x);
    f.Y = clamp(y);
    f.Int = clamp(in);
    f.Red = clamp(x * in / 2048);
    f.Green = clamp(y * in / 2048);
    f.Blue = clamp((4095 - x - y) * in / 2048);
    ui::Ui& u = ctx.ui;
    u.SetCtrlVal(ctx.p.DATAP, "DispRED", f.Red);
    u.SetCtrlVal(ctx.p.DATAP, "DispGREEN", f.Green);
    u.SetCtrlVal(ctx.p.DATAP, "DispBLUE", f.Blue);
    u.SetCtrlVal(ctx.p.DATAP, "DispX", f.X);
    u.SetCtrlVal(ctx.p.DATAP, "DispY", f.Y);
    u.SetCtrlVal(ctx.p.DATAP, "DispINT", f.Int);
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

  auto teach = [&](uint16_t calcmode) {
    u.SetCtrlVal(ctx.p.PARAP1, "Calcmode", calcmode);
    const bool sphere = calcmode >= 2;
    for (int r = 0; r < 31; ++r) {
      const int n = static_cast<int>(std::size(kDemoColours));
      const DemoColour* c = r < n ? &kDemoColours[r] : nullptr;
      const int cells2d[5] = {c ? c->x : 1, c ? c->y : 1, c ? 90 : 1, c ? c->intensity : 1, c ? 160 : 1};
      const int cells3d[5] = {c ? c->x : 1, c ? c->y : 1, c ? c->intensity : 1, c ? 110 : 1, 1};
      for (int col = 0; col < 5; ++col)
        u.SetTableCellVal(ctx.p.TTP, "GridCtt", col + 1, r + 1, sphere ? cells3d[col] : cells2d[col]);
      if (c) ctx.RowColors[static_cast<size_t>(r)] = c->rgb;
    }
    u.SetCtrlVal(ctx.p.TTP, "EditNo", 4);
    ctx.rules->ApplyCalcModeLabels();
    ctx.rules->ApplyEvalModeRule();
    ctx.params->ReadParameterPanels();
    ctx.teachGraphs->DrawTeachGraphs();
  };
  auto save = [&](int panel, const QString& name) {
    QApplication::processEvents();
    const QString file = out + "/" + name + ".png";
    u.PanelWidget(panel)->grab().save(file);
    std::printf("%s\n", qPrintable(file));
  };

  teach(0);
  u.HidePanel(ctx.p.P3SIDESVIEW);
  for (int source = 0; source < 4; ++source) {
    u.SetCtrlVal(ctx.p.DATAP, "SelectSource", source);
    ctx.history->ApplySignalSource();
    if (source == 1) ctx.teachGraphs->ApplyFromAll();
    FeedFrames(ctx, 150, source * 37);
    save(ctx.p.DATAP, QStringLiteral("DATAP_source%1").arg(source));
  }
  teach(2);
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
