// SEND and GET with FILE selected, and the RAM / EEPROM / FILE selector, on the real panels.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/files/parameter_file.h"
#include "gui/parameter_panels.h"
#include "gui/parameter_transfer.h"
#include "params_test_util.h"
#include "support/app_fixture.h"
#include "support/hang_guard.h"

using namespace tavolux;
using tavolux::test::AppFixture;
using tavolux::test::RuleStableValues;

namespace {

class FileTransferTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Start(true);
    // Drops what start-up may have shown, so the message counts begin at 0 for the test itself.
    popups.shown.clear();
    app->transfer().ApplySelector(kTargetFile, true);
  }
  void Press(const char* button) { u().Fire(p().MAINP, button, ui::Event::Commit); }
  QString File(const char* name) { return QDir(dir()).filePath(QString::fromLatin1(name)); }
  // The working copy as the panels show it now.
  WorkingCopy Shown() {
    // Reading the panels writes into the shared working copy before the copy is returned. A test
    // that wants to check the working copy as a load left it must do so before calling this.
    app->params().ReadParameterPanels();
    return ctx().wc;
  }
  int Messages() const {
    int n = 0;
    // File dialogs are recorded in the same list, so they are left out by kind.
    for (const auto& s : popups.shown) n += s.kind == "message" ? 1 : 0;
    return n;
  }
  void WriteText(const QString& path, const QByteArray& text) {
    QFile f(path);
    // A failed assertion leaves only this helper, not the calling test. The file is closed when f
    // goes out of scope.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
};

// Records what the program asks of each file dialog, then answers as the scripted popups do.
class DialogRecorder : public ui::ScriptedPopups {
 public:
  struct Call {
    QString dir, name, filter, title;
    bool save;
  };
  int FileSelect(const QString& defaultDir, const QString& defaultName, const QString& filter,
                 const QString& title, ui::FileDialog mode, QString* path) override {
    // Recorded before the scripted answer is given, so a dialog that is then cancelled is counted
    // too.
    calls.push_back({defaultDir, defaultName, filter, title, mode == ui::FileDialog::Save});
    return ScriptedPopups::FileSelect(defaultDir, defaultName, filter, title, mode, path);
  }
  std::vector<Call> calls;
};

// Pass 17 for words to compare just the parameters that have a control; the default also covers
// words 17 to 29.
void ExpectSameParameters(const WorkingCopy& got, const WorkingCopy& want, int words = kParameterWordCount) {
  for (int k = 0; k < words; ++k) EXPECT_EQ(got.params[k], want.params[k]) << "word " << k;
  EXPECT_EQ(got.groups, want.groups);
  EXPECT_EQ(got.hold, want.hold);
  for (int r = 0; r < kTeachRowCount; ++r) EXPECT_EQ(got.teach.rows[r].v, want.teach.rows[r].v) << "row " << r;
}

}  // namespace

TEST_F(FileTransferTest, SaveThenLoadReproducesEveryPanelValueAndTheHiddenWords) {
  const WorkingCopy want = RuleStableValues();
  ctx().wc = want;
  app->params().WriteParameterPanels();

  popups.fileAnswers = {File("Parameter.ini")};
  Press("ButtonSend");
  EXPECT_EQ(Messages(), 0);  // a good save stays silent
  // The single popup is the file dialog itself, which confirms that no success message follows.
  ASSERT_EQ(popups.shown.size(), 1u);
  EXPECT_EQ(popups.shown[0].kind, "file");
  EXPECT_EQ(popups.shown[0].title, "Parameter");
  EXPECT_EQ(app->transfer().ParameterFilePath, File("Parameter.ini"));

  // The file holds the block word for word: hold grid row 1 is word 4, words 17..29 too.
  ParameterFileWords words{};
  ASSERT_TRUE(ReadParameterFile(File("Parameter.ini"), words, nullptr));
  EXPECT_EQ(words[kHold], 345);
  EXPECT_EQ(words[21], 65535);
  // 30 + 7 * 30 + 6 = 246, the last word of the file, is the hold value of the last teach row.
  EXPECT_EQ(words[30 + 7 * 30 + 6], want.hold[30]);

  // Scramble panels and working copy, then load.
  ctx().wc = RuleStableValues(3);
  ctx().wc.params[kTrigger] = 0;
  app->params().WriteParameterPanels();
  // Words 17 to 29 have no control, so they are cleared separately. After this the file alone can
  // bring them back.
  for (int k = 17; k < kParameterWordCount; ++k) ctx().wc.params[k] = 0;
  popups.fileAnswers = {File("Parameter.ini")};
  Press("ButtonGet");
  EXPECT_EQ(Messages(), 0);
  // The working copy is compared first, because Shown() on the next line overwrites its panel
  // values.
  ExpectSameParameters(ctx().wc, want);  // words 17..29 live only in the working copy
  ExpectSameParameters(Shown(), want);
  EXPECT_FALSE(u().IsDimmed(p().MAINP, "ButtonSend"));  // busy state ended
}

