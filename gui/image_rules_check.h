#pragma once
// The core's table of what the parameter panels let an image hold, checked against the panel
// file that the window loaded: the command line refuses and the window normalises by that
// table, so a panel file whose ranges or ring entries differ from it must not load.
#include <QString>

#include "core/model/image_rules.h"

namespace ui {
class Ui;
}

namespace tavolux {

// Empty when every control that the table names agrees with the open panel file; otherwise one
// line naming the first panel and control that differ and how.
QString CheckImageRules(const ui::Ui& u, const ImageRules& rules = PanelImageRules());

}  // namespace tavolux
