// Graph cursors: set and read from code, dragged to the nearest plotted point, stepped from dot
// to dot of the point cloud.
#include "ui/ui.h"

#include <algorithm>
#include <cmath>
#include <qcustomplot.h>

#include "ui/graph_state.h"
#include "ui/plot_widget.h"
#include "ui/point_cloud.h"
#include "ui/ui_internal.h"

namespace ui {

// Places graph cursors: finds the one nearest to a pixel, snaps it to a plotted point, steps it
// along the point cloud, and sets or reads it from code. Distances are compared in pixels, while
// positions are stored in axis coordinates. The UiInternal functions index cursors from 0 and the
// Ui functions number them from 1. With no cursors the search gives -1, which must not be passed
// on to moveCursorTo, as that uses its index unchecked.
int UiInternal::nearestCursor(const GraphState& g, const QPointF& pixel) {
  int best = -1;
  double bestDist = 1e300;
  for (size_t i = 0; i < g.cursors.size(); ++i) {
    const QPointF c = g.cursors[i]->position->pixelPosition();
    const double d = std::hypot(c.x() - pixel.x(), c.y() - pixel.y());
    if (d < bestDist) {
      bestDist = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

void UiInternal::moveCursorTo(GraphState& g, int cursor, const QPointF& pixel) {
  QCustomPlot* plot = g.plot;
  const double x = plot->xAxis->pixelToCoord(pixel.x());
  const double y = plot->yAxis->pixelToCoord(pixel.y());
  // Snap to the nearest plotted point so the cursor always names a real sample.
  double bestX = x, bestY = y, bestDist = 1e300;
  // If no plot or cloud dot is hit, the cursor lands on the pixel's own coordinates.
  for (int i = 0; i < plot->plottableCount(); ++i) {
    QCPAbstractPlottable* pl = plot->plottable(i);
    QVariant details;
    // A negative distance means no hit. For a line plot the distance may be to the line itself,
    // while details names the closest sample.
    const double d = pl->selectTest(pixel, false, &details);
    if (d < 0 || d >= bestDist) continue;
    const QCPDataSelection sel = details.value<QCPDataSelection>();
    if (sel.isEmpty()) continue;
    const int idx = sel.dataRange().begin();
    if (auto* gr = qobject_cast<QCPGraph*>(pl)) {
      auto it = gr->data()->at(idx);
      bestX = it->key;
      bestY = it->value;
    } else if (auto* cu = qobject_cast<QCPCurve*>(pl)) {
      auto it = cu->data()->at(idx);
      bestX = it->key;
      bestY = it->value;
    } else {
      continue;
    }
    bestDist = d;
  }
  if (g.cloud) {
    double d = 0;
    const int k = g.cloud->Nearest(pixel, &d);
    // The cloud must be strictly closer: at 4 pixels each the plot's sample wins, at 3 against 4
    // the dot does.
    if (k >= 0 && d < bestDist) {
      bestX = g.cloud->At(k).x();
      bestY = g.cloud->At(k).y();
    }
  }
  QCPItemTracer* tr = g.cursors[static_cast<size_t>(cursor)];
  tr->position->setCoords(bestX, bestY);
  RequestCursorReplot(plot, tr);
}

bool UiInternal::stepCursor(GraphState& g, int cursor, int step) {
  if (!g.cloud || g.cloud->Count() == 0 || cursor < 0 || cursor >= static_cast<int>(g.cursors.size()))
    return false;
  QCPItemTracer* tr = g.cursors[static_cast<size_t>(cursor)];
  const QPointF at = tr->position->coords();
  // The cursor stands on a dot after any move; a cursor that stands on none starts at an end.
  const int count = g.cloud->Count();
  int k = -1;
  for (int i = 0; i < count && k < 0; ++i) {
    if (g.cloud->At(i) == at) k = i;
  }
  // With 5 dots, a step of +1 from index 4 stays at 4; from no dot, +1 goes to 0 and -1 to 4.
  const int next = k < 0 ? (step > 0 ? 0 : count - 1) : std::clamp(k + step, 0, count - 1);
  tr->position->setCoords(g.cloud->At(next).x(), g.cloud->At(next).y());
  RequestCursorReplot(g.plot, tr);
  return true;
}

void Ui::SetGraphCursor(int panel, const QString& name, int cursor, double x, double y) {
  GraphState& g = GraphOf(need(panel, name));
  if (cursor < 1 || cursor > static_cast<int>(g.cursors.size())) return;
  QCPItemTracer* tr = g.cursors[static_cast<size_t>(cursor - 1)];
  // Setting the position it already has costs no redraw.
  if (tr->position->coords() == QPointF(x, y)) return;
  tr->position->setCoords(x, y);
  RequestCursorReplot(g.plot, tr);
}

void Ui::GetGraphCursor(int panel, const QString& name, int cursor, double* x, double* y) const {
  GraphState& g = GraphOf(need(panel, name));
  // An unknown cursor number reads as (0, 0), the same as a cursor at the origin.
  if (cursor < 1 || cursor > static_cast<int>(g.cursors.size())) {
    *x = *y = 0;
    return;
  }
  const QPointF p = g.cursors[static_cast<size_t>(cursor - 1)]->position->coords();
  *x = p.x();
  *y = p.y();
}

}  // namespace ui
