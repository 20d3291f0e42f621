// Saving graphs: every graph as a PNG picture, the data of the strip charts, the record graphs
// and the recorded trace as CSV; by key and by the buttons in the graph's corner, with
// right-click still the help; a failed save names the file and why and keeps the old file.
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "gui/shell.h"
#include "gui/record_graph.h"
#include "support/app_fixture.h"
#include "support/file_bytes.h"
#include "gui/teach_assistants.h"
#include "ui/graph_export.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

class GraphExport : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Start(false);
  }

  QWidget* Plot(int panel, const char* name) { return u().Ctrl(panel, name).body(); }
  QToolButton* Button(int panel, const char* graph, const char* which) {
    return Plot(panel, graph)->findChild<QToolButton*>(QString::fromLatin1(which));
  }
  // The pointer onto the graph, which brings up its buttons. The offscreen platform moves no
  // pointer, so the graph gets the enter event the window system would send.
  void Hover(QWidget* plot) {
    const QPointF at(plot->width() / 2.0, plot->height() / 2.0);
    QEnterEvent enter(at, plot->mapTo(plot->window(), at), plot->mapToGlobal(at));
    QApplication::sendEvent(plot, &enter);
  }
  // Three samples of red, green, blue into the R/G/B strip chart, four samples to a screen.
  void FillRgbStrip() {
    const int d = p().DATAP;
    u().SetStripChartPoints(d, "GraphRgbStrip", 4);
    const double samples[] = {1000, 2000, 3000, 1100, 2100, 3100, 1200.5, 2200, 3200};
    u().PlotStripChart(d, "GraphRgbStrip", samples, 9);
  }
  QString File(const char* name) const { return dir() + "/" + name; }
  QStringList FilesInDir() const { return QDir(dir()).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase); }
  int FileDialogs() const {
    int n = 0;
    for (const auto& s : popups.shown) n += s.kind == "file";
    return n;
  }
};

