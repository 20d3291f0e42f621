#pragma once
// The branding head of the main window: thirteen layouts of logo, title and address lines, drawn
// once at start-up. Only the composition draws it, so it lives here and not in the shell that
// the subsystems use.
#include <QString>
#include <QStringList>
#include <cstdint>

#include "gui/shell.h"

namespace tavolux {

// One branding layout: colours as 0xRRGGBB, positions left/top, sizes in points.
struct BrandingText {
  int left, top, size;
};
enum class TextStyle { Grey, Black, White };
struct BrandingVariant {
  uint32_t decoColor;
  int logoLeft, logoTop;
  bool picture;
  TextStyle titleStyle;
  BrandingText title;
  TextStyle lineStyle;
  int lineCount;
  BrandingText lines[3];
};

const BrandingVariant* BrandingVariantAt(int variant);  // nullptr outside 0..12
QStringList BrandingLines(int variant);
QString BrandingBitmap(int variant);

// The shell as the program composes it: the services every subsystem uses, plus the branding.
class AppShell : public Shell {
 public:
  explicit AppShell(AppContext& ctx) : Shell(ctx), ctx_(ctx) {}
  void ApplyBranding(int variant);

  static const char* const kTitleText;

 private:
  AppContext& ctx_;
};

}  // namespace tavolux
