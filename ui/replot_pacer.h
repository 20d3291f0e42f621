#pragma once
// Redraws of the graphs at the screen's pace. A live loop changes its graphs on every frame,
// up to a hundred times a second; drawing each change would take the time of the measurement.
// Changes are collected instead and drawn together once per screen refresh, from a timer, so
// the drawing runs while the loop waits and never inside the step that asked for it. A hidden
// graph is drawn when it is shown again.
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <vector>

class QCustomPlot;

namespace ui {

class ReplotPacer : public QObject {
 public:
  // The one pacer of the application (created on first use, owned by the application object).
  static ReplotPacer& Instance();

  // Asks for a redraw of plot; coalesced with every other request until the next refresh.
  void Request(QCustomPlot* plot);
  // Draws everything pending now (before a screenshot).
  void Flush();
  int IntervalMs() const { return intervalMs_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit ReplotPacer(QObject* parent);
  void Run();

  QTimer timer_;
  QElapsedTimer sinceLast_;
  std::vector<QPointer<QCustomPlot>> pending_;
  int intervalMs_ = 16;
};

}  // namespace ui
