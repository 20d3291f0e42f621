// The access-password popup and the calibration password, on the real popups.
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QTextStream>
#include <gtest/gtest.h>

#include "app/password_file.h"
#include "app/passwords.h"
#include "support/app_fixture.h"

using namespace tavolux;
using tavolux::test::AppFixture;

namespace {
const QString kWrong = "Wrong password. \nPlease try again.";

QStringList FileLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  QStringList lines;
  QTextStream in(&f);
  while (!in.atEnd()) lines << in.readLine();
  return lines;
}
}  // namespace

class AccessPopup : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Start();
    app->InstallAccessPopup();
  }
  Passwords& pw() { return *ctx().passwords; }
  void Type(const char* field, const QString& text) { u().SetCtrlVal(p().PwAccessP, field, text); }
  bool Unlocked() { return !u().IsDimmed(p().PwAccessP, "ButtonEnterAccess"); }
};

TEST_F(AccessPopup, DefaultPasswordUnlocksAndWrongOneClearsTheFields) {
  EXPECT_TRUE(u().IsPopupInstalled(p().PwAccessP));
  EXPECT_FALSE(Unlocked());
  EXPECT_TRUE(u().IsDimmed(p().PwAccessP, "SringNewPwAccess"));
  Type("StringEnterPwAccess", "1234");
  Type("SringNewPwAccess", "x");
  pw().CheckAccessPassword();
  EXPECT_EQ(popups.LastTitle(), "ATTENTION!");
  EXPECT_EQ(popups.LastText(), kWrong);
  EXPECT_EQ(u().GetCtrlString(p().PwAccessP, "StringEnterPwAccess"), "");
  EXPECT_EQ(u().GetCtrlString(p().PwAccessP, "SringNewPwAccess"), "");
  EXPECT_FALSE(Unlocked());
  Type("StringEnterPwAccess", "5831");
  pw().CheckAccessPassword();
  EXPECT_TRUE(Unlocked());
  EXPECT_FALSE(u().IsDimmed(p().PwAccessP, "SringConfirmPwAccess"));
  EXPECT_FALSE(u().IsDimmed(p().PwAccessP, "ButtonSavePwChangeAccess"));
  EXPECT_TRUE(u().IsPopupInstalled(p().PwAccessP));
}

// The password field takes at most 20 characters, shown as "*".
TEST_F(AccessPopup, FieldsAreMaskedAndLimited) {
  QLineEdit* e = u().Ctrl(p().PwAccessP, "StringEnterPwAccess").lineEdit();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->echoMode(), QLineEdit::Password);
  EXPECT_EQ(e->maxLength(), 20);
  EXPECT_TRUE(e->styleSheet().contains("42"));
}

TEST_F(AccessPopup, SavingEmptyFieldsKeepsPasswordAndRewritesTheFile) {
  Type("StringEnterPwAccess", "5831");
  pw().CheckAccessPassword();
  pw().SavePasswordChange();
  EXPECT_FALSE(u().IsPopupInstalled(p().PwAccessP));
  const QStringList lines = FileLines(ctx().paths.PasswordFile);
  ASSERT_EQ(lines.size(), 100);
  EXPECT_TRUE(VerifyPassword(lines[36], "5831"));
  for (int i = 0; i < 100; ++i) {
    if (i == 36) continue;
    EXPECT_LE(lines[i].size(), 18) << i;
    EXPECT_FALSE(lines[i].contains(' ')) << i;
  }
}

TEST_F(AccessPopup, NewPasswordHoldsAfterRestartAndTheOldOneNoLonger) {
  Type("StringEnterPwAccess", "5831");
  pw().CheckAccessPassword();
  Type("SringNewPwAccess", "amber-7");
  Type("SringConfirmPwAccess", "amber-7");
  pw().SavePasswordChange();
  EXPECT_FALSE(u().IsPopupInstalled(p().PwAccessP));

  Application again;
  again.ui().SetPopups(&popups);
  again.SetProjectDir(dir());
  ASSERT_TRUE(again.LoadPanels(test::PanelFilePath()));
  again.InitApplication();
  again.InstallAccessPopup();
  Passwords& pw2 = *again.context().passwords;
  const int popup = again.context().p.PwAccessP;
  again.ui().SetCtrlVal(popup, "StringEnterPwAccess", "5831");
  pw2.CheckAccessPassword();
  EXPECT_TRUE(again.ui().IsDimmed(popup, "ButtonEnterAccess"));
  again.ui().SetCtrlVal(popup, "StringEnterPwAccess", "amber-7");
  pw2.CheckAccessPassword();
  EXPECT_FALSE(again.ui().IsDimmed(popup, "ButtonEnterAccess"));
}

