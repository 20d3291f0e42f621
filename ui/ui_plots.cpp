// Graph plots: curves, points, arcs, rectangles and text, axes, the point cloud and redraws.
#include "ui/ui.h"

#include <algorithm>
#include <qcustomplot.h>

#include "ui/control.h"
#include "ui/graph_state.h"
#include "ui/plot_widget.h"
#include "ui/point_cloud.h"
#include "ui/ui_internal.h"

namespace ui {

namespace {
// Draws on graph controls and hands out plot handles. The plotting methods create a curve or an
// item on g.plot and file it in g.plots under the next handle; curves and cloud points may then
// move the automatic axes, and RequestReplot comes last. AppendPlotXY lengthens an existing curve,
// cutting old points, and compacts its storage after the number of cuts given here. The point
// cloud is kept apart from g.plots: it has no handle and is not counted as a plot.
constexpr int kCompactAfterTrimmed = 4096;

QCPScatterStyle ScatterFor(PlotStyle style, const QColor& color) {
  switch (style) {
    case PlotStyle::Dots: return QCPScatterStyle(QCPScatterStyle::ssDot, color, 2);
    case PlotStyle::Circles: return QCPScatterStyle(QCPScatterStyle::ssCircle, color, 7);
    case PlotStyle::Squares: return QCPScatterStyle(QCPScatterStyle::ssSquare, color, 6);
    case PlotStyle::Cross: return QCPScatterStyle(QCPScatterStyle::ssCross, color, 9);
    case PlotStyle::Scatter: return QCPScatterStyle(QCPScatterStyle::ssDisc, color, 5);
    case PlotStyle::Line:
    case PlotStyle::FatLine: break;
  }
  return QCPScatterStyle();
}
}  // namespace

// Axes in automatic mode follow the data after every change of the plots.
void FollowData(GraphState& g) {
  if (!g.autoX && !g.autoY) return;
  for (int axis = 0; axis < 2; ++axis) {
    if ((axis == 0 && !g.autoX) || (axis == 1 && !g.autoY)) continue;
    bool found = false;
    QCPRange total;
    for (int i = 0; i < g.plot->plottableCount(); ++i) {
      bool ok = false;
      const QCPRange r = axis == 0 ? g.plot->plottable(i)->getKeyRange(ok)
                                   : g.plot->plottable(i)->getValueRange(ok);
      // A plottable without data reports no range and must not take part.
      if (!ok) continue;
      // The first range is taken as it is, since joining it with the empty total would pull 0 into
      // the axis. After that ranges are joined: 2 to 5 and 4 to 9 give 2 to 9.
      total = found ? QCPRange(std::min(total.lower, r.lower), std::max(total.upper, r.upper)) : r;
      found = true;
    }
    QCPRange cx, cy;
    if (g.cloud && g.cloud->Bounds(&cx, &cy)) {
      const QCPRange& c = axis == 0 ? cx : cy;
      total = found ? QCPRange(std::min(total.lower, c.lower), std::max(total.upper, c.upper)) : c;
      found = true;
    }
    // With nothing to show, the axis keeps its present range.
    if (!found) continue;
    // A single point has no width: x = 5 becomes 5 to 6, so the axis has an extent.
    if (total.upper <= total.lower) total.upper = total.lower + 1;
    QCPAxis* a = axis == 0 ? g.plot->xAxis : g.plot->yAxis;
    if (g.cloud && g.cloud->Count() > 0) {
      // A new range redraws every dot; give the data room to wander so that happens seldom.
      const QCPRange now = a->range();
      const bool fits = now.lower <= total.lower && now.upper >= total.upper;
      // Keeps the axis while the data fits and fills at least half of it. Data from 0 to 100 gets
      // a margin of 10, so -10 to 110; growth to 105 changes nothing, growth to 112 sets -11.2 to
      // 123.2. If the data shrinks to a width of 50, the axis width of 120 exceeds 100 and is set
      // anew.
      if (fits && now.size() <= 2 * total.size()) continue;
      const double margin = std::max(1.0, 0.1 * total.size());
      total = QCPRange(total.lower - margin, total.upper + margin);
    }
    a->setRange(total);
  }
}

GraphState& GraphOf(Control& c) {
  // A graph call on another kind of control ends the program, so callers may use the reference
  // unchecked.
  if (!c.graph()) qFatal("control %s is not a graph", qPrintable(c.name()));
  return *c.graph();
}

int Ui::PlotXY(int panel, const QString& name, const double* xs, const double* ys, int n,
               PlotStyle style, uint32_t rgb) {
  GraphState& g = GraphOf(need(panel, name));
  // Curves keep the order of the points, so X/Y lines may turn back on themselves.
  auto* curve = new QCPCurve(g.plot->xAxis, g.plot->yAxis);
  QVector<double> t(n), x(n), y(n);
  for (int i = 0; i < n; ++i) {
    t[i] = i;
    x[i] = xs[i];
    y[i] = ys[i];
  }
  // The last argument says the data is already sorted by t, which holds because t is the point's
  // index.
  curve->setData(t, x, y, true);
  const QColor color = Rgb(rgb);
  if (style == PlotStyle::Line || style == PlotStyle::FatLine) {
    curve->setPen(QPen(color, style == PlotStyle::FatLine ? 3 : 1));
    // An antialiased fat line costs about 10 ms per 4096 points at every redraw; aliased, 1 ms.
    if (style == PlotStyle::FatLine) curve->setAntialiased(false);
  } else {
    curve->setLineStyle(QCPCurve::lsNone);
    curve->setScatterStyle(ScatterFor(style, color));
  }
  // Handles only count up and are not given out again after a delete. A curve with n = 0 gets one
  // too and can be filled by AppendPlotXY.
  const int h = g.nextHandle++;
  g.plots.insert(h, {curve, nullptr});
  FollowData(g);
  RequestReplot(g.plot);
  return h;
}

int Ui::PlotPoint(int panel, const QString& name, double x, double y, PlotStyle style,
                  uint32_t rgb) {
  // One point has no line to draw, so the line styles become a disc.
  const PlotStyle s = style == PlotStyle::Line || style == PlotStyle::FatLine ? PlotStyle::Scatter : style;
  return PlotXY(panel, name, &x, &y, 1, s, rgb);
}

int Ui::PlotArc(int panel, const QString& name, double x1, double y1, double x2, double y2,
                uint32_t rgb, uint32_t fillRgb, int penWidth) {
  GraphState& g = GraphOf(need(panel, name));
  auto* e = new QCPItemEllipse(g.plot);
  // The corners may come in any order, and y grows upwards: (5, 1) and (2, 8) give top left (2, 8)
  // and bottom right (5, 1).
  e->topLeft->setCoords(std::min(x1, x2), std::max(y1, y2));
  e->bottomRight->setCoords(std::max(x1, x2), std::min(y1, y2));
  e->setPen(QPen(Rgb(rgb), penWidth));
  // 0xFFFFFFFF stands for no fill and leaves the item without a brush.
  if (fillRgb != 0xFFFFFFFFu) e->setBrush(QBrush(Rgb(fillRgb)));
  const int h = g.nextHandle++;
  g.plots.insert(h, {nullptr, e});
  // Items are not plottables, so FollowData does not see them: a shape outside the range does not
  // widen the axes. The same goes for rectangles and text.
  RequestReplot(g.plot);
  return h;
}

int Ui::PlotRectangle(int panel, const QString& name, double x1, double y1, double x2, double y2,
                      uint32_t rgb, uint32_t fillRgb) {
  GraphState& g = GraphOf(need(panel, name));
  auto* r = new QCPItemRect(g.plot);
  r->topLeft->setCoords(std::min(x1, x2), std::max(y1, y2));
  r->bottomRight->setCoords(std::max(x1, x2), std::min(y1, y2));
  r->setPen(QPen(Rgb(rgb), 1));
  if (fillRgb != 0xFFFFFFFFu) r->setBrush(QBrush(Rgb(fillRgb)));
  const int h = g.nextHandle++;
  g.plots.insert(h, {nullptr, r});
  RequestReplot(g.plot);
  return h;
}

int Ui::PlotText(int panel, const QString& name, double x, double y, const QString& text,
                 uint32_t rgb) {
  GraphState& g = GraphOf(need(panel, name));
  auto* t = new QCPItemText(g.plot);
  // The text is centred on this point, given in plot coordinates.
  t->position->setCoords(x, y);
  t->setText(text);
  t->setColor(Rgb(rgb));
  const int h = g.nextHandle++;
  g.plots.insert(h, {nullptr, t});
  RequestReplot(g.plot);
  return h;
}

void Ui::AppendPlotXY(int panel, const QString& name, int plot, const double* xs, const double* ys,
                      int n, int maxPoints) {
  GraphState& g = GraphOf(need(panel, name));
  auto entry = g.plots.find(plot);
  // Handles of arcs, rectangles and text have no plottable, so the cast gives null and the call
  // does nothing.
  auto* curve = entry == g.plots.end() ? nullptr : qobject_cast<QCPCurve*>(entry->plottable);
  if (!curve || n <= 0) return;
  QSharedPointer<QCPCurveDataContainer> data = curve->data();
  // Continues after the last t, so the new points sort behind the old ones even when earlier
  // points were cut.
  double t = data->isEmpty() ? 0.0 : (data->constEnd() - 1)->t + 1.0;
  for (int i = 0; i < n; ++i, t += 1.0) data->add(QCPCurveData(t, xs[i], ys[i]));
  if (maxPoints > 0 && data->size() > maxPoints) {
    // Counted before the cut, while the size still includes the surplus. With t from 0 to 1049 and
    // maxPoints 1000, trimmed grows by 50 and everything before t = 50 goes. At 50 per call, the
    // 82nd call reaches 4096 and compacts.
    entry->trimmed += data->size() - maxPoints;
    data->removeBefore((data->constEnd() - maxPoints)->t);
    // The container keeps cut points allocated until they reach half again the points kept, so a
    // long recording would grow by megabytes; compacting every few thousand cuts keeps it flat at
    // a cost of a few copies per point.
    if (entry->trimmed >= kCompactAfterTrimmed) {
      data->squeeze(true, false);
      entry->trimmed = 0;
    }
  }
  // Axes that follow the data widen by the new points alone: a full rescan of a long trace on
  // every frame would cost more than the frame.
  for (int axis = 0; axis < 2; ++axis) {
    if ((axis == 0 && !g.autoX) || (axis == 1 && !g.autoY)) continue;
    QCPAxis* a = axis == 0 ? g.plot->xAxis : g.plot->yAxis;
    // Starting from the present range means it can only widen: 0 to 10 with new values -1 and 12
    // becomes -1 to 12. Points cut above do not narrow it.
    QCPRange r = a->range();
    for (int i = 0; i < n; ++i) {
      const double v = axis == 0 ? xs[i] : ys[i];
      r.lower = std::min(r.lower, v);
      r.upper = std::max(r.upper, v);
    }
    a->setRange(r);
  }
  RequestReplot(g.plot);
}

QVector<QPointF> Ui::GetPlotPoints(int panel, const QString& name, int plot) const {
  GraphState& g = GraphOf(need(panel, name));
  QVector<QPointF> points;
  // Items and unknown handles give an empty list; the points of a curve come in the order of t.
  if (auto* curve = qobject_cast<QCPCurve*>(g.plots.value(plot).plottable)) {
    for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it)
      points.append(QPointF(it->key, it->value));
  }
  return points;
}

