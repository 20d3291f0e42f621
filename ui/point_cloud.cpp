/*
 * Keeps the dots in a vector and paints them as small squares into an image the size of the axis
 * rectangle, which each draw copies to the painter. drawn_ counts the leading dots already in that
 * image, so draw continues from there. An empty area_ never equals a drawable plot area; SetColor
 * and Clear use this to force a rebuild, but neither asks for a replot itself.
 */
#include "ui/point_cloud.h"

#include <algorithm>
#include <cmath>

namespace ui {

PointCloud::PointCloud(QCustomPlot* plot) : QCPLayerable(plot, QStringLiteral("grid")) {
  // Above the grid lines, below the cursors and items of the main layer.
  setAntialiased(false);
}

void PointCloud::SetColor(const QColor& c) {
  if (c == color_) return;
  color_ = c;
  area_ = QRect();  // every dot in the new colour
}

void PointCloud::Append(double x, double y) {
  // Clear leaves the old bounds in place; the first dot after it overwrites them here.
  if (points_.empty()) {
    minX_ = maxX_ = x;
    minY_ = maxY_ = y;
  } else {
    minX_ = std::min(minX_, x), maxX_ = std::max(maxX_, x);
    minY_ = std::min(minY_, y), maxY_ = std::max(maxY_, y);
  }
  points_.emplace_back(x, y);
}

void PointCloud::Clear() {
  points_.clear();  // keeps the capacity: a new recording allocates nothing
  // drawn_ still holds the old count; the emptied area_ makes the next draw reset it before
  // painting.
  area_ = QRect();
}

bool PointCloud::Bounds(QCPRange* x, QCPRange* y) const {
  if (points_.empty()) return false;
  *x = QCPRange(minX_, maxX_);
  *y = QCPRange(minY_, maxY_);
  return true;
}

// Measures in pixels, so the result depends on the current axis ranges. On a tie the earlier dot
// wins. Without dots the distance comes out as 1e150, so check the index first.
int PointCloud::Nearest(const QPointF& pixel, double* distance) const {
  QCPAxis* xa = parentPlot()->xAxis;
  QCPAxis* ya = parentPlot()->yAxis;
  int best = -1;
  double bestSq = 1e300;
  for (size_t i = 0; i < points_.size(); ++i) {
    const double dx = xa->coordToPixel(points_[i].x()) - pixel.x();
    const double dy = ya->coordToPixel(points_[i].y()) - pixel.y();
    const double sq = dx * dx + dy * dy;
    if (sq < bestSq) {
      bestSq = sq;
      best = static_cast<int>(i);
    }
  }
  if (distance) *distance = std::sqrt(bestSq);
  return best;
}

void PointCloud::applyDefaultAntialiasingHint(QCPPainter* painter) const {
  applyAntialiasingHint(painter, mAntialiased, QCP::aeScatters);
}

QRect PointCloud::clipRect() const { return parentPlot()->axisRect()->rect(); }

void PointCloud::Dot(const QPointF& p) {
  // Two by two pixels, written straight into the image: a dot a frame, and a rebuild of all
  // 60000 in a few milliseconds.
  const int px = static_cast<int>(std::lround(parentPlot()->xAxis->coordToPixel(p.x()))) - area_.left();
  // With the area's top at 20, a dot at pixel row 25 gets py 5 and fills image rows 4 and 5.
  const int py = static_cast<int>(std::lround(parentPlot()->yAxis->coordToPixel(p.y()))) - area_.top();
  const QRgb rgb = color_.rgba();
  for (int y = py - 1; y <= py; ++y) {
    if (y < 0 || y >= image_.height()) continue;
    auto* line = reinterpret_cast<QRgb*>(image_.scanLine(y));
    for (int x = px - 1; x <= px; ++x) {
      if (x >= 0 && x < image_.width()) line[x] = rgb;
    }
  }
}

void PointCloud::draw(QCPPainter* painter) {
  const QRect area = parentPlot()->axisRect()->rect();
  if (area.isEmpty()) return;
  const QCPRange xr = parentPlot()->xAxis->range(), yr = parentPlot()->yAxis->range();
  if (area != area_ || xr != xRange_ || yr != yRange_) {
    // A new QImage starts with undefined pixels and a reused one holds old dots, so the fill must
    // follow in both cases.
    if (image_.size() != area.size()) image_ = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    image_.fill(Qt::transparent);
    area_ = area;
    xRange_ = xr;
    yRange_ = yr;
    drawn_ = 0;
    ++rebuilds_;
  }
  for (; drawn_ < points_.size(); ++drawn_) Dot(points_[drawn_]);
  painter->drawImage(area.topLeft(), image_);
}

}  // namespace ui
