#pragma once
// The QCustomPlot of every graph and strip chart. Changes only mark it; a single pacing timer
// redraws the marked plots at most once a screen refresh, and a hidden plot is not drawn at all
// until it is shown again. A moving cursor alone redraws only its own layer, so the plot's
// contents are not rendered again for it.
#include <qcustomplot.h>

namespace ui {

class PlotWidget : public QCustomPlot {
 public:
  explicit PlotWidget(QWidget* parent = nullptr);

  // Contents, axes or labels changed: the whole plot is drawn again.
  void requestReplot();
  // Only cursors moved: just the cursor layer is drawn again.
  void requestCursorReplot();
  QCPLayer* cursorLayer() const { return cursorLayer_; }
  // Moves a cursor item onto the cursor layer (buffered from then on) and redraws the plot.
  void takeCursor(QCPAbstractItem* cursor);

  // Draws what is pending now (the pacing timer calls this; tests may too).
  void replotPending();
  bool isReplotPending() const { return pending_ != Pending::None; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  enum class Pending { None, Cursors, All };
  void mark(Pending level);

  QCPLayer* cursorLayer_ = nullptr;
  Pending pending_ = Pending::None;
  bool queued_ = false;
  bool drawn_ = false;  // the layer buffers exist once the whole plot has been drawn
  friend class ReplotPacer;
};

// How often marked plots are drawn: about once a screen refresh.
constexpr int kReplotIntervalMs = 16;

// Draws every marked plot now, without waiting for the pacing timer (before a measurement or
// a screenshot).
void FlushPendingReplots();

// Marks a plot for redrawing; a plain QCustomPlot gets a queued replot.
void RequestReplot(QCustomPlot* plot);
// The same after a cursor moved: on a PlotWidget only the cursor layer is drawn again.
void RequestCursorReplot(QCustomPlot* plot, QCPAbstractItem* cursor);

}  // namespace ui