// Ctrl+Shift+S on the strip chart: one row per sample it shows, the traces named in the header.
TEST_F(GraphExport, StripChartDataByKeyHoldsTheSamplesItShows) {
  FillRgbStrip();
  popups.fileAnswers << File("rgb.csv");
  QTest::keyClick(Plot(p().DATAP, "GraphRgbStrip"), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(ReadAll(File("rgb.csv")), QByteArray("sample,red,green,blue\n"
                                                 "0,1000,2000,3000\n"
                                                 "1,1100,2100,3100\n"
                                                 "2,1200.5,2200,3200\n"));
  // The live view puts the oldest sample left of its x axis: the file holds what is on screen.
  u().SetAxisScalingMode(p().DATAP, "GraphRgbStrip", ui::Axis::X, false, 1, 3);
  EXPECT_EQ(ui::FormatCsv(ui::GraphTableNow(u(), p().DATAP, "GraphRgbStrip")),
            QByteArray("sample,red,green,blue\n1,1100,2100,3100\n2,1200.5,2200,3200\n"));
}

// The CSV button of a record graph: one row per recorded frame. Right-click on the button is
// still the graph's help and saves nothing.
TEST_F(GraphExport, RecordGraphDataByClickHasOneRowPerRecordedFrame) {
  RecordGraph& rg = app->recordGraph();
  rg.ClearRecordGraph();
  for (uint16_t red : {10, 20, 15}) {
    ctx().frame.Red = red;
    rg.AppendRecordGraph();
  }
  app->shell().ShowViewPanel(2);
  const int g = p().GRAPHP;
  QWidget* plot = Plot(g, "GraphGpRed");
  QToolButton* csv = Button(g, "GraphGpRed", "CSV");
  ASSERT_NE(csv, nullptr);
  EXPECT_FALSE(csv->isVisible());
  Hover(plot);
  ASSERT_TRUE(csv->isVisible());

  QTest::mouseClick(csv, Qt::RightButton);
  EXPECT_EQ(popups.LastTitle(), "INFO!");
  EXPECT_TRUE(popups.LastText().startsWith(" Displays the signals selected with SIGNAL. ")) << qPrintable(popups.LastText());
  EXPECT_EQ(FileDialogs(), 0);

  popups.fileAnswers << File("red");  // typed without a suffix
  QTest::mouseClick(csv, Qt::LeftButton);
  EXPECT_EQ(ReadAll(File("red.csv")), QByteArray("frame,RED\n0,10\n1,20\n2,15\n"));
  EXPECT_EQ(FilesInDir(), (QStringList{"red.csv", "SerialPorts.cfg"}));
}

// Any of the three graphs of the recorded-value teach saves the whole trace.
TEST_F(GraphExport, RecordedTraceDataHasEveryPointWithItsThreeValues) {
  TeachAssistants& ta = app->assistants();
  const uint16_t points[][3] = {{100, 200, 300}, {101, 202, 303}, {4095, 0, 1}};
  for (const auto& pt : points) {
    ctx().frame.X = pt[0], ctx().frame.Y = pt[1], ctx().frame.Int = pt[2];
    ta.RecordTracePoint();
  }
  const QByteArray expected = "point,X,Y,INT\n0,100,200,300\n1,101,202,303\n2,4095,0,1\n";
  for (const char* graph : {"GraphXYTP2", "GraphYIntTP2"}) {
    EXPECT_EQ(ui::FormatCsv(ui::GraphTableNow(u(), p().TEACHP2, graph)), expected) << graph;
  }
  // A reset empties the trace for the file too.
  popups.confirmAnswers << true;
  u().Fire(p().TEACHP2, "ButtonTP2Reset", ui::Event::Commit);
  EXPECT_EQ(ui::FormatCsv(ui::GraphTableNow(u(), p().TEACHP2, "GraphXIntTP2")), QByteArray("point,X,Y,INT\n"));
}

// Every graph of the panel file saves a picture of its own size, and its help names the keys:
// Ctrl+Shift+S only where there is data behind it (elsewhere the key says so and asks nothing).
TEST_F(GraphExport, EveryGraphSavesAPictureAndItsHelpSaysHow) {
  FillRgbStrip();
  QFile file(PanelFilePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonArray panels = QJsonDocument::fromJson(file.readAll()).object().value("panels").toArray();
  int graphs = 0, withData = 0;
  for (const QJsonValue& pv : panels) {
    const int panel = u().PanelHandle(pv.toObject().value("name").toString());
    for (const QJsonValue& cv : pv.toObject().value("controls").toArray()) {
      const QJsonObject c = cv.toObject();
      const QString kind = c.value("kind").toString();
      if (kind != "graph" && kind != "stripChart") continue;
      const QString name = c.value("name").toString();
      SCOPED_TRACE(name.toStdString());
      ++graphs;
      QWidget* plot = u().Ctrl(panel, name).body();
      const QImage image = QImage::fromData(ui::GraphPng(u(), panel, name), "PNG");
      ASSERT_FALSE(image.isNull());
      EXPECT_EQ(image.size(), plot->size());
      QSet<QRgb> colours;
      for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
      EXPECT_GE(colours.size(), 2) << "a blank picture";

      const bool data = ui::HasGraphTable(u(), panel, name);
      withData += data;
      const QString help = u().Ctrl(panel, name).help();
      EXPECT_TRUE(help.contains("Ctrl+S or the PNG button")) << qPrintable(help);
      EXPECT_EQ(help.contains("Ctrl+Shift+S or the CSV button"), data) << qPrintable(help);
      EXPECT_EQ(plot->findChild<QToolButton*>("CSV") != nullptr, data);
      EXPECT_EQ(plot->focusPolicy(), Qt::StrongFocus);
      if (!data) {
        popups.shown.clear();
        QTest::keyClick(plot, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(popups.LastText().contains("no data to save as CSV")) << qPrintable(popups.LastText());
        EXPECT_EQ(FileDialogs(), 0);
      }
    }
  }
  EXPECT_EQ(graphs, 19);
  EXPECT_EQ(withData, 13);  // three strip charts, seven record graphs, three trace graphs
}

// Ctrl+S and the PNG button write the picture the graph shows.
TEST_F(GraphExport, PictureByKeyAndByClick) {
  FillRgbStrip();
  QWidget* plot = Plot(p().DATAP, "GraphRgbStrip");
  popups.fileAnswers << File("key.png") << File("click.png");
  QTest::keyClick(plot, Qt::Key_S, Qt::ControlModifier);
  Hover(plot);
  QToolButton* png = Button(p().DATAP, "GraphRgbStrip", "PNG");
  ASSERT_TRUE(png->isVisible());
  QTest::mouseClick(png, Qt::LeftButton);
  for (const char* name : {"key.png", "click.png"}) {
    const QImage image(File(name), "PNG");
    ASSERT_FALSE(image.isNull()) << name;
    EXPECT_EQ(image.size(), plot->size()) << name;
    // The red trace is in the picture.
    bool red = false;
    for (int y = 0; y < image.height() && !red; ++y)
      for (int x = 0; x < image.width() && !red; ++x) {
        const QColor c = image.pixelColor(x, y);
        red = c.red() > 200 && c.green() < 60 && c.blue() < 60;
      }
    EXPECT_TRUE(red) << name;
  }
}

// Nothing is lost: a cancelled dialog writes nothing, and a name typed without its suffix that
// meets an existing file asks first.
TEST_F(GraphExport, CancelAndDeclinedReplaceLeaveEverythingAsItWas) {
  WriteAll(File("old.png"), "an old picture");
  popups.fileAnswers << "";  // cancel
  ui::SaveGraphPng(u(), p().DATAP, "GraphRgbStrip");
  popups.fileAnswers << File("old");
  popups.confirmAnswers << false;
  ui::SaveGraphPng(u(), p().DATAP, "GraphRgbStrip");
  EXPECT_EQ(popups.shown.back().kind, "confirm");
  EXPECT_TRUE(popups.LastText().contains(QDir::toNativeSeparators(File("old.png")))) << qPrintable(popups.LastText());
  EXPECT_EQ(ReadAll(File("old.png")), QByteArray("an old picture"));
  EXPECT_EQ(FilesInDir(), (QStringList{"old.png", "SerialPorts.cfg"}));
}

// A save that fails says which file and why, and leaves what was there (the full disk is a row
// of the full-disk test).
TEST_F(GraphExport, FailedSaveSaysWhichFileAndWhyAndKeepsTheOldFile) {
  struct Case {
    const char* name;
    const char* path;  // in the test's folder
    std::function<bool(const QString& path)> prepare;  // false: the case cannot happen here
    const char* says;
  };
  const Case cases[] = {
      {"no such folder", "missing/graph.png", [](const QString&) { return true; }, "No file was created."},
      {"a folder of that name", "graph.png", [](const QString& path) { return QDir().mkpath(path); }, ""},
      {"a read-only folder", "locked/graph.png",
       [](const QString& path) {
         const QString folder = QFileInfo(path).absolutePath();
         QDir().mkpath(folder);
         WriteAll(path, "an old picture");
         QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
         return ::access(qPrintable(folder), W_OK) != 0;  // the superuser writes anyway
       },
       "The file keeps its previous content."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = File(c.path);
    if (!c.prepare(path)) {
      QFile::setPermissions(QFileInfo(path).absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      continue;
    }
    const QByteArray before = ReadAll(path);
    popups.shown.clear();
    popups.fileAnswers << path;
    ui::SaveGraphPng(u(), p().DATAP, "GraphRgbStrip");
    ASSERT_FALSE(popups.shown.empty());
    EXPECT_EQ(popups.LastTitle(), "ATTENTION!");
    EXPECT_TRUE(popups.LastText().contains(QDir::toNativeSeparators(path))) << qPrintable(popups.LastText());
    EXPECT_TRUE(popups.LastText().contains(c.says)) << qPrintable(popups.LastText());
    EXPECT_EQ(ReadAll(path), before);
    QFile::setPermissions(QFileInfo(path).absolutePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
}

}  // namespace
