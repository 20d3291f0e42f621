#include "ui/plot_widget.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <vector>

namespace ui {

// One timer for all plots: the frame loops mark plots many times between two screen
// refreshes, and each mark costs a flag and at most one append here.
class ReplotPacer : public QObject {
 public:
  explicit ReplotPacer(QObject* parent) : QObject(parent) {
    due_.reserve(64);
    timer_.setSingleShot(true);
    timer_.setInterval(kReplotIntervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] { run(true); });
  }

  static ReplotPacer* instance() {
    static QPointer<ReplotPacer> pacer;
    if (!pacer) pacer = new ReplotPacer(QCoreApplication::instance());
    return pacer;
  }

  void add(PlotWidget* plot) {
    due_.emplace_back(plot);
    if (!timer_.isActive()) timer_.start();
  }

  // Draws every marked plot, whatever it costs (before a measurement or a screenshot).
  void flush() {
    timer_.stop();
    run(false);
  }

 private:
  // A pass of the frame loop pays for every plot drawn in it. When the marked plots together
  // cost more than this, the rest wait for the next tick (a later pass, as a tick is longer
  // than a pass), first in line: each plot still comes round, and no pass carries them all.
  static constexpr qint64 kTickBudgetNs = 500000;

  void run(bool budgeted) {
    // Swap out first: a replot may mark plots again (signals of the plot), which then wait
    // for the next tick.
    running_.swap(due_);
    QElapsedTimer spent;
    spent.start();
    size_t i = 0;
    for (bool drew = false; i < running_.size(); ++i) {
      if (budgeted && drew && spent.nsecsElapsed() > kTickBudgetNs) break;
      const QPointer<PlotWidget>& p = running_[i];
      if (!p) continue;
      p->queued_ = false;
      // Hidden since it was marked (another SOURCE view, a closed window): its paint event
      // draws it when it is shown, and the plots on screen get the tick.
      if (!p->isVisible()) continue;
      p->replotPending();
      drew = true;
    }
    if (i < running_.size()) {
      due_.insert(due_.begin(), running_.begin() + static_cast<std::ptrdiff_t>(i), running_.end());
      if (!timer_.isActive()) timer_.start();
    }
    running_.clear();
  }

  QTimer timer_;
  std::vector<QPointer<PlotWidget>> due_, running_;
};

PlotWidget::PlotWidget(QWidget* parent) : QCustomPlot(parent) {
  // Lines in one polyline call: an antialiased 1.5 px strip chart then draws in a fraction of a
  // millisecond instead of several (segment joins are slightly plainer).
  setPlottingHint(QCP::phFastPolylines, true);
  // Cursors go on the top layer that QCustomPlot keeps for overlays (we draw no selection
  // rectangles); a layer of their own would add two buffers to every paint. It gets a buffer of
  // its own only when the first cursor arrives: a plot without cursors (every strip chart) then
  // clears and composes one buffer per redraw instead of two.
  cursorLayer_ = layer(QStringLiteral("overlay"));
  cursorLayer_->setMode(QCPLayer::lmLogical);
}

void PlotWidget::takeCursor(QCPAbstractItem* cursor) {
  cursor->setLayer(cursorLayer_);
  if (cursorLayer_->mode() != QCPLayer::lmBuffered) cursorLayer_->setMode(QCPLayer::lmBuffered);
  requestReplot();  // the cursor leaves the data layer: both change
}

void PlotWidget::requestReplot() { mark(Pending::All); }

void PlotWidget::requestCursorReplot() { mark(Pending::Cursors); }

void PlotWidget::mark(Pending level) {
  if (level > pending_) pending_ = level;
  // A hidden plot is drawn by its next paint event, when it is shown.
  if (queued_ || !isVisible()) return;
  queued_ = true;
  ReplotPacer::instance()->add(this);
}

void PlotWidget::replotPending() {
  const Pending level = pending_;
  pending_ = Pending::None;
  if (level == Pending::All || (level == Pending::Cursors && !drawn_)) {
    replot(QCustomPlot::rpQueuedRefresh);
    drawn_ = true;
  } else if (level == Pending::Cursors) {
    cursorLayer_->replot();
  }
}

void PlotWidget::paintEvent(QPaintEvent* event) {
  // Shown again, or grabbed, with changes that were held back while it was hidden.
  if (pending_ != Pending::None) replotPending();
  QCustomPlot::paintEvent(event);
}

void RequestCursorReplot(QCustomPlot* plot, QCPAbstractItem* cursor) {
  if (auto* p = dynamic_cast<PlotWidget*>(plot)) {
    if (cursor->layer() != p->cursorLayer()) {
      p->takeCursor(cursor);
    } else {
      p->requestCursorReplot();
    }
  } else {
    plot->replot(QCustomPlot::rpQueuedReplot);
  }
}

void FlushPendingReplots() { ReplotPacer::instance()->flush(); }

void RequestReplot(QCustomPlot* plot) {
  if (auto* p = dynamic_cast<PlotWidget*>(plot))
    p->requestReplot();
  else
    plot->replot(QCustomPlot::rpQueuedReplot);
}

}  // namespace ui
