#pragma once
// Many single dots of one colour in a graph, held as one series and drawn incrementally: the
// dots already drawn stay in a cached image of the plot area, and a redraw only adds the dots
// that arrived since the last one. The image is rebuilt from all dots when an axis range or
// the plot area's size changes. A redraw therefore costs the same with 60000 dots as with one,
// where one plottable per dot (or a full scatter replot) grows with every dot.
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <qcustomplot.h>
#include <vector>

namespace ui {

class PointCloud : public QCPLayerable {
 public:
  explicit PointCloud(QCustomPlot* plot);

  void Reserve(int count) { points_.reserve(static_cast<size_t>(count)); }
  void SetColor(const QColor& c);
  void Append(double x, double y);
  void Clear();
  int Count() const { return static_cast<int>(points_.size()); }
  const QPointF& At(int i) const { return points_[static_cast<size_t>(i)]; }

  // Bounds of all dots; false while there are none.
  bool Bounds(QCPRange* x, QCPRange* y) const;
  // Index of the dot nearest to a pixel of the plot, -1 without dots; its distance in pixels.
  int Nearest(const QPointF& pixel, double* distance) const;
  // How often the cached image was rebuilt from all dots (for tests of the incremental path).
  int Rebuilds() const { return rebuilds_; }

 protected:
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override;
  void draw(QCPPainter* painter) override;
  QRect clipRect() const override;

 private:
  void Dot(const QPointF& p);

  std::vector<QPointF> points_;
  QColor color_ = Qt::red;
  double minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0;

  // The cache and what it was drawn for.
  QImage image_;
  QRect area_;
  QCPRange xRange_, yRange_;
  size_t drawn_ = 0;
  int rebuilds_ = 0;
};

}  // namespace ui
