/*
 * Translates panel-file kind names to Kind values and back through one table, searched from the
 * top in both directions. A new Kind needs a row here, or its name is refused and KindName gives
 * an empty string for it.
 */
#include "ui/control_kind.h"

namespace ui {

namespace {

const struct {
  const char* name;
  Kind kind;
} kKinds[] = {
    {"command", Kind::Command},         {"toggle", Kind::Toggle},
    {"numeric", Kind::Numeric},         {"numericDisplay", Kind::NumericDisplay},
    {"string", Kind::String},           {"textMessage", Kind::TextMessage},
    {"textBox", Kind::TextBox},         {"ring", Kind::Ring},
    {"slider", Kind::Slider},           {"led", Kind::Led},
    {"binarySwitch", Kind::BinarySwitch}, {"colorNumeric", Kind::ColorNumeric},
    {"table", Kind::Table},             {"graph", Kind::Graph},
    {"stripChart", Kind::StripChart},   {"picture", Kind::Picture},
    {"decoration", Kind::Decoration},
};

}  // namespace

// The match is exact, case included. On a miss *kind is left as it was, so test the result first.
bool KindFromName(const QString& name, Kind* kind) {
  for (const auto& k : kKinds) {
    if (name == QLatin1String(k.name)) {
      *kind = k.kind;
      return true;
    }
  }
  return false;
}

QString KindName(Kind kind) {
  for (const auto& k : kKinds) {
    if (k.kind == kind) return QLatin1String(k.name);
  }
  return {};
}

}  // namespace ui
