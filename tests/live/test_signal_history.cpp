// The signal history and its four SOURCE views on the real live-data panel, driven with frames
// put into the context as a frame loop would.
#include <QComboBox>
#include <QElapsedTimer>
#include <algorithm>
#include <numeric>
#include <QTest>
#include <gtest/gtest.h>
#include <qcustomplot.h>

#include "gui/signal_history.h"
#include "gui/parameter_panels.h"
#include "support/app_fixture.h"
#include "core/model/teach_table.h"
#include "ui/graph_state.h"
#include "ui/plot_widget.h"

using namespace tavolux;
using tavolux::test::AppFixture;

namespace {

class SignalHistoryTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Start(true);
    popups.shown.clear();
  }
  SignalHistory& history() { return app->history(); }
  QCustomPlot* Plot(int panel, const char* name) { return u().Ctrl(panel, name).graph()->plot; }
  void Frame(uint16_t r, uint16_t g, uint16_t b, uint16_t x, uint16_t y, uint16_t intensity) {
    MeasurementFrame& f = ctx().frame;
    f.Red = r;
    f.Green = g;
    f.Blue = b;
    f.X = x;
    f.Y = y;
    f.Int = intensity;
    history().UpdateSignalHistory();
    history().PlotSignalGraphs();
  }
  void SetCalcMode(uint16_t mode) { u().SetCtrlVal(p().PARAP1, "Calcmode", mode); }
  void SelectSource(int value) {
    u().SetCtrlVal(p().DATAP, "SelectSource", value);
    u().Fire(p().DATAP, "SelectSource", ui::Event::Commit);
  }
  void SetRow(int r, std::array<uint16_t, 5> v) {
    for (int c = 0; c < 5; ++c) u().SetTableCellVal(p().TTP, "GridCtt", c + 1, r + 1, v[c]);
  }
  void AllRows(std::array<uint16_t, 5> v) {
    for (int r = 0; r < kTeachRowCount; ++r) SetRow(r, v);
  }
  std::pair<double, double> Range(int panel, const char* graph, ui::Axis axis) {
    double lo = 0, hi = 0;
    u().GetAxisRange(panel, graph, axis, &lo, &hi);
    return {lo, hi};
  }
  std::pair<double, double> Cursor(int panel, const char* graph) {
    double x = 0, y = 0;
    u().GetGraphCursor(panel, graph, 1, &x, &y);
    return {x, y};
  }
  bool Visible(const char* name) { return u().GetCtrlAttribute(p().DATAP, name, ui::Attr::Visible).toBool(); }
};

using Pair = std::pair<double, double>;

}  // namespace

TEST_F(SignalHistoryTest, BandLimitsComeFromTheSelectedGridRowInEachMode) {
  struct Case {
    uint16_t calc;
    std::array<uint16_t, 5> row;
    double upper, lower;
  } const cases[] = {
      {kCalcXyInt, {500, 600, 30, 4000, 200}, 4095, 3800},  // INT col 4, ITO col 5
      {kCalcSiM, {500, 600, 30, 100, 200}, 300, 0},
      {kCalcXyInt3, {500, 600, 4000, 200, 9}, 4095, 3800},  // INT col 3, TOL col 4
      {kCalcSiM3, {500, 600, 100, 200, 9}, 300, 0},
      {kCalcXyInt, {500, 600, 30, 2000, 0}, 2000, 2000},
  };
  u().SetCtrlVal(p().TTP, "EditNo", 6);
  for (const Case& c : cases) {
    SetCalcMode(c.calc);
    SetRow(6, c.row);
    Frame(1, 2, 3, 4, 5, 1234);
    const HistoryBuffer& h = history().IntensityHistory();
    EXPECT_EQ(h[297], 1234) << c.calc;
    EXPECT_EQ(h[298], c.upper) << c.calc;
    EXPECT_EQ(h[299], c.lower) << c.calc;
    EXPECT_EQ(ctx().wc.params[kCalcmode], c.calc);  // re-read every frame
  }
}

TEST_F(SignalHistoryTest, EveryFrameShiftsBothHistoriesByOneSample) {
  for (int k = 1; k <= 105; ++k) Frame(k, 2 * k, 3 * k, 0, 0, 4 * k);
  const HistoryBuffer& rgb = history().RgbHistory();
  EXPECT_EQ(rgb[0], 6);
  EXPECT_EQ(rgb[297], 105);
  EXPECT_EQ(rgb[298], 210);
  EXPECT_EQ(rgb[299], 315);
  EXPECT_EQ(history().IntensityHistory()[0], 24);
  EXPECT_EQ(history().IntensityHistory()[297], 420);
}