TEST_F(FileTransferTest, MaxColNoAboveThirtyOneArrivesAsThirtyOne) {
  ParameterFileWords words = FileWordsOf(ctx().wc.block);
  // 50 is a valid number for the file format, so the load succeeds; the cut to 31 happens
  // afterwards and must reach both panel and working copy.
  words[kMaxColNo] = 50;
  ASSERT_TRUE(WriteParameterFile(File("fifty.ini"), words, nullptr));
  popups.fileAnswers = {File("fifty.ini")};
  Press("ButtonGet");
  EXPECT_EQ(u().GetCtrlInt(p().PARAP1, "EditMaxcolNo"), 31);
  EXPECT_EQ(ctx().wc.params[kMaxColNo], 31);
}

TEST_F(FileTransferTest, RefusedFileSaysWhichLineAndChangesNothing) {
  const WorkingCopy want = RuleStableValues();
  ctx().wc = want;
  app->params().WriteParameterPanels();
  QList<QByteArray> lines = FormatParameterFile(FileWordsOf(ctx().wc.block)).split('\n');
  struct Case {
    const char* file;
    QByteArray text;
    const char* says;
  };
  QList<QByteArray> bad = lines;
  bad[99] = "  12x\r";
  QList<QByteArray> big = lines;
  big[6] = "70000\r";
  const Case cases[] = {
      {"short.ini", lines.mid(0, 200).join('\n'), "Line 201 "},
      {"text.ini", bad.join('\n'), "Line 100 "},
      {"big.ini", big.join('\n'), "Line 7 "},
  };
  for (const Case& c : cases) {
    WriteText(File(c.file), c.text);
    popups.shown.clear();
    popups.fileAnswers = {File(c.file)};
    // Word 20 has no control, so checking the panels would miss a change to it; 4711 makes one
    // visible in the working copy.
    ctx().wc.params[20] = 4711;  // the working copy stays too
    Press("ButtonGet");
    ASSERT_EQ(Messages(), 1) << c.file;
    EXPECT_EQ(popups.LastTitle(), "ATTENTION!");
    EXPECT_TRUE(popups.LastText().contains(QString::fromLatin1(c.says))) << popups.LastText().toStdString();
    EXPECT_TRUE(popups.LastText().contains(QDir::toNativeSeparators(File(c.file))));
    EXPECT_EQ(ctx().wc.params[20], 4711);
    // Limited to 17 words, since word 20 now differs from want by design.
    ExpectSameParameters(Shown(), want, 17);
  }
}

TEST_F(FileTransferTest, FailedSaveIsReportedAndCancelChangesNothing) {
  popups.fileAnswers = {File("no/such/folder/Parameter.ini")};
  Press("ButtonSend");
  ASSERT_EQ(Messages(), 1);
  EXPECT_EQ(popups.LastTitle(), "ATTENTION!");
  EXPECT_TRUE(popups.LastText().contains("NOT saved"));

  // A folder where the file should go cannot be replaced by it.
  ASSERT_TRUE(QDir(dir()).mkdir("taken.ini"));
  // The dialog answer names an existing folder, so the save fails at the target itself and not for
  // want of a parent folder.
  popups.fileAnswers = {File("taken.ini")};
  Press("ButtonSend");
  EXPECT_EQ(Messages(), 2);
  EXPECT_TRUE(QFileInfo(File("taken.ini")).isDir());

  // Cancelled dialogs: no file, no message, the path stays.
  const QString before = app->transfer().ParameterFilePath;
  // An empty path stands for a cancelled dialog, one for SEND and one for GET.
  popups.fileAnswers = {QString(), QString()};
  Press("ButtonSend");
  Press("ButtonGet");
  EXPECT_EQ(Messages(), 2);
  EXPECT_EQ(app->transfer().ParameterFilePath, before);
  EXPECT_FALSE(QFile::exists(File("Parameter.ini")));
}

