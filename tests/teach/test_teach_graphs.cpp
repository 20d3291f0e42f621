// The colour-space graphs on the live-data panel and the three-sides window.
#include <QTest>
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include "gui/parameter_panels.h"
#include "support/app_fixture.h"
#include "gui/teach_graphs.h"
#include "core/model/teach_table.h"
#include "ui/graph_state.h"

using namespace tavolux;
using tavolux::test::AppFixture;

namespace {

using Row = std::array<uint16_t, 5>;

// An ellipse as its bounding box in axis units, with bottom below top because Y grows upwards. The
// colour is 0xRRGGBB without alpha, so it compares directly with RowColors.
struct Circle {
  double left, bottom, right, top;
  uint32_t color;
};

// The tests enter settings through the real controls, call the drawing methods and then read the
// result back from the items and plottables QCustomPlot holds. Nothing is compared as pixels.
class TeachGraphsTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Start(true);
    // Forgets the popups noted so far, so that LastTitle and LastText in a test speak of its own
    // actions.
    popups.shown.clear();
  }
  TeachGraphs& graphs() { return app->teachGraphs(); }
  QCustomPlot* Plot(int panel, const char* name) { return u().Ctrl(panel, name).graph()->plot; }
  // Sets the control without firing its events; the tests call the drawing methods themselves
  // afterwards.
  void SetCalcMode(uint16_t mode) { u().SetCtrlVal(p().PARAP1, "Calcmode", mode); }
  // r and c count from 0, the grid's cells from 1 with the column first: SetRow(12, ...) fills
  // columns 1 to 5 of grid row 13.
  void SetRow(int r, const Row& v) {
    for (int c = 0; c < 5; ++c) u().SetTableCellVal(p().TTP, "GridCtt", c + 1, r + 1, v[c]);
  }
  void AllRows(const Row& v) {
    for (int r = 0; r < kTeachRowCount; ++r) SetRow(r, v);
  }
  // The ellipses of a graph in the order they were drawn.
  std::vector<Circle> Circles(int panel, const char* name) {
    std::vector<Circle> out;
    QCustomPlot* plot = Plot(panel, name);
    for (int i = 0; i < plot->itemCount(); ++i) {
      auto* e = qobject_cast<QCPItemEllipse*>(plot->item(i));
      if (!e) continue;
      const QColor c = e->pen().color();
      // topLeft supplies left and top, bottomRight supplies right and bottom. The mask drops the
      // alpha byte that QRgb carries, which would make every colour comparison fail.
      out.push_back({e->topLeft->coords().x(), e->bottomRight->coords().y(), e->bottomRight->coords().x(),
                     e->topLeft->coords().y(), static_cast<uint32_t>(c.rgb() & 0xFFFFFF)});
    }
    return out;
  }
  // The X range of the first rectangle on the graph. Without one it returns {-1, -1}, which no
  // expected band equals, so a missing band fails the comparison.
  std::pair<double, double> Band() {
    QCustomPlot* plot = Plot(p().DATAP, "GraphIntTeach");
    for (int i = 0; i < plot->itemCount(); ++i)
      if (auto* r = qobject_cast<QCPItemRect*>(plot->item(i)))
        return {r->topLeft->coords().x(), r->bottomRight->coords().x()};
    return {-1, -1};
  }
  int Plots(int panel, const char* name) { return u().GetNumGraphPlots(panel, name); }
};

using Pair = std::pair<double, double>;

}  // namespace