TEST_F(AccessPopup, DifferingConfirmationIsRefusedAndTheFileUntouched) {
  Type("StringEnterPwAccess", "5831");
  pw().CheckAccessPassword();
  Type("SringNewPwAccess", "one");
  Type("SringConfirmPwAccess", "two");
  pw().SavePasswordChange();
  EXPECT_EQ(popups.LastText(), "Confirm password failed. \nPlease try again.");
  EXPECT_EQ(u().GetCtrlString(p().PwAccessP, "SringNewPwAccess"), "");
  EXPECT_EQ(u().GetCtrlString(p().PwAccessP, "SringConfirmPwAccess"), "");
  EXPECT_FALSE(QFile::exists(ctx().paths.PasswordFile));
  EXPECT_TRUE(u().IsPopupInstalled(p().PwAccessP));
}

// A save that cannot be written says so and keeps the password that is in force.
TEST_F(AccessPopup, UnwritableFolderKeepsOldPasswordAndSaysSo) {
  Type("StringEnterPwAccess", "5831");
  pw().CheckAccessPassword();
  ctx().paths.PasswordFile = dir() + "/missing-folder/pwprt.zip";
  Type("SringNewPwAccess", "new");
  Type("SringConfirmPwAccess", "new");
  pw().SavePasswordChange();
  EXPECT_TRUE(popups.LastText().contains("could not be saved"));
  EXPECT_TRUE(u().IsPopupInstalled(p().PwAccessP));
  EXPECT_TRUE(VerifyPassword(pw().CurrentAccessRecord(), "5831"));
}

// Return in the password field checks it; the now enabled ENTER is the popup's default button.
TEST_F(AccessPopup, ReturnInThePasswordFieldUnlocksAndEnters) {
  QLineEdit* e = u().Ctrl(p().PwAccessP, "StringEnterPwAccess").lineEdit();
  u().PanelWidget(p().PwAccessP)->activateWindow();
  e->setFocus();
  QTest::keyClicks(e, "5831");
  QTest::keyClick(e, Qt::Key_Return);
  EXPECT_FALSE(u().IsPopupInstalled(p().PwAccessP));
}

TEST_F(AppFixture, CalibrationPasswordOpensOffsetPanel) {
  Start();
  app->shell().ShowSettingsPanel(6);
  u().FirePanel(p().CALIBP1, ui::Event::RightDoubleClick);
  EXPECT_TRUE(u().IsPopupInstalled(p().PwCalib2P));
  u().SetCtrlVal(p().PwCalib2P, "StringEnterPwCalP2", "granite");
  ctx().passwords->CheckCalibrationPassword();
  EXPECT_EQ(popups.LastText(), kWrong);
  EXPECT_TRUE(u().IsPopupInstalled(p().PwCalib2P));
  u().FirePanel(p().PwCalib2P, ui::Event::Close);
  EXPECT_FALSE(u().IsPopupInstalled(p().PwCalib2P));
  EXPECT_EQ(app->shell().CurrentSettingsPanel(), 6);
  u().FirePanel(p().CALIBP1, ui::Event::RightDoubleClick);
  EXPECT_EQ(u().GetCtrlString(p().PwCalib2P, "StringEnterPwCalP2"), "");
  u().SetCtrlVal(p().PwCalib2P, "StringEnterPwCalP2", "quartz");
  ctx().passwords->CheckCalibrationPassword();
  EXPECT_FALSE(u().IsPopupInstalled(p().PwCalib2P));
  EXPECT_EQ(app->shell().CurrentSettingsPanel(), 8);
  EXPECT_EQ(app->shell().MarkedNavigationButton(), "ButtonCalibrate");
}
