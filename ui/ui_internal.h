#pragma once
// Pieces of the UI layer shared by its own source files; not for the rest of the program.
#include <QColor>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointF>
#include <QString>
#include <cstdint>

#include "ui/control_kind.h"

class QAbstractButton;
class QWidget;

namespace ui {

class Control;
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

// A "#RRGGBB" colour of the panel file, or fallback when the value is none.
QColor ColorFrom(const QJsonValue& v, const QColor& fallback);

// The controls of each file of kinds (see control.h), not yet built: Control::Create builds them.
Control* NewButtonControl(Ui& ui, int panel, QWidget* parent, const QJsonObject& def, Kind kind);
Control* NewNumericControl(Ui& ui, int panel, QWidget* parent, const QJsonObject& def, Kind kind);
Control* NewTextControl(Ui& ui, int panel, QWidget* parent, const QJsonObject& def, Kind kind);
Control* NewChoiceControl(Ui& ui, int panel, QWidget* parent, const QJsonObject& def, Kind kind);
Control* NewColorControl(Ui& ui, int panel, QWidget* parent, const QJsonObject& def, Kind kind);
Control* NewTableControl(Ui& ui, int panel, QWidget* parent, const QJsonObject& def);
Control* NewGraphControl(Ui& ui, int panel, QWidget* parent, const QJsonObject& def, Kind kind);
Control* NewPictureControl(Ui& ui, int panel, QWidget* parent, const QJsonObject& def, Kind kind);

// Sets values from code without any callback firing.
class Quiet {
 public:
  explicit Quiet(int& counter) : counter_(counter) { ++counter_; }
  ~Quiet() { --counter_; }

 private:
  int& counter_;
};

// The graph state of a graph or strip-chart control; aborts for any other control.
GraphState& GraphOf(Control& c);
// Axes in automatic mode follow the data after every change of the plots.
void FollowData(GraphState& g);

struct UiInternal {
  static bool quiet(const Ui& ui);
  static void addToGroup(Ui& ui, int panel, const QString& group, QAbstractButton* button);
  static int nearestCursor(const GraphState& g, const QPointF& pixel);
  static void moveCursorTo(GraphState& g, int cursor, const QPointF& pixel);
  // Moves a cursor to the previous (step -1) or next (+1) dot of the graph's point cloud; false
  // when there is no dot to move to.
  static bool stepCursor(GraphState& g, int cursor, int step);
};

}  // namespace ui