void Ui::DeleteGraphPlot(int panel, const QString& name, int plot) {
  GraphState& g = GraphOf(need(panel, name));
  auto remove = [&g](const GraphState::Entry& e) {
    // The plot deletes the object here, so its entry must leave g.plots too, or a later call would
    // use a dead pointer.
    if (e.plottable) g.plot->removePlottable(e.plottable);
    if (e.item) g.plot->removeItem(e.item);
  };
  // Any negative handle removes all plots and empties the cloud, but keeps the cloud object for
  // further points.
  if (plot < 0) {
    for (const auto& e : g.plots) remove(e);
    g.plots.clear();
    if (g.cloud) g.cloud->Clear();
  } else if (g.plots.contains(plot)) {
    remove(g.plots.take(plot));
  }
  // The axes are not fitted again here; they keep their range until a later call changes it.
  RequestReplot(g.plot);
}

int Ui::GetNumGraphPlots(int panel, const QString& name) const {
  return static_cast<int>(GraphOf(need(panel, name)).plots.size());
}

void Ui::SetAxisScalingMode(int panel, const QString& name, Axis axis, bool autoscale, double min,
                            double max) {
  GraphState& g = GraphOf(need(panel, name));
  QCPAxis* a = axis == Axis::X ? g.plot->xAxis : g.plot->yAxis;
  bool& follows = axis == Axis::X ? g.autoX : g.autoY;
  // The teach graphs set their ranges on every frame; most of the time nothing changes.
  if (!autoscale && !follows && a->range() == QCPRange(min, max)) return;
  // A reference into g, so this sets the graph's own flag. It must come before FollowData, which
  // reads it; min and max are ignored when autoscale is on.
  follows = autoscale;
  if (autoscale)
    FollowData(g);
  else
    a->setRange(min, max);
  RequestReplot(g.plot);
}

