// Graphs and strip charts on QCustomPlot: plots by handle, cursors that snap to plotted points,
// and for a strip chart one ring buffer per trace.
#include <QJsonArray>
#include <QKeyEvent>
#include <QMouseEvent>
#include <qcustomplot.h>

#include "ui/control.h"
#include "ui/graph_export.h"
#include "ui/graph_state.h"
#include "ui/plot_widget.h"
#include "ui/ui_internal.h"

namespace ui {

namespace {

// buildBody fills graph_ once; after that the key filter and the mouse handlers share it.
// graph_.dragging is the index of the cursor the mouse holds, or negative for none, and keeps the
// two from moving a cursor at once.
class GraphControl : public Control {
 public:
  GraphControl(Ui& ui, int panel, QWidget* parent, const QJsonObject& def, bool strip)
      : Control(ui, panel, parent, def), strip_(strip) {}

  GraphState* graph() const override { return &graph_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == graph_.plot && e->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(e)->key();
      const int step = key == Qt::Key_Left || key == Qt::Key_Down   ? -1
                       : key == Qt::Key_Right || key == Qt::Key_Up ? 1
                                                                   : 0;
      // The keys move cursor 0 only, and not during a drag. When stepCursor returns false nothing
      // is committed and the key goes on to the base filter.
      if (step != 0 && graph_.dragging < 0 && UiInternal::stepCursor(graph_, 0, step)) {
        fire(Event::Commit);
        return true;
      }
    }
    return Control::eventFilter(watched, e);
  }

  QWidget* buildBody(QWidget* parent, const QJsonObject& def) override {
    const bool strip = strip_;
    auto* plot = new PlotWidget();
    body_ = plot;
    graph_.plot = plot;
    graph_.strip = strip;
    plot->setNoAntialiasingOnDrag(true);
    plot->setPlottingHint(QCP::phCacheLabels, true);
    const QJsonObject xa = def.value("xAxis").toObject();
    const QJsonObject ya = def.value("yAxis").toObject();
    plot->xAxis->setLabel(xa.value("label").toString());
    plot->yAxis->setLabel(ya.value("label").toString());
    // A missing limit takes the default. For a strip chart this x range is only provisional and is
    // replaced below.
    plot->xAxis->setRange(xa.value("min").toDouble(0), xa.value("max").toDouble(strip ? 100 : 4095));
    plot->yAxis->setRange(ya.value("min").toDouble(0), ya.value("max").toDouble(4095));
    QFont small = plot->font();
    small.setPointSize(8);
    plot->xAxis->setTickLabelFont(small);
    plot->yAxis->setTickLabelFont(small);
    plot->xAxis->setLabelFont(small);
    plot->yAxis->setLabelFont(small);
    graph_.autoX = xa.value("auto").toBool(false);
    graph_.autoY = ya.value("auto").toBool(false);
    if (strip) {
      graph_.points = def.value("points").toInt(100);
      const int traces = def.value("traces").toInt(1);
      // All rings get the same length, since one head and one filled count serve every trace. The
      // zeros are not samples: filled stays 0 here. The casts need counts that are not negative;
      // CheckPanelDocument holds points to 2 to 100000 and traces to 1 to 16.
      graph_.traces.assign(static_cast<size_t>(traces),
                            std::vector<double>(static_cast<size_t>(graph_.points), 0.0));
      static const QColor kTrace[] = {Qt::red, QColor(0, 160, 0), Qt::blue, Qt::black,
                                      Qt::magenta, Qt::darkCyan};
      const QJsonArray traceColors = def.value("traceColors").toArray();
      const QJsonArray traceNames = def.value("traceNames").toArray();
      for (int t = 0; t < traces; ++t) {
        QCPGraph* g = plot->addGraph();
        // Colours and names may be fewer than the traces, since at() past the end gives an
        // undefined value. The fallback colours repeat after six, so trace 7 is red like trace 1.
        g->setPen(QPen(ColorFrom(traceColors.at(t), kTrace[t % 6]), 1.5));
        g->setName(traceNames.at(t).toString());
      }
      // Sample i is drawn at x = i, so 100 points fill 0 to 99.
      plot->xAxis->setRange(0, graph_.points - 1);
    }
    const int cursors = def.value("cursors").toInt(0);
    for (int c = 0; c < cursors; ++c) {
      auto* tr = new QCPItemTracer(plot);
      tr->setStyle(QCPItemTracer::tsCrosshair);
      tr->setPen(QPen(c == 0 ? QColor(200, 0, 0) : QColor(0, 0, 200), 1, Qt::DashLine));
      // Plot coordinates tie the cursor to axis values, so it stays with its data when the axes
      // are rescaled.
      tr->position->setType(QCPItemPosition::ptPlotCoords);
      tr->position->setCoords(0, 0);
      graph_.cursors.push_back(tr);
    }
    if (cursors > 0) {
      // Dragging a cursor moves it to the nearest plotted point; letting go is the graph's commit.
      connect(plot, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) {
        if (e->button() != Qt::LeftButton) return;
        graph_.dragging = UiInternal::nearestCursor(graph_, e->position());
        if (graph_.dragging >= 0) UiInternal::moveCursorTo(graph_, graph_.dragging, e->position());
      });
      connect(plot, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) {
        if (graph_.dragging >= 0) UiInternal::moveCursorTo(graph_, graph_.dragging, e->position());
      });
      connect(plot, &QCustomPlot::mouseRelease, this, [this](QMouseEvent* e) {
        if (graph_.dragging < 0) return;
        // Where the button comes up is where the operator meant, even without a move before.
        UiInternal::moveCursorTo(graph_, graph_.dragging, e->position());
        // Cleared before the commit, so a callback run by fire() finds no drag in progress.
        graph_.dragging = -1;
        fire(Event::Commit);
      });
      // From the keyboard: the arrow keys step the first cursor from dot to dot, each step a
      // release of the cursor.
      plot->setFocusPolicy(Qt::StrongFocus);
      plot->installEventFilter(this);
    }
    // A plain graph gets a CSV button only if its table source is registered by now; a strip chart
    // gets one in either case.
    InstallGraphExport(ui(), panelHandle(), name(), plot, strip);
    plot->setParent(parent);
    return plot;
  }

 private:
  bool strip_;
  mutable GraphState graph_;  // the layer draws through graph() on a const control
};

}  // namespace

// Every kind other than StripChart becomes a plain graph here.
Control* NewGraphControl(Ui& ui, int panel, QWidget* parent, const QJsonObject& def, Kind kind) {
  return new GraphControl(ui, panel, parent, def, kind == Kind::StripChart);
}

}  // namespace ui