TEST_F(SignalHistoryTest, SourceSelectionShowsItsDisplaysAndGraphs) {
  struct Case {
    int source;
    bool rgbDisp, xyDisp, rgbStrip, xyCursor, intStrip, teach;
  } const cases[] = {
      {0, true, false, true, false, false, false},
      {1, false, true, false, true, false, false},
      {2, false, true, false, false, true, false},
      {3, false, true, false, false, false, true},
  };
  for (const Case& c : cases) {
    SelectSource(c.source);
    EXPECT_EQ(history().SourceSelection(), c.source);
    for (const char* n : {"DispRED", "DispGREEN", "DispBLUE"}) EXPECT_EQ(Visible(n), c.rgbDisp) << n << c.source;
    for (const char* n : {"DispX", "DispY", "DispINT"}) EXPECT_EQ(Visible(n), c.xyDisp) << n << c.source;
    EXPECT_EQ(Visible("GraphRgbStrip"), c.rgbStrip) << c.source;
    EXPECT_EQ(Visible("GraphXYCursor"), c.xyCursor) << c.source;
    EXPECT_EQ(Visible("GraphIntStrip"), c.intStrip) << c.source;
    EXPECT_EQ(Visible("GraphXYTeach"), c.teach) << c.source;
    EXPECT_EQ(Visible("GraphIntTeach"), c.teach) << c.source;
  }
}

TEST_F(SignalHistoryTest, SourceRingByKeyboardAndTheThreeSidesWindow) {
  auto* ring = u().Ctrl(p().DATAP, "SelectSource").combo();
  u().HidePanel(p().P3SIDESVIEW);
  SetCalcMode(kCalcXyInt);
  u().SetCtrlVal(p().DATAP, "SelectSource", 2);
  QTest::keyClick(ring, Qt::Key_Down);  // the operator steps to selection 3 in a circle mode
  EXPECT_EQ(history().SourceSelection(), 3);
  EXPECT_TRUE(Visible("GraphXYTeach"));
  EXPECT_FALSE(u().IsPanelVisible(p().P3SIDESVIEW));

  SetCalcMode(kCalcSiM3);  // a sphere mode opens the three-sides window with selection 3
  QTest::keyClick(ring, Qt::Key_Up);
  EXPECT_EQ(history().SourceSelection(), 2);
  EXPECT_FALSE(u().IsPanelVisible(p().P3SIDESVIEW));
  QTest::keyClick(ring, Qt::Key_Down);
  EXPECT_TRUE(u().IsPanelVisible(p().P3SIDESVIEW));
}

TEST_F(SignalHistoryTest, StripChartsShowTheWholeHistory) {
  SelectSource(0);
  for (int k = 1; k <= 3; ++k) Frame(1000 + k, 2000 + k, 3000 + k, 0, 0, 0);
  QCustomPlot* plot = Plot(p().DATAP, "GraphRgbStrip");
  EXPECT_EQ(u().GetStripChartPoints(p().DATAP, "GraphRgbStrip"), 101);
  ASSERT_EQ(plot->graph(0)->data()->size(), 101);
  // The newest sample at the right end of each trace, the one before it next to it.
  EXPECT_EQ((plot->graph(0)->data()->constEnd() - 1)->value, 1003);
  EXPECT_EQ((plot->graph(1)->data()->constEnd() - 1)->value, 2003);
  EXPECT_EQ((plot->graph(2)->data()->constEnd() - 2)->value, 3002);
  EXPECT_EQ(plot->graph(0)->data()->at(0)->value, 1002);  // the previous plot's newest sample

  SelectSource(2);
  u().SetCtrlVal(p().TTP, "EditNo", 0);
  SetCalcMode(kCalcXyInt);
  SetRow(0, {1, 1, 1, 3000, 100});
  Frame(0, 0, 0, 0, 0, 2950);
  QCustomPlot* ints = Plot(p().DATAP, "GraphIntStrip");
  EXPECT_EQ((ints->graph(0)->data()->constEnd() - 1)->value, 2950);
  EXPECT_EQ((ints->graph(1)->data()->constEnd() - 1)->value, 3100);
  EXPECT_EQ((ints->graph(2)->data()->constEnd() - 1)->value, 2900);
}

TEST_F(SignalHistoryTest, XYSourceOnlyMovesTheCursor) {
  SelectSource(1);
  const Pair xr = Range(p().DATAP, "GraphXYCursor", ui::Axis::X);
  Frame(0, 0, 0, 1200, 900, 0);
  EXPECT_EQ(Cursor(p().DATAP, "GraphXYCursor"), Pair(1200, 900));
  EXPECT_EQ(Range(p().DATAP, "GraphXYCursor", ui::Axis::X), xr);
}

