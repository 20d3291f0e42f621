#pragma once
// Where a window that opens beside the main window goes, in screen coordinates. Widget-free.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace ui {

// The top left corner for a window of `window` (frame included) that must not cover `keepClear`
// (part of `owner`, the main window): to the owner's right, else to its left, else inside the
// owner left of `keepClear`, each wholly on `screen` (the owner's screen, its free area). Where
// none of these fits, `fallback` moved onto the screen as far as it takes.
QPoint PlaceWindowClearOf(const QSize& window, const QRect& owner, const QRect& keepClear, const QRect& screen,
                          const QPoint& fallback);

}  // namespace ui
