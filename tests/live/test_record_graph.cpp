// The signal-graph panel: a line per signal growing by one segment per recorded frame, the
// SIGNAL choice and the labels that follow CALCMODE.
#include <QTest>

#include "gui/record_graph.h"
#include "support/app_fixture.h"
#include "gui/teach_graphs.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

class RecordGraphPanel : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Start(false);
  }
  RecordGraph& graph() { return app->recordGraph(); }
  void Record(uint16_t red, uint16_t temp) {
    ctx().frame.Red = red;
    ctx().frame.Temperature = temp;
    graph().AppendRecordGraph();
  }
  // The points of a graph's line: consecutive points are the segments drawn.
  QVector<QPointF> Points(const char* name) {
    const int g = p().GRAPHP;
    if (u().GetNumGraphPlots(g, name) != 1) return {};
    for (int h = 1; h < 1000; ++h) {
      const QVector<QPointF> pts = u().GetPlotPoints(g, name, h);
      if (!pts.isEmpty()) return pts;
    }
    return {};
  }
};

// Three frames a, b, c after a clear: (0,a)-(0,a), (0,a)-(1,b), (1,b)-(2,c); a clear starts over.
TEST_F(RecordGraphPanel, GrowsOneSegmentPerFrameFromAClear) {
  Record(7, 7);  // before the clear
  graph().ClearRecordGraph();
  EXPECT_EQ(u().GetNumGraphPlots(p().GRAPHP, "GraphGpRed"), 0);
  Record(10, 30);
  EXPECT_EQ(Points("GraphGpRed"), (QVector<QPointF>{{0, 10}, {0, 10}}));
  Record(20, 31);
  Record(15, 32);
  EXPECT_EQ(Points("GraphGpRed"), (QVector<QPointF>{{0, 10}, {0, 10}, {1, 20}, {2, 15}}));
  EXPECT_EQ(Points("GraphGpTemp"), (QVector<QPointF>{{0, 30}, {0, 30}, {1, 31}, {2, 32}}));
  EXPECT_EQ(u().GetCtrlInt(p().GRAPHP, "DispGpRed"), 15);
  EXPECT_EQ(u().GetCtrlInt(p().GRAPHP, "DispGpTemp"), 32);
  EXPECT_EQ(graph().RecordGraphIndex(), 3);
  graph().ClearRecordGraph();
  Record(5, 5);
  EXPECT_EQ(Points("GraphGpRed"), (QVector<QPointF>{{0, 5}, {0, 5}}));
}

// SIGNAL shows one graph with its whole history; the X/Y/INT labels follow CALCMODE.
TEST_F(RecordGraphPanel, SignalChoosesTheGraphAndLabelsFollowCalcmode) {
  graph().ClearRecordGraph();
  ctx().frame.X = 1234;
  Record(1, 1);
  Record(2, 2);
  u().DisplayPanel(p().MAINP);
  QTest::mouseClick(u().Ctrl(p().DATAP, "ButtonShowGraph").body(), Qt::LeftButton);
  ASSERT_TRUE(u().PanelWidget(p().GRAPHP)->isVisible());
  const int g = p().GRAPHP;
  u().SetCtrlVal(g, "EditSignal", 3);
  u().Fire(g, "EditSignal", ui::Event::Commit);
  const char* const names[] = {"GraphGpRed", "GraphGpGreen", "GraphGpBlue", "GraphGpX", "GraphGpY", "GraphGpInt", "GraphGpTemp"};
  for (int s = 0; s < 7; ++s) EXPECT_EQ(u().Ctrl(g, names[s]).body()->isVisible(), s == 3) << names[s];
  EXPECT_EQ(Points("GraphGpX").size(), 3);

  for (int calcmode : {1, 3, 2, 0}) {
    u().SetCtrlVal(p().PARAP1, "Calcmode", calcmode);
    app->teachGraphs().SetupGraphsForCalcMode();
    const bool sim = calcmode % 2 == 1;
    EXPECT_EQ(u().GetCtrlAttribute(g, "DispGpX", ui::Attr::Label).toString(), sim ? "s" : "X");
    EXPECT_EQ(u().GetCtrlAttribute(g, "DispGpInt", ui::Attr::Label).toString(), sim ? "M" : "INT");
    EXPECT_EQ(u().GetLabelFromIndex(g, "EditSignal", 4), sim ? "i" : "Y");
    EXPECT_EQ(u().GetValueFromIndex(g, "EditSignal", 4).toInt(), 4);
  }

  QTest::mouseClick(u().Ctrl(g, "ButtonGpClose").body(), Qt::LeftButton);
  EXPECT_FALSE(u().PanelWidget(g)->isVisible());
  EXPECT_TRUE(u().PanelWidget(p().DATAP)->isVisible());
}

}  // namespace
