#pragma once
// Pieces of the UI layer shared by its own source files; not for the rest of the program.
#include <QColor>
#include <QPointF>
#include <QString>
#include <cstdint>

class QAbstractButton;

namespace ui {

class Ui;
struct GraphState;

// Colours cross the layer's interface as 0xRRGGBB.
inline QColor Rgb(uint32_t rgb) {
  return QColor::fromRgb((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}
inline uint32_t RgbOf(const QColor& c) {
  return (static_cast<uint32_t>(c.red()) << 16) | (static_cast<uint32_t>(c.green()) << 8) |
         static_cast<uint32_t>(c.blue());
}

struct UiInternal {
  static bool quiet(const Ui& ui);
  static void addToGroup(Ui& ui, int panel, const QString& group, QAbstractButton* button);
  static int nearestCursor(const GraphState& g, const QPointF& pixel);
  static void moveCursorTo(GraphState& g, int cursor, const QPointF& pixel);
};

}  // namespace ui
