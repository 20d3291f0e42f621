/*
 * Gathers redraw requests in pending_ and serves them together from one single-shot timer. Request
 * lists a plot once and starts the timer if it is idle; Run empties the list, replots the visible
 * plots and flags the hidden ones as stale. The event filter turns the showing of a stale plot
 * into a new request.
 */
#include "ui/replot_pacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <qcustomplot.h>

namespace ui {

namespace {
// A graph whose redraw was skipped while it was hidden.
const char* const kStale = "tavoluxReplotStale";
// Never draw from a zero-delay timer: the loop's own event processing right after a frame
// would run it, and the pass would wait for the drawing.
constexpr int kMinDelayMs = 3;
}  // namespace

ReplotPacer& ReplotPacer::Instance() {
  static QPointer<ReplotPacer> pacer;
  if (!pacer) pacer = new ReplotPacer(QCoreApplication::instance());
  return *pacer;
}

ReplotPacer::ReplotPacer(QObject* parent) : QObject(parent) {
  double hz = 60.0;
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (QScreen* s = app->primaryScreen(); s && s->refreshRate() > 1.0) hz = s->refreshRate();
  }
  // For example 60 Hz gives 17 ms, and 144 Hz is held to 120 and gives 8 ms.
  intervalMs_ = static_cast<int>(std::lround(1000.0 / std::clamp(hz, 30.0, 120.0)));
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { Run(); });
}

void ReplotPacer::Request(QCustomPlot* plot) {
  if (!plot) return;
  if (std::find(pending_.begin(), pending_.end(), plot) == pending_.end()) {
    pending_.emplace_back(plot);
    // A valid property also means the filter is already installed, so each plot gets it once.
    if (!plot->property(kStale).isValid()) {
      plot->setProperty(kStale, false);
      plot->installEventFilter(this);
    }
  }
  if (timer_.isActive()) return;
  // With a 17 ms interval, a pass 5 ms ago leaves 12 ms to wait; one 16 ms ago leaves 3, the
  // minimum.
  const qint64 since = sinceLast_.isValid() ? sinceLast_.elapsed() : intervalMs_;
  timer_.start(static_cast<int>(std::max<qint64>(kMinDelayMs, intervalMs_ - since)));
}

void ReplotPacer::Run() {
  sinceLast_.start();
  std::vector<QPointer<QCustomPlot>> now;
  // Requests made while drawing land in the emptied list and wait for the next pass.
  now.swap(pending_);
  for (const QPointer<QCustomPlot>& p : now) {
    if (!p) continue;
    if (!p->isVisible()) {
      p->setProperty(kStale, true);
      continue;
    }
    p->setProperty(kStale, false);
    p->replot(QCustomPlot::rpQueuedRefresh);
  }
}

void ReplotPacer::Flush() {
  timer_.stop();
  Run();
}

bool ReplotPacer::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->property(kStale).toBool())
    Request(static_cast<QCustomPlot*>(watched));
  return false;
}

}  // namespace ui
