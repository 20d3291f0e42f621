#pragma once
// Pieces of the UI layer shared by its own source files; not for the rest of the program.
#include <QPointF>
#include <QString>

class QAbstractButton;

namespace ui {

class Ui;
struct GraphState;

struct UiInternal {
  static bool quiet(const Ui& ui);
  static void addToGroup(Ui& ui, int panel, const QString& group, QAbstractButton* button);
  static int nearestCursor(const GraphState& g, const QPointF& pixel);
  static void moveCursorTo(GraphState& g, int cursor, const QPointF& pixel);
};

}  // namespace ui
