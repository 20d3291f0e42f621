/*
 * Checks the branding on the main panel: frame colour, logo position, bitmap and runtime texts.
 * The fixture tests call Start() first, apply further variants through the shell where needed, and
 * read the outcome back from the controls with two helpers. Text counts are cumulative, because
 * applying another variant adds controls and leaves the earlier ones in place. The last test needs
 * no panel and checks the variant data and bitmap files directly.
 */
#include <QFile>
#include <QLabel>
#include <gtest/gtest.h>

#include "ui/control.h"
#include "support/app_fixture.h"

using namespace tavolux;
using tavolux::test::AppFixture;

namespace {
struct Text {
  QString text;
  int left, top, size;
  uint32_t color;
};
// Keeps the order in which ControlNames returns the matches; the tests index into it, expecting
// the title at 0 and the three lines after it.
std::vector<Text> RuntimeTexts(ui::Ui& u, int panel) {
  std::vector<Text> out;
  for (const QString& name : u.ControlNames(panel)) {
    if (!name.startsWith("RuntimeText")) continue;
    out.push_back({u.GetCtrlString(panel, name), u.GetCtrlAttribute(panel, name, ui::Attr::Left).toInt(),
                   u.GetCtrlAttribute(panel, name, ui::Attr::Top).toInt(),
                   u.GetCtrlAttribute(panel, name, ui::Attr::PointSize).toInt(),
                   u.GetCtrlAttribute(panel, name, ui::Attr::TextColor).toUInt()});
  }
  return out;
}
// A control whose body is no QLabel also counts as not loaded, since the cast then gives null.
bool PictureLoaded(ui::Ui& u, int panel) {
  auto* label = qobject_cast<QLabel*>(u.Ctrl(panel, "PictureLogo").body());
  return label && !label->pixmap().isNull();
}
}  // namespace

TEST_F(AppFixture, StartupDrawsVariantFive) {
  app->SetExecutableDir(dir());  // a program folder without the bitmaps
  Start();
  const int m = p().MAINP;
  EXPECT_EQ(u().GetCtrlAttribute(m, "DecoLogo", ui::Attr::FrameColor).toUInt(), 0x0080FFu);
  EXPECT_EQ(u().GetCtrlAttribute(m, "PictureLogo", ui::Attr::Left).toInt(), 325);
  EXPECT_EQ(u().GetCtrlAttribute(m, "PictureLogo", ui::Attr::Top).toInt(), 6);
  const auto texts = RuntimeTexts(u(), m);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].text, "TAVOLUX3-Scope V3.4");
  EXPECT_EQ(texts[0].left, 323);
  EXPECT_EQ(texts[0].top, 30);
  EXPECT_EQ(texts[0].size, 18);
  EXPECT_EQ(texts[0].color, 0xFFFFFFu);
  const int tops[] = {5, 20, 35};
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(texts[i].left, 15);
    EXPECT_EQ(texts[i].top, tops[i - 1]);
    EXPECT_EQ(texts[i].size, 12);
    EXPECT_EQ(texts[i].color, 0xFFFFFFu);
  }
  EXPECT_TRUE(texts[2].text.contains("555"));
  EXPECT_TRUE(texts[3].text.contains("example.com"));
  // No bitmap in the program folder: the picture stays empty, the texts are drawn.
  EXPECT_FALSE(PictureLoaded(u(), m));
}

TEST_F(AppFixture, BrandingLoadsTheVariantBitmapFromTheProgramFolder) {
  Start();
  ctx().paths.DataDir = TAVOLUX_BIN_DIR;
  app->shell().ApplyBranding(2);
  EXPECT_TRUE(PictureLoaded(u(), p().MAINP));
  EXPECT_EQ(u().GetCtrlAttribute(p().MAINP, "PictureLogo", ui::Attr::Left).toInt(), 705);
  EXPECT_EQ(RuntimeTexts(u(), p().MAINP).size(), 4u + 4u);  // title and three lines more
}

TEST_F(AppFixture, VariantZeroMovesTheLogoAsideAndOutOfRangeDrawsNothing) {
  Start(false);
  app->shell().ApplyBranding(0);
  EXPECT_EQ(u().GetCtrlAttribute(p().MAINP, "PictureLogo", ui::Attr::Left).toInt(), 800);
  EXPECT_FALSE(PictureLoaded(u(), p().MAINP));
  EXPECT_EQ(RuntimeTexts(u(), p().MAINP).size(), 1u);
  // 13 is one past the last variant and -1 one below the first; an unchanged count shows that
  // neither call added a text.
  app->shell().ApplyBranding(13);
  app->shell().ApplyBranding(-1);
  EXPECT_EQ(RuntimeTexts(u(), p().MAINP).size(), 1u);
}

TEST(Branding, ThirteenVariantsAndEveryBitmapShipped) {
  for (int v = 0; v <= 12; ++v) {
    // Stops the test on null, because the next checks dereference the variant.
    ASSERT_NE(BrandingVariantAt(v), nullptr) << v;
    // Together the two bounds demand exactly lineCount lines.
    EXPECT_LE(BrandingLines(v).size(), BrandingVariantAt(v)->lineCount) << v;
    EXPECT_GE(BrandingLines(v).size(), BrandingVariantAt(v)->lineCount) << v;
    // Variant 0 is exempt because its picture stays empty.
    if (v > 0) {
      EXPECT_TRUE(QFile::exists(TAVOLUX_BIN_DIR "/" + BrandingBitmap(v))) << v;
    }
  }
  EXPECT_EQ(BrandingVariantAt(13), nullptr);
}
