#include "ui/window_placement.h"

#include <algorithm>

namespace ui {

namespace {

constexpr int kGap = 8;

// `top` moved as little as it takes to bring the window's height between `low` and `high`.
int Within(int top, int height, int low, int high) { return std::max(low, std::min(top, high + 1 - height)); }

}  // namespace

QPoint PlaceWindowClearOf(const QSize& window, const QRect& owner, const QRect& keepClear, const QRect& screen,
                          const QPoint& fallback) {
  const int w = window.width(), h = window.height();
  const int besideTop = Within(owner.top(), h, screen.top(), screen.bottom());
  // Inside the owner it stays within the owner's height too, and level with what it keeps clear of.
  const int insideTop = Within(Within(keepClear.top(), h, owner.top(), owner.bottom()), h, screen.top(), screen.bottom());
  const QPoint candidates[] = {
      {owner.right() + 1 + kGap, besideTop},
      {owner.left() - kGap - w, besideTop},
      {keepClear.left() - kGap - w, insideTop},
  };
  for (const QPoint& at : candidates) {
    const QRect r(at, window);
    const bool inside = &at == &candidates[2];
    if (screen.contains(r) && !r.intersects(keepClear) && (!inside || owner.contains(r))) return at;
  }
  const int x = std::max(screen.left(), std::min(fallback.x(), screen.right() + 1 - w));
  return {x, Within(fallback.y(), h, screen.top(), screen.bottom())};
}

}  // namespace ui
