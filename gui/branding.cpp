/*
 * Draws one of thirteen fixed looks onto the main window. ApplyBranding looks the variant up in a
 * constant table, places the logo controls, loads the picture if the row asks for one, and then
 * creates a text control for the title and for each address line. The table holds only colours,
 * geometry and styles; the wording comes from BrandingLines and the picture name from
 * BrandingBitmap, so all three depend on the same variant number and have to be changed together.
 */
#include "gui/branding.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>

#include "gui/context.h"

namespace tavolux {

namespace {

// The row index is the variant number, so moving a row also means renumbering the switch in
// BrandingLines and the logo files. Row 5, for example, puts the logo at left 325, top 6, the
// white title at left 323, top 30 in 18 points, and its three lines at tops 5, 20 and 35.
const BrandingVariant kVariants[13] = {
    {0xFFFFFF, 800, 5, false, TextStyle::Black, {280, 20, 22}, TextStyle::Black, 0, {}},
    {0xFFFFFF, 646, 5, true, TextStyle::Grey, {285, 20, 22}, TextStyle::Grey, 2, {{15, 13, 14}, {15, 32, 14}}},
    {0xFFFFFF, 705, 5, true, TextStyle::Black, {280, 20, 22}, TextStyle::Black, 3,
     {{15, 21, 14}, {15, 37, 14}, {15, 5, 14}}},
    {0xFFFFFF, 572, 6, true, TextStyle::Grey, {20, 16, 25}, TextStyle::Grey, 0, {}},
    {0xFFFFFF, 636, 6, true, TextStyle::Grey, {20, 16, 25}, TextStyle::Grey, 0, {}},
    {0x0080FF, 325, 6, true, TextStyle::White, {323, 30, 18}, TextStyle::White, 3,
     {{15, 5, 12}, {15, 20, 12}, {15, 35, 12}}},
    {0xFFFFFF, 599, 6, true, TextStyle::Black, {340, 20, 22}, TextStyle::Black, 3,
     {{15, 20, 14}, {15, 35, 14}, {15, 5, 14}}},
    {0xFFFFFF, 649, 5, true, TextStyle::Grey, {280, 20, 22}, TextStyle::Grey, 2, {{15, 13, 14}, {15, 32, 14}}},
    {0xFFFFFF, 594, 5, true, TextStyle::Grey, {280, 20, 22}, TextStyle::Grey, 2, {{15, 13, 14}, {15, 32, 14}}},
    {0xFFFFFF, 7, 2, true, TextStyle::White, {280, 20, 22}, TextStyle::White, 0, {}},
    {0xFFFFFF, 640, 6, true, TextStyle::Grey, {20, 16, 25}, TextStyle::Grey, 0, {}},
    {0xFFFFFF, 595, 5, true, TextStyle::Black, {200, 12, 30}, TextStyle::Black, 0, {}},
    {0xFFFFFF, 595, 6, true, TextStyle::Grey, {20, 16, 25}, TextStyle::Grey, 0, {}},
};

}  // namespace

const char* const AppShell::kTitleText = "TAVOLUX3-Scope V3.4";

const BrandingVariant* BrandingVariantAt(int variant) {
  // 12 is the last index of kVariants; -1 or 13 gives nullptr, on which ApplyBranding leaves the
  // window as it is.
  return variant >= 0 && variant <= 12 ? &kVariants[variant] : nullptr;
}

QStringList BrandingLines(int variant) {
  // The supplier is fictitious; the lines name it the way a distributor's head would.
  static const QString kName = QStringLiteral("Lumenfield Sensorik GmbH");
  static const QString kPhone = QStringLiteral("Tel. +1 555 0147 200");
  static const QString kWeb = QStringLiteral("www.lumenfield.example.com");
  switch (variant) {
    case 1: case 7: case 8: return {kName, kWeb};
    case 2: case 6: return {kPhone, kWeb, kName};  // the third line sits on top
    case 5: return {kName, kPhone, kWeb};
    // Variants 0, 3, 4 and 9 to 12 have no address lines, which agrees with the lineCount of 0 in
    // their rows.
    default: return {};
  }
}

QString BrandingBitmap(int variant) {
  // Variant 7 gives "logo7.png". Variant 0 gets an empty name, and its row has picture set to
  // false, so that name is not loaded.
  return variant >= 1 && variant <= 12 ? QStringLiteral("logo%1.png").arg(variant) : QString();
}

void AppShell::ApplyBranding(int variant) {
  const BrandingVariant* v = BrandingVariantAt(variant);
  if (!v) return;
  ui::Ui& u = ctx_.ui;
  const int m = ctx_.p.MAINP;
  u.SetCtrlAttribute(m, "DecoLogo", ui::Attr::FrameColor, v->decoColor);
  u.SetCtrlAttribute(m, "PictureLogo", ui::Attr::Top, v->logoTop);
  u.SetCtrlAttribute(m, "PictureLogo", ui::Attr::Left, v->logoLeft);
  if (v->picture)
    u.DisplayImageFile(m, "PictureLogo", ctx_.paths.DataDir + QDir::separator() + BrandingBitmap(variant));

  auto makeText = [&](TextStyle style, const BrandingText& at, const QString& text) {
    const QString name = u.NewTextMessage(m, at.top, at.left, text);
    u.SetCtrlAttribute(m, name, ui::Attr::FontName, QGuiApplication::font().family());
    const uint32_t color = style == TextStyle::Grey ? 0x808080 : style == TextStyle::Black ? 0x000000 : 0xFFFFFF;
    // White text leaves the background attribute alone, since white on white could not be read.
    if (style != TextStyle::White) u.SetCtrlAttribute(m, name, ui::Attr::TextBgColor, 0xFFFFFFu);
    u.SetCtrlAttribute(m, name, ui::Attr::TextColor, color);
    u.SetCtrlAttribute(m, name, ui::Attr::PointSize, at.size);
  };
  makeText(v->titleStyle, v->title, QString::fromLatin1(kTitleText));
  const QStringList lines = BrandingLines(variant);
  // Stops at the shorter of the row's lineCount and the supplied texts, so a mismatch between the
  // two drops lines instead of reading past either.
  for (int i = 0; i < v->lineCount && i < lines.size(); ++i) makeText(v->lineStyle, v->lines[i], lines[i]);
}

}  // namespace tavolux