TEST_F(SignalHistoryTest, TeachGraphScaling) {
  SelectSource(3);
  SetCalcMode(kCalcXyInt);
  // No usable row: the full square, live point in the middle of it.
  AllRows({1, 1, 1, 1, 1});
  SetRow(3, {10, 10, 500, 1, 1});
  app->params().ReadParameterPanels();
  Frame(0, 0, 0, 2000, 3000, 777);
  EXPECT_EQ(Range(p().DATAP, "GraphXYTeach", ui::Axis::X), Pair(-25, 10025));
  EXPECT_EQ(Range(p().DATAP, "GraphXYTeach", ui::Axis::Y), Pair(-25, 10025));
  EXPECT_EQ(Cursor(p().DATAP, "GraphXYTeach"), Pair(2000, 3000));
  EXPECT_EQ(Cursor(p().DATAP, "GraphIntTeach"), Pair(777, 50));

  // One taught colour, the live X above it: the x range reaches out to the live value.
  SetRow(5, {1000, 1000, 100, 2000, 100});
  app->params().ReadParameterPanels();
  Frame(0, 0, 0, 2000, 1000, 0);
  EXPECT_EQ(Range(p().DATAP, "GraphXYTeach", ui::Axis::X), Pair(875, 2025));
  EXPECT_EQ(Range(p().DATAP, "GraphXYTeach", ui::Axis::Y), Pair(425, 1575));

  // Sphere modes take TOL from Value4.
  SetCalcMode(kCalcXyInt3);
  SetRow(5, {1000, 1000, 2000, 300, 1});
  app->params().ReadParameterPanels();
  Frame(0, 0, 0, 1000, 1000, 2000);
  EXPECT_EQ(Range(p().DATAP, "GraphXYTeach", ui::Axis::X), Pair(675, 1325));
}

TEST_F(SignalHistoryTest, ThreeSidesViewFollowsHiddenInSphereModesAndRestsInCircleModes) {
  SelectSource(0);
  AllRows({1, 1, 1, 1, 1});
  SetRow(2, {1000, 1500, 2000, 100, 1});
  const int view = p().P3SIDESVIEW;
  const char* sides[] = {"Graph3SidesXY", "Graph3SidesXInt", "Graph3SidesYInt", "Graph3SidesStrip"};

  // Circle modes: never touched.
  SetCalcMode(kCalcXyInt);
  u().HidePanel(view);
  app->params().ReadParameterPanels();
  std::vector<Pair> before;
  for (const char* g : sides) before.push_back(Range(view, g, ui::Axis::Y));
  Frame(100, 200, 300, 1000, 1500, 2000);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(Range(view, sides[i], ui::Axis::Y), before[i]) << sides[i];
  EXPECT_EQ(Plot(view, "Graph3SidesStrip")->graph(0)->data()->size(), 0);
  EXPECT_EQ(Cursor(view, "Graph3SidesXY"), Pair(0, 0));

  // Sphere modes: rescaled on every frame although hidden and another source is shown.
  SetCalcMode(kCalcXyInt3);
  u().HidePanel(view);
  app->params().ReadParameterPanels();
  Frame(0, 0, 0, 1000, 1500, 2000);
  EXPECT_FALSE(u().IsPanelVisible(view));
  // X 900..1100, Y 1400..1600, INT 1900..2100: every span 200.
  EXPECT_EQ(Range(view, "Graph3SidesXY", ui::Axis::X), Pair(875, 1125));
  EXPECT_EQ(Range(view, "Graph3SidesXY", ui::Axis::Y), Pair(1375, 1625));
  EXPECT_EQ(Range(view, "Graph3SidesXInt", ui::Axis::Y), Pair(1875, 2125));
  EXPECT_EQ(Range(view, "Graph3SidesYInt", ui::Axis::X), Pair(1375, 1625));
  EXPECT_EQ(Cursor(view, "Graph3SidesXInt"), Pair(1000, 2000));
  EXPECT_EQ(Cursor(view, "Graph3SidesYInt"), Pair(1500, 2000));
  // The history holds the earlier frame (blue 300) and zeros.
  EXPECT_EQ(Range(view, "Graph3SidesStrip", ui::Axis::Y), Pair(0, 315));
  EXPECT_EQ(Plot(view, "Graph3SidesStrip")->graph(0)->data()->size(), 100);  // one history so far

  Frame(0, 0, 0, 3000, 1500, 2000);  // the live X leaves the taught range
  EXPECT_EQ(Range(view, "Graph3SidesXY", ui::Axis::X), Pair(900 + 1050 - 1075, 900 + 1050 + 1075));
}

TEST_F(SignalHistoryTest, ZeroHistoryGivesTheThreeSidesStripItsBottomRange) {
  SetCalcMode(kCalcSiM3);
  Frame(0, 0, 0, 0, 0, 0);
  EXPECT_EQ(Range(p().P3SIDESVIEW, "Graph3SidesStrip", ui::Axis::Y), Pair(0, 15));
}

