// Developer tool: renders every panel of a panel file (or of a folder of one-panel JSON files)
// to PNG, so a panel's layout can be looked at without running the program.
//   grab-panels OUTDIR PANELFILE|PANELFOLDER [PANEL...]
//   grab-panels OUTDIR --main      (the main window after start-up, beside the panel file)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>
#include <cstdio>

#include "app/application.h"
#include "app/shell.h"
#include "ui/ui.h"

// The main window as the operator sees it after start-up, one picture per settings panel and
// per view panel.
static int GrabMain(const QString& out) {
  tavolux::Application program;
  if (!program.LoadPanels(QCoreApplication::applicationDirPath() + "/" +
                          tavolux::Application::PanelFileName())) {
    std::fprintf(stderr, "%s\n", qPrintable(program.ui().LastError()));
    return 1;
  }
  program.InitApplication();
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
