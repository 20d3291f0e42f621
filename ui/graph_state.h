#pragma once
// What a graph or strip chart control keeps beside its QCustomPlot: the plots by handle, the
// strip-chart ring buffers and the cursors.
#include <QColor>
#include <QHash>
#include <QVector>
#include <vector>

class QCustomPlot;
class QCPAbstractPlottable;
class QCPAbstractItem;
class QCPItemTracer;

namespace ui {

class PointCloud;

struct GraphState {
  QCustomPlot* plot = nullptr;
  // A plot handle names either a plottable (curves, point sets) or an item (arcs, rectangles).
  struct Entry {
    QCPAbstractPlottable* plottable = nullptr;
    QCPAbstractItem* item = nullptr;
    int trimmed = 0;  // points cut from the front of a bounded curve since it was last compacted
  };
  QHash<int, Entry> plots;
  int nextHandle = 1;

  // Strip chart: one ring buffer per trace, all the same length.
  bool strip = false;
  int points = 100;
  int head = 0;    // index of the oldest sample
  int filled = 0;  // samples held so far
  std::vector<std::vector<double>> traces;

  bool autoX = false, autoY = false;  // axes that follow the data

  // Dots of one series drawn incrementally (created on first use; owned by the plot).
  PointCloud* cloud = nullptr;

  std::vector<QCPItemTracer*> cursors;
  int dragging = -1;
};

}  // namespace ui
