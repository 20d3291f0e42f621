#pragma once
// The main window's two panel areas, the busy state, the navigation buttons and the branding
// head.
#include <QString>
#include <QStringList>

#include "ui/ui.h"

namespace tavolux {

struct AppContext;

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

class Shell {
 public:
  explicit Shell(AppContext& ctx) : ctx_(ctx) {}
  void RegisterCallbacks(ui::CallbackRegistry& reg);

  void ShowSettingsPanel(int index);
  void ShowViewPanel(int index);
  void SetBusy(bool on);
  void ApplyBranding(int variant);

  // Settings panel in front (1..8), 0 when none; the navigation button marked, or "".
  int CurrentSettingsPanel() const;
  QString MarkedNavigationButton() const;

  static const char* const kTitleText;

 private:
  AppContext& ctx_;
};

}  // namespace tavolux
