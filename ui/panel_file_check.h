#pragma once
// The check a panel document passes before any widget is built from it. The panel file lies
// beside the executable where anybody can edit it; a number out of range would otherwise reach
// Qt as a negative row count or a buffer of two thousand million points and crash or hang the
// program instead of ending it with a message. Widget-free (QtCore only), so it can be fuzzed.
#include <QJsonDocument>
#include <QString>

namespace ui {

// Empty when the document is sound; otherwise one line naming the panel, the control (where
// there is one) and what is wrong, for example
//   panel TTP, control EditGridTeach: "rows" is -5, outside 0 to 1000
QString CheckPanelDocument(const QJsonDocument& doc);

// A name or text of the file as it can stand in that one line: control characters (a line
// break in a name) are shown as \xNN.
QString PrintableText(const QString& text);

}  // namespace ui
