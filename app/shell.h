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
  // True while a SensorOperation is held.
  bool SensorOperationRunning() const { return operation_; }

  // Settings panel in front (1..8), 0 when none; the navigation button marked, or "".
  int CurrentSettingsPanel() const;
  QString MarkedNavigationButton() const;

  static const char* const kTitleText;

 private:
  friend class SensorOperation;
  AppContext& ctx_;
  bool operation_ = false;
};

// One sensor operation at a time. Every operation that talks to the sensor holds one for its
// length: holding it is the busy state (SetBusy on, then off at the end), and while one is held
// no other is granted, so a start that gets past the dimming (a key, a queued click, a callback
// run inside a wait) does nothing. A nested operation would put its requests between the
// running one's and take its answers.
class SensorOperation {
 public:
  explicit SensorOperation(Shell& shell);
  ~SensorOperation();
  SensorOperation(const SensorOperation&) = delete;
  SensorOperation& operator=(const SensorOperation&) = delete;
  // False when another operation runs: the caller starts nothing and changes nothing.
  explicit operator bool() const { return granted_; }

 private:
  Shell& shell_;
  bool granted_ = false;
};

}  // namespace tavolux
