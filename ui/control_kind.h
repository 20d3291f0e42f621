#pragma once
// The control kinds of the panel file and their names there. Widget-free, so the panel-file
// check (and its fuzz harness) can use it without Qt Widgets.
#include <QString>

namespace ui {

enum class Kind {
  Command, Toggle, Numeric, NumericDisplay, String, TextMessage, TextBox, Ring, Slider, Led,
  BinarySwitch, ColorNumeric, Table, Graph, StripChart, Picture, Decoration,
};

bool KindFromName(const QString& name, Kind* kind);
QString KindName(Kind kind);

}  // namespace ui
