// Strip charts: one ring buffer per trace, shown oldest sample at the left.
#include "ui/ui.h"

#include <algorithm>
#include <qcustomplot.h>

#include "ui/control.h"
#include "ui/graph_state.h"
#include "ui/plot_widget.h"
#include "ui/ui_internal.h"

namespace ui {

// Shows the ring, oldest sample at the left. Once the chart is full the data containers keep
// their size and only the values are rewritten, so a frame allocates nothing.
static void ShowStrip(GraphState& g) {
  const int start = g.filled < g.points ? 0 : g.head;
  const int traces = std::min<int>(static_cast<int>(g.traces.size()), g.plot->graphCount());
  for (int t = 0; t < traces; ++t) {
    const auto& ring = g.traces[static_cast<size_t>(t)];
    QCPGraphDataContainer* data = g.plot->graph(t)->data().data();
    if (data->size() == g.filled) {
      int i = start;
      for (auto it = data->begin(); it != data->end(); ++it) {
        it->value = ring[static_cast<size_t>(i)];
        if (++i == g.points) i = 0;
      }
    } else {
      QVector<QCPGraphData> fresh(g.filled);
      for (int i = 0; i < g.filled; ++i)
        fresh[i] = QCPGraphData(i, ring[static_cast<size_t>((start + i) % g.points)]);
      data->set(fresh, true);
    }
  }
  if (g.autoY) FollowData(g);
  RequestReplot(g.plot);
}

void Ui::PlotStripChart(int panel, const QString& name, const double* values, int count) {
  GraphState& g = GraphOf(need(panel, name));
  const int traces = static_cast<int>(g.traces.size());
  if (!g.strip || traces == 0 || count <= 0 || g.points <= 0) return;
  int samples = (count + traces - 1) / traces;
  int first = 0;
  // Samples that would scroll out within this call are skipped.
  if (samples > g.points) {
    first = (samples - g.points) * traces;
    samples = g.points;
  }
  for (int s = 0; s < samples; ++s) {
    const int slot = g.filled < g.points ? g.filled : g.head;
    const int prev = (slot + g.points - 1) % g.points;
    for (int t = 0; t < traces; ++t) {
      auto& ring = g.traces[static_cast<size_t>(t)];
      const int i = first + s * traces + t;
      // A last sample short of some traces repeats their previous value.
      ring[static_cast<size_t>(slot)] = i < count ? values[i] : ring[static_cast<size_t>(prev)];
    }
    if (g.filled < g.points)
      ++g.filled;
    else
      g.head = (g.head + 1) % g.points;
  }
  ShowStrip(g);
}

void Ui::SetStripChartPoints(int panel, const QString& name, int points) {
  GraphState& g = GraphOf(need(panel, name));
  if (!g.strip || points < 1 || points == g.points) return;
  g.points = points;
  g.head = g.filled = 0;
  for (auto& ring : g.traces) ring.assign(static_cast<size_t>(points), 0.0);
  for (int t = 0; t < g.plot->graphCount(); ++t) g.plot->graph(t)->data()->clear();
  g.plot->xAxis->setRange(0, points - 1);
  RequestReplot(g.plot);
}

int Ui::GetStripChartPoints(int panel, const QString& name) const {
  return GraphOf(need(panel, name)).points;
}

void Ui::ClearStripChart(int panel, const QString& name) {
  GraphState& g = GraphOf(need(panel, name));
  g.head = g.filled = 0;
  for (int t = 0; t < g.plot->graphCount(); ++t) g.plot->graph(t)->data()->clear();
  RequestReplot(g.plot);
}

void Ui::SetTraceAttributes(int panel, const QString& name, int trace, uint32_t rgb, bool visible,
                            const QString& label) {
  GraphState& g = GraphOf(need(panel, name));
  if (trace < 1 || trace > g.plot->graphCount()) return;
  QCPGraph* gr = g.plot->graph(trace - 1);
  gr->setPen(QPen(Rgb(rgb), 1.5));
  gr->setVisible(visible);
  if (!label.isNull()) gr->setName(label);
  RequestReplot(g.plot);
}

}  // namespace ui