TEST_F(TeachGraphsTest, IntensityBandOfTheSelectedRow) {
  // The band is intensity minus and plus its tolerance, cut to the axis. The two-dimensional modes
  // take cells 4 and 5: 4000 with 200 gives 3800 to 4200, cut to 4096, and 100 with 200 gives
  // -100, cut to 0. The "3" modes take the same pair from cells 3 and 4.
  struct Case {
    uint16_t calc;
    Row row;
    Pair band;
  } const cases[] = {
      {kCalcXyInt, {1, 1, 1, 4000, 200}, {3800, 4096}},
      {kCalcSiM, {1, 1, 1, 100, 200}, {0, 300}},
      {kCalcXyInt3, {1, 1, 4000, 200, 1}, {3800, 4096}},
      {kCalcSiM3, {1, 1, 100, 200, 1}, {0, 300}},
  };
  // EditNo counts from 0 like SetRow, so 12 selects the row that the loop fills.
  u().SetCtrlVal(p().TTP, "EditNo", 12);
  for (const Case& c : cases) {
    SetCalcMode(c.calc);
    SetRow(12, c.row);
    graphs().DrawIntensityBand();
    // The graph is not cleared between the cases, so a count of 1 shows that each call replaces
    // the band before it.
    EXPECT_EQ(Plots(p().DATAP, "GraphIntTeach"), 1) << c.calc;
    EXPECT_EQ(Band(), c.band) << c.calc;
  }
  // Committing No. redraws the band of the new row.
  SetRow(13, {1, 1, 1, 1000, 50});
  SetCalcMode(kCalcXyInt);
  u().SetCtrlVal(p().TTP, "EditNo", 13);
  // Setting EditNo alone is not relied on to redraw; the Commit event is what an operator's entry
  // raises. Row 13 then gives 1000 - 50 to 1000 + 50.
  u().Fire(p().TTP, "EditNo", ui::Event::Commit);
  EXPECT_EQ(Band(), Pair(950, 1050));
}

TEST_F(TeachGraphsTest, CirclesSitOnTheTaughtRowsInTheirRowColours) {
  // Gives the rows not taught below a known circle, so that their positions can be checked too.
  AllRows({1, 1, 1, 1, 1});
  SetRow(0, {1000, 2000, 50, 3000, 100});
  SetRow(30, {3000, 500, 0, 2000, 100});  // tolerance 0: a point
  ctx().RowColors[0] = 0x123456;
  ctx().RowColors[30] = 0xAB00CD;
  SetCalcMode(kCalcXyInt);
  app->params().ReadParameterPanels();
  graphs().DrawTeachGraphs();

  const std::vector<Circle> teach = Circles(p().DATAP, "GraphXYTeach");
  ASSERT_EQ(teach.size(), 31u);  // every row, active or not
  // In this mode the third cell is the radius around (X, Y): 1000 - 50 = 950 and 1000 + 50 = 1050,
  // and likewise 1950 to 2050 for Y.
  EXPECT_EQ(teach[0].left, 950);
  EXPECT_EQ(teach[0].right, 1050);
  EXPECT_EQ(teach[0].bottom, 1950);
  EXPECT_EQ(teach[0].top, 2050);
  EXPECT_EQ(teach[0].color, 0x123456u);
  EXPECT_EQ(teach[30].left, 3000);
  EXPECT_EQ(teach[30].right, 3000);
  EXPECT_EQ(teach[30].color, 0xAB00CDu);
  EXPECT_EQ(teach[7].left, 0);  // [1, 1, 1, ...]: radius 1 around (1, 1)
  EXPECT_EQ(teach[7].top, 2);

  // The edge line of the X/Y plane on the full-range graph, nothing on the three-sides window.
  ASSERT_EQ(Plots(p().DATAP, "GraphXYCursor"), 1);
  // The assertion above guarantees that plottable 0 exists; the cast yields null if it is anything
  // other than a curve.
  auto* edge = qobject_cast<QCPCurve*>(Plot(p().DATAP, "GraphXYCursor")->plottable(0));
  ASSERT_NE(edge, nullptr);
  // Only the number of points and the first one, (0, 4095), are checked.
  EXPECT_EQ(edge->data()->size(), 4096);
  EXPECT_EQ(edge->data()->at(0)->key, 0);
  EXPECT_EQ(edge->data()->at(0)->value, 4095);
  EXPECT_EQ(edge->pen().color().rgb() & 0xFFFFFF, 0xA0A0A0u);
  EXPECT_EQ(Plots(p().P3SIDESVIEW, "Graph3SidesXY"), 0);
  EXPECT_EQ(Plots(p().DATAP, "GraphIntTeach"), 1);  // the band
}