TEST_F(SignalHistoryTest, StripChartDealsValuesToItsTracesAndKeepsTheLastScreen) {
  const int data = p().DATAP;
  QCustomPlot* plot = Plot(data, "GraphRgbStrip");
  auto trace = [&](int t) {
    std::vector<double> v;
    for (auto it = plot->graph(t)->data()->constBegin(); it != plot->graph(t)->data()->constEnd(); ++it)
      v.push_back(it->value);
    return v;
  };
  u().SetStripChartPoints(data, "GraphRgbStrip", 5);
  const double seven[] = {1, 2, 3, 4, 5, 6, 7};  // the last sample lacks green and blue
  u().PlotStripChart(data, "GraphRgbStrip", seven, 7);
  EXPECT_EQ(trace(0), (std::vector<double>{1, 4, 7}));
  EXPECT_EQ(trace(1), (std::vector<double>{2, 5, 5}));
  std::vector<double> many(3 * 8);
  for (size_t i = 0; i < many.size(); ++i) many[i] = 100 + static_cast<double>(i);
  u().PlotStripChart(data, "GraphRgbStrip", many.data(), static_cast<int>(many.size()));
  EXPECT_EQ(trace(0), (std::vector<double>{109, 112, 115, 118, 121}));  // samples 4..8 of 8
  EXPECT_EQ(trace(2), (std::vector<double>{111, 114, 117, 120, 123}));
}

TEST_F(SignalHistoryTest, HiddenGraphsAreDrawnWhenShown) {
  SetCalcMode(kCalcXyInt3);
  u().HidePanel(p().P3SIDESVIEW);
  Frame(10, 20, 30, 1000, 1000, 1000);
  auto* plot = dynamic_cast<ui::PlotWidget*>(Plot(p().P3SIDESVIEW, "Graph3SidesXY"));
  ASSERT_NE(plot, nullptr);
  QCoreApplication::processEvents();
  EXPECT_TRUE(plot->isReplotPending());  // no drawing for a window nobody sees
  u().DisplayPanel(p().P3SIDESVIEW);
  plot->grab();
  EXPECT_FALSE(plot->isReplotPending());
}

// Plots that are costly to draw share the pacing ticks: no tick draws them all, each is drawn
// once within a few ticks, and a flush draws whatever is still waiting.
TEST(ReplotPacer, CostlyPlotsShareTheTicksAndEachIsDrawnOnce) {
  QWidget window;
  window.resize(900, 700);
  constexpr int kPlots = 6;
  std::vector<ui::PlotWidget*> plots;
  std::vector<int> replots(kPlots, 0);
  QVector<double> x(20000), y(20000);
  for (int i = 0; i < x.size(); ++i) x[i] = i, y[i] = (i * 7919) % 4096;
  for (int i = 0; i < kPlots; ++i) {
    auto* plot = new ui::PlotWidget(&window);
    plot->setGeometry((i % 3) * 300, (i / 3) * 350, 300, 350);
    plot->addGraph()->setData(x, y, true);  // a dense graph: well over the tick's share to draw
    plot->rescaleAxes();
    QObject::connect(plot, &QCustomPlot::afterReplot, [&replots, i] { ++replots[static_cast<size_t>(i)]; });
    plots.push_back(plot);
  }
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ui::FlushPendingReplots();
  std::fill(replots.begin(), replots.end(), 0);

  // A plot deleted while it waits, and one hidden while it waits, cost the tick nothing.
  auto* goner = new ui::PlotWidget(&window);
  goner->requestReplot();
  delete goner;
  auto* hidden = new ui::PlotWidget(&window);
  hidden->show();
  hidden->requestReplot();
  hidden->hide();

  auto drawn = [&] { return static_cast<int>(std::count(replots.begin(), replots.end(), 1)); };
  auto total = [&] { return std::accumulate(replots.begin(), replots.end(), 0); };
  for (ui::PlotWidget* p : plots) p->requestReplot();
  // Look after each event of the loop: the next tick is a whole interval away.
  QElapsedTimer waited;
  waited.start();
  while (total() == 0 && waited.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  EXPECT_LT(total(), kPlots) << "one tick drew every plot";
  QTRY_COMPARE_WITH_TIMEOUT(drawn(), kPlots, 3000);
  QTest::qWait(3 * ui::kReplotIntervalMs);
  EXPECT_EQ(total(), kPlots) << "a plot was drawn twice for one change";
  EXPECT_TRUE(hidden->isReplotPending());  // drawn when it is shown again

  // A flush before a screenshot or a measurement draws everything at once.
  std::fill(replots.begin(), replots.end(), 0);
  for (ui::PlotWidget* p : plots) p->requestReplot();
  ui::FlushPendingReplots();
  EXPECT_EQ(drawn(), kPlots);
  for (ui::PlotWidget* p : plots) EXPECT_FALSE(p->isReplotPending());
}