// GET from a FIFO (or a device) as the parameter file: refused at once, the file named, the panels
// as they were.
TEST_F(FileTransferTest, AFifoOrADeviceIsNoParameterFileToLoad) {
  // A plain open of a FIFO for reading waits until someone opens it for writing, and /dev/zero
  // never reaches an end. Both must be turned down before any reading starts.
  ASSERT_EQ(::mkfifo(QFile::encodeName(File("pipe.ini")).constData(), 0600), 0);
  const WorkingCopy before = Shown();
  for (const QString& file : {File("pipe.ini"), QStringLiteral("/dev/zero")}) {
    popups.fileAnswers = {file};
    {
      // The inner block ends the guard as soon as Press returns, so it covers the load and not the
      // checks after it.
      test::HangGuard guard("GET from " + file.toStdString());
      Press("ButtonGet");
    }
    ASSERT_EQ(popups.LastTitle(), "ATTENTION!");
    EXPECT_TRUE(popups.LastText().contains(file + " is not a regular file; refused")) << qPrintable(popups.LastText());
    EXPECT_TRUE(popups.LastText().contains("unchanged")) << qPrintable(popups.LastText());
    ExpectSameParameters(Shown(), before);
  }
}

// Real clicks: a click on the lit EEPROM or FILE switches it off and RAM on; RAM cannot be switched
// off by itself.
TEST_F(FileTransferTest, SelectorClicksAlwaysKeepOneTargetWithRamAsFallback) {
  struct Step {
    const char* button;
    uint16_t target;
  };
  // The set-up left FILE selected. The second click on a lit EEPROM or FILE falls back to RAM,
  // while the second click on RAM changes nothing.
  const Step steps[] = {
      {"SelectEEPROM", kTargetEeprom}, {"SelectEEPROM", kTargetRam}, {"SelectFILE", kTargetFile},
      {"SelectRAM", kTargetRam},       {"SelectRAM", kTargetRam},    {"SelectFILE", kTargetFile},
      {"SelectFILE", kTargetRam},      {"SelectEEPROM", kTargetEeprom}, {"SelectFILE", kTargetFile},
  };
  const char* buttons[] = {"SelectRAM", "SelectEEPROM", "SelectFILE"};
  int step = 0;
  for (const Step& s : steps) {
    QTest::mouseClick(u().Ctrl(p().MAINP, s.button).body(), Qt::LeftButton);
    EXPECT_EQ(ctx().ParameterTarget, s.target) << step << " " << s.button;
    // The buttons are listed in the order of the target values, RAM 1, EEPROM 2, FILE 3, so i + 1
    // is the target of button i and just one may be lit.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(u().GetCtrlInt(p().MAINP, buttons[i]), i + 1 == s.target ? 1 : 0) << step << " " << buttons[i];
    ++step;
  }
}

TEST_F(FileTransferTest, BothDialogsOfferParameterIniInTheLastFolderChosen) {
  DialogRecorder dialogs;
  u().SetPopups(&dialogs);
  ASSERT_TRUE(QDir(dir()).mkdir("sub"));
  const QString chosen = QDir(dir()).filePath("sub/Settings.ini");
  dialogs.fileAnswers = {chosen, chosen, QString()};
  Press("ButtonSend");
  Press("ButtonGet");
  Press("ButtonSend");  // cancelled: the folder stays the one chosen before
  // dialogs is a local object, so the fixture's own popups are put back before it goes out of
  // scope.
  u().SetPopups(&popups);

  struct Want {
    QString dir;
    bool save;
  };
  // The first dialog opens in the program's folder. The next two open in "sub", the folder of the
  // file just saved, and GET takes it over from SEND.
  const Want want[] = {{dir(), true}, {QDir(dir()).filePath("sub"), false}, {QDir(dir()).filePath("sub"), true}};
  ASSERT_EQ(dialogs.calls.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const DialogRecorder::Call& c = dialogs.calls[i];
    // Both sides are made absolute, so a different spelling of the same folder, such as a relative
    // one, does not fail the test.
    EXPECT_EQ(QFileInfo(c.dir).absoluteFilePath(), QFileInfo(want[i].dir).absoluteFilePath()) << i;
    EXPECT_EQ(c.name, "Parameter.ini") << i;
    EXPECT_EQ(c.filter, "*.ini") << i;
    EXPECT_EQ(c.title, "Parameter") << i;
    EXPECT_EQ(c.save, want[i].save) << i;
  }
  EXPECT_TRUE(QFile::exists(chosen));  // any name is accepted
  EXPECT_EQ(app->transfer().ParameterFilePath, chosen);
}