TEST_F(TeachGraphsTest, SphereModesDrawTheThreeSidesAndSiModesNoEdgeLine) {
  AllRows({1, 1, 1, 1, 1});
  // In the sphere layout the cells are X, Y, INT, TOL and a spare, so this row is a sphere of
  // radius 100 around (1000, 2000, 3000).
  SetRow(4, {1000, 2000, 3000, 100, 1});
  ctx().RowColors[4] = 0x00FF00;
  SetCalcMode(kCalcSiM3);
  app->params().ReadParameterPanels();
  graphs().DrawTeachGraphs();
  EXPECT_EQ(Plots(p().DATAP, "GraphXYCursor"), 0);  // s/i: no edge line
  const int view = p().P3SIDESVIEW;
  // Each graph shows the sphere from one side, named by its horizontal and then its vertical axis.
  // The expected corner is the centre minus the radius: on X/INT, 1000 - 100 = 900 and 3000 - 100
  // = 2900.
  struct Side {
    const char* graph;
    double left, bottom;
  } const sides[] = {{"Graph3SidesXY", 900, 1900}, {"Graph3SidesXInt", 900, 2900}, {"Graph3SidesYInt", 1900, 2900}};
  for (const Side& s : sides) {
    const std::vector<Circle> c = Circles(view, s.graph);
    // Must stop the test on failure, because element 4 is read next.
    ASSERT_EQ(c.size(), 31u) << s.graph;
    EXPECT_EQ(c[4].left, s.left) << s.graph;
    EXPECT_EQ(c[4].bottom, s.bottom) << s.graph;
    EXPECT_EQ(c[4].right - c[4].left, 200) << s.graph;
    EXPECT_EQ(c[4].color, 0x00FF00u) << s.graph;
  }
  // The zoomed plane uses TOL as the radius in the sphere modes.
  EXPECT_EQ(Circles(p().DATAP, "GraphXYTeach")[4].left, 900);

  // ReadParameterPanels is not called again, so the edge line has to return from the changed
  // control alone.
  SetCalcMode(kCalcXyInt3);
  graphs().DrawTeachGraphs();
  EXPECT_EQ(Plots(p().DATAP, "GraphXYCursor"), 1);
  EXPECT_EQ(Plots(view, "Graph3SidesXY"), 31);  // redrawn, not added to
}

TEST_F(TeachGraphsTest, SetupForCalcModeSetsAxesLabelsAndEmptiesTheGraphs) {
  // Modes with the same units share their expectations: the X/Y pair ends its axes at 4096, the
  // s/i pair at 10000, 4000 and 1200. Whether the mode has two or three dimensions makes no
  // difference here.
  struct Case {
    uint16_t calc;
    double planeX, planeY, intensity;
    const char *x, *intensityLabel;
    uint32_t xLabelBg, yLabelBg, yValueBg;
  } const cases[] = {
      {kCalcXyInt, 4096, 4096, 4096, "X", "INT", 0xE0E0E0, 0xE0E0E0, 0x00FF00},
      {kCalcSiM, 10000, 4000, 1200, "s", "M", 0x00FF00, 0x80FFFF, 0xFFFF00},
      {kCalcXyInt3, 4096, 4096, 4096, "X", "INT", 0xE0E0E0, 0xE0E0E0, 0x00FF00},
      {kCalcSiM3, 10000, 4000, 1200, "s", "M", 0x00FF00, 0x80FFFF, 0xFFFF00},
  };
  const int data = p().DATAP;
  for (const Case& c : cases) {
    SetCalcMode(c.calc);
    app->params().ReadParameterPanels();
    // Fills the graphs first; otherwise the zero counts at the end of the loop would hold even if
    // the setup cleared nothing.
    graphs().DrawTeachGraphs();
    graphs().SetupGraphsForCalcMode();
    double lo = 0, hi = 0;
    u().GetAxisRange(data, "GraphXYCursor", ui::Axis::X, &lo, &hi);
    EXPECT_EQ(hi, c.planeX) << c.calc;
    u().GetAxisRange(data, "GraphXYCursor", ui::Axis::Y, &lo, &hi);
    EXPECT_EQ(hi, c.planeY) << c.calc;
    // Intensity runs along Y on the strip but along X on the teach graph, so the same limit is
    // looked up on different axes.
    u().GetAxisRange(data, "GraphIntStrip", ui::Axis::Y, &lo, &hi);
    EXPECT_EQ(hi, c.intensity) << c.calc;
    u().GetAxisRange(data, "GraphIntTeach", ui::Axis::X, &lo, &hi);
    EXPECT_EQ(hi, c.intensity) << c.calc;
    EXPECT_EQ(u().GetCtrlAttribute(data, "DispX", ui::Attr::Label).toString(), c.x);
    EXPECT_EQ(u().GetCtrlAttribute(data, "DispINT", ui::Attr::Label).toString(), c.intensityLabel);
    EXPECT_EQ(u().GetCtrlAttribute(data, "DispX", ui::Attr::LabelBgColor).toUInt(), c.xLabelBg) << c.calc;
    EXPECT_EQ(u().GetCtrlAttribute(data, "DispX", ui::Attr::TextBgColor).toUInt(), 0xFF0000u) << c.calc;
    EXPECT_EQ(u().GetCtrlAttribute(data, "DispY", ui::Attr::LabelBgColor).toUInt(), c.yLabelBg) << c.calc;
    EXPECT_EQ(u().GetCtrlAttribute(data, "DispY", ui::Attr::TextBgColor).toUInt(), c.yValueBg) << c.calc;
    EXPECT_EQ(u().GetCtrlAttribute(p().GRAPHP, "DispGpInt", ui::Attr::Label).toString(), c.intensityLabel);
    // The signal list's entry is renamed with the mode, while the value behind an index stays as
    // it was.
    EXPECT_EQ(u().GetLabelFromIndex(p().GRAPHP, "EditSignal", 3), c.x);
    EXPECT_EQ(u().GetValueFromIndex(p().GRAPHP, "EditSignal", 5).toInt(), 5);
    for (const char* g : {"GraphXYCursor", "GraphXYTeach", "GraphIntTeach"}) EXPECT_EQ(Plots(data, g), 0) << g;
    for (const char* g : {"Graph3SidesXY", "Graph3SidesXInt", "Graph3SidesYInt"})
      EXPECT_EQ(Plots(p().P3SIDESVIEW, g), 0) << g;
  }
}