void Ui::GetAxisRange(int panel, const QString& name, Axis axis, double* min, double* max) const {
  GraphState& g = GraphOf(need(panel, name));
  const QCPRange r = (axis == Axis::X ? g.plot->xAxis : g.plot->yAxis)->range();
  *min = r.lower;
  *max = r.upper;
}

void Ui::SetAxisLabel(int panel, const QString& name, Axis axis, const QString& label) {
  GraphState& g = GraphOf(need(panel, name));
  (axis == Axis::X ? g.plot->xAxis : g.plot->yAxis)->setLabel(label);
  RequestReplot(g.plot);
}

void Ui::ConfigurePointCloud(int panel, const QString& name, int capacity, uint32_t rgb) {
  GraphState& g = GraphOf(need(panel, name));
  // Made on first use, here or in PlotCloudPoint, so a second call only changes the capacity and
  // colour of the same cloud.
  if (!g.cloud) g.cloud = new PointCloud(g.plot);
  g.cloud->Reserve(capacity);
  g.cloud->SetColor(Rgb(rgb));
  RequestReplot(g.plot);
}

void Ui::PlotCloudPoint(int panel, const QString& name, double x, double y) {
  GraphState& g = GraphOf(need(panel, name));
  if (!g.cloud) g.cloud = new PointCloud(g.plot);
  g.cloud->Append(x, y);
  FollowData(g);
  RequestReplot(g.plot);
}

int Ui::GetNumCloudPoints(int panel, const QString& name) const {
  const GraphState& g = GraphOf(need(panel, name));
  return g.cloud ? g.cloud->Count() : 0;
}

void Ui::RefreshGraph(int panel, const QString& name) {
  RequestReplot(GraphOf(need(panel, name)).plot);
}

}  // namespace ui
