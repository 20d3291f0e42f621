// The panel file against the inventory of every panel and control the program relies on, and
// the ways a panel load must fail.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include "app/application.h"
#include "ui/ui.h"
#include "support/app_fixture.h"

using namespace tavolux;

namespace {

QJsonObject ReadPanelFile() {
  QFile f(test::PanelFilePath());
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return QJsonDocument::fromJson(f.readAll()).object();
}

struct InventoryLine {
  QString panel, control, kind, callback;
};

std::vector<InventoryLine> ReadInventory() {
  QFile f(TAVOLUX_FIXTURE_DIR "/panel_inventory.tsv");
  EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text));
  std::vector<InventoryLine> lines;
  QTextStream in(&f);
  in.readLine();  // header
  while (!in.atEnd()) {
    const QStringList cols = in.readLine().split('\t');
    if (cols.size() < 4) continue;
    lines.push_back({cols[0], cols[1], cols[2], cols[3]});
  }
  return lines;
}

}  // namespace

TEST(PanelFile, HoldsEveryPanelAndControlOfTheInventoryWithKindAndCallback) {
  const QJsonObject doc = ReadPanelFile();
  QHash<QString, QJsonObject> panels;
  for (const QJsonValue& p : doc.value("panels").toArray()) panels.insert(p.toObject().value("name").toString(), p.toObject());
  EXPECT_EQ(panels.size(), 18);
  const auto inventory = ReadInventory();
  ASSERT_GT(inventory.size(), 200u);
  for (const InventoryLine& line : inventory) {
    ASSERT_TRUE(panels.contains(line.panel)) << qPrintable(line.panel);
    const QJsonObject panel = panels.value(line.panel);
    if (line.control == "-") {
      EXPECT_EQ(panel.value("callback").toString(), line.callback) << qPrintable(line.panel);
      continue;
    }
    QJsonObject control;
    for (const QJsonValue& c : panel.value("controls").toArray()) {
      if (c.toObject().value("name").toString() == line.control) control = c.toObject();
    }
    ASSERT_FALSE(control.isEmpty()) << qPrintable(line.panel + "/" + line.control);
    EXPECT_EQ(control.value("kind").toString(), line.kind) << qPrintable(line.panel + "/" + line.control);
    EXPECT_EQ(control.value("callback").toString(), line.callback) << qPrintable(line.panel + "/" + line.control);
  }
}

TEST(PanelFile, HelpTitlesAreInfoOnTableAttributesAndInfoBangElsewhere) {
  const QJsonObject doc = ReadPanelFile();
  for (const QJsonValue& pv : doc.value("panels").toArray()) {
    const QJsonObject p = pv.toObject();
    EXPECT_EQ(p.value("helpTitle").toString(), p.value("name").toString() == "TAP" ? "Info" : "INFO!")
        << qPrintable(p.value("name").toString());
  }
}

TEST(PanelFile, SettingsPanelsFitTheLeftAreaAndViewPanelsTheRight) {
  const QJsonObject doc = ReadPanelFile();
  const QStringList left = {"PARAP1", "PARAP2", "TTP", "TAP", "INTERFACEP", "RECP", "CALIBP1", "CALIBP2"};
  const QStringList right = {"DATAP", "GRAPHP", "TEACHP1", "TEACHP2"};
  for (const QJsonValue& pv : doc.value("panels").toArray()) {
    const QJsonObject p = pv.toObject();
    const QString name = p.value("name").toString();
    if (left.contains(name)) {
      EXPECT_LE(119 + p.value("height").toInt(), 736) << qPrintable(name);
      EXPECT_LE(8 + p.value("width").toInt(), 288) << qPrintable(name);
    }
    if (right.contains(name)) {
      EXPECT_LE(63 + p.value("height").toInt(), 736) << qPrintable(name);
      EXPECT_LE(288 + p.value("width").toInt(), 1176) << qPrintable(name);
    }
  }
}

TEST(PanelFile, EveryCallbackItNamesIsRegisteredByTheProgram) {
  Application app;
  ASSERT_TRUE(app.LoadPanels(test::PanelFilePath())) << qPrintable(app.ui().LastError());
}

// A load fails with a negative handle, and the program can tell why.
TEST(PanelLoad, FailsOnMissingFileMissingPanelUnknownCallbackOrKind) {
  ui::CallbackRegistry reg;
  reg.AddHelpOnly("CBF_Known");
  ui::Ui u(reg);
  EXPECT_FALSE(u.OpenPanelFile("/nonexistent/Tavolux3V34.uir"));
  EXPECT_LT(u.LoadPanel(0, "MAINP"), 0);

  QTemporaryDir dir;
  const QString bad = dir.filePath("bad.uir");
  QFile f(bad);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{ not json");
  f.close();
  EXPECT_FALSE(u.OpenPanelFile(bad));

  auto doc = [](const QString& callback, const QString& kind) {
    QJsonObject control{{"name", "ButtonX"}, {"kind", kind}, {"callback", callback}};
    QJsonObject panel{{"name", "P"}, {"width", 100}, {"height", 100}, {"controls", QJsonArray{control}}};
    return QJsonDocument(QJsonObject{{"panels", QJsonArray{panel}}});
  };
  ASSERT_TRUE(u.OpenPanelDocument(doc("CBF_Known", "command")));
  EXPECT_GT(u.LoadPanel(0, "P"), 0);
  EXPECT_LT(u.LoadPanel(0, "OTHERP"), 0);
  ASSERT_TRUE(u.OpenPanelDocument(doc("CBF_Unknown", "command")));
  EXPECT_LT(u.LoadPanel(0, "P"), 0);
  EXPECT_TRUE(u.LastError().contains("CBF_Unknown"));
  ASSERT_TRUE(u.OpenPanelDocument(doc("CBF_Known", "gizmo")));
  EXPECT_LT(u.LoadPanel(0, "P"), 0);
}