TEST_F(TeachGraphsTest, ApplyFromAllByClickEndsGoAndCirclesBothPlanes) {
  AllRows({1, 1, 1, 1, 1});
  // No CALCMODE is chosen here, so the start-up mode applies. The expected 1500 - 80 = 1420 takes
  // the third cell as the radius, which is the two-dimensional layout.
  SetRow(2, {1500, 1500, 80, 2000, 100});
  ctx().AcquisitionRunning = 1;  // as inside a running GO loop
  // A real click, so the way from the button's widget to its callback is tested as well, which
  // Fire would not cover.
  QTest::mouseClick(u().Ctrl(p().TTP, "ButtonApplyFromAll").body(), Qt::LeftButton);
  EXPECT_EQ(ctx().AcquisitionRunning, 0);
  EXPECT_EQ(ctx().wc.teach.rows[2].v[0], 1500);  // the panels were read first
  EXPECT_EQ(Circles(p().DATAP, "GraphXYTeach").size(), 31u);
  const std::vector<Circle> plane = Circles(p().DATAP, "GraphXYCursor");
  ASSERT_EQ(plane.size(), 31u);
  EXPECT_EQ(plane[2].left, 1420);
  EXPECT_EQ(Plots(p().DATAP, "GraphXYCursor"), 32);  // and the edge line
}

TEST_F(TeachGraphsTest, ThreeSidesWindowClosesAndShowsItsHelp) {
  const int view = p().P3SIDESVIEW;
  u().DisplayPanel(view);
  // Closing only has to hide the panel: the same handle is displayed again below, once before each
  // further way of closing it.
  u().PanelWidget(view)->close();
  EXPECT_FALSE(u().IsPanelVisible(view));
  // Its own CLOSE button and Escape do the same, where no window manager gives it a close box.
  u().DisplayPanel(view);
  QTest::mouseClick(u().Ctrl(view, "Button3SidesClose").body(), Qt::LeftButton);
  EXPECT_FALSE(u().IsPanelVisible(view));
  u().DisplayPanel(view);
  QTest::keyClick(u().PanelWidget(view), Qt::Key_Escape);
  EXPECT_FALSE(u().IsPanelVisible(view));
  u().DisplayPanel(view);
  // A right click on a control asks for its help. Only the opening of the text is compared, since
  // more follows it.
  QTest::mouseClick(u().Ctrl(view, "Graph3SidesYInt").body(), Qt::RightButton);
  EXPECT_EQ(popups.LastTitle(), "INFO!");
  // The help, and how to save the graph after it.
  EXPECT_TRUE(popups.LastText().startsWith(
      "The four graph display a 3 sides view of the color/intensity sphere \n plus the intensity in an extra graph.\n"))
      << qPrintable(popups.LastText());
}
