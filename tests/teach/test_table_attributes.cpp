// The table-attributes panel: row colours in the four tables, the colour mode, attribute files.
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "core/link/sensor_link.h"
#include "gui/acquisition.h"
#include "support/app_fixture.h"
#include "core/files/attribute_file.h"
#include "gui/table_attributes.h"

using namespace tavolux;
using tavolux::test::AppFixture;

namespace {

// Drives the table-attributes panel through real clicks and key presses, then reads colours and
// specifications back from the controls and from the context. CellColours reads one colour number
// from four tables at once, so a test can compare it with All and notice a table that was left
// behind. File tests queue a path in popups.fileAnswers before the click that opens the dialog.
// They then change the values between save and load, so that what comes back can only have come
// from the file.
class TableAttributesTest : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Start(true);
    // Popups raised while starting are dropped here, because later checks count entries in shown
    // from zero.
    popups.shown.clear();
  }
  // The colour of colour number r in each of the four tables, in order.
  std::array<uint32_t, 4> CellColours(int r) {
    // Colour numbers count from 0 and table rows from 1, hence r + 1. EditGridHold sits one row
    // lower: colour 7 is read from row 8 in the first three grids and from row 9 there.
    return {u().GetTableCellBgColor(p().TTP, "GridCtt", 6, r + 1),
            u().GetTableCellBgColor(p().TAP, "GridRowAttributes", 2, r + 1),
            u().GetTableCellBgColor(p().PARAP2, "EditGridGroups", 2, r + 1),
            u().GetTableCellBgColor(p().PARAP2, "EditGridHold", 2, r + 2)};
  }
  static std::array<uint32_t, 4> All(uint32_t c) { return {c, c, c, c}; }
  void Click(int panel, const char* name) { QTest::mouseClick(u().Ctrl(panel, name).body(), Qt::LeftButton); }
  void SetSpec(int r, const QString& s) { u().SetTableCellVal(p().TAP, "GridRowAttributes", 1, r + 1, s); }
  QString Spec(int r) { return u().GetTableCellString(p().TAP, "GridRowAttributes", 1, r + 1); }
  void ChooseColourMode(int mode) {
    // As the operator does: arrow keys on the ring.
    auto* combo = u().Ctrl(p().TAP, "EditSetColor").combo();
    // One key press moves one entry, so the ring must stand next to the wanted mode. The check
    // below catches a wrong start, but an ASSERT in a helper leaves only the helper and the
    // calling test goes on.
    QTest::keyClick(combo, mode == 1 ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(u().GetCtrlInt(p().TAP, "EditSetColor"), mode);
  }
};

}  // namespace

TEST_F(TableAttributesTest, WithoutAStartupFileEveryTableShowsTheDefaultPalette) {
  // Sampled numbers that lie 15 apart share a colour: 0, 15 and 30 are red, 3 and 18 black, 14 and
  // 29 dark red.
  const std::pair<int, uint32_t> cases[] = {{0, 0xFF0000}, {15, 0xFF0000}, {30, 0xFF0000}, {3, 0x000000},
                                            {18, 0x000000}, {14, 0x800000}, {29, 0x800000}};
  for (const auto& [r, rgb] : cases) EXPECT_EQ(CellColours(r), All(rgb)) << "row " << r;
  EXPECT_TRUE(popups.shown.empty());
}

TEST_F(TableAttributesTest, SetColorByHandPaintsTheFourTables) {
  app->shell().ShowSettingsPanel(7);
  u().SetCtrlVal(p().TAP, "EditRow", 7);
  u().SetCtrlVal(p().TAP, "EditColorNumericRow", 0x3366CC);
  Click(p().TAP, "ButtonSetRowColor");
  EXPECT_EQ(CellColours(7), All(0x3366CC));
  // The context has to follow the tables, since colours set straight into RowColors are what a
  // later test saves to a file and loads back.
  EXPECT_EQ(ctx().RowColors[7], 0x3366CCu);
  EXPECT_EQ(CellColours(8), All(0x80FFFF)) << "the neighbour keeps its colour";
}

TEST_F(TableAttributesTest, TheColourSwatchShowsExactlyTheColourARowGets) {
  app->shell().ShowSettingsPanel(7);
  QWidget* swatch = u().Ctrl(p().TAP, "EditColorNumericRow").body();
  // The red and blue parts differ in these colours, so swapped channels would show: 0xFF0000 would
  // come out as 0x0000FF.
  for (uint32_t rgb : {0xAA55FFu, 0xFF0000u, 0x000080u}) {
    u().SetCtrlVal(p().TAP, "EditColorNumericRow", rgb);
    const QImage shot = swatch->grab().toImage();
    // The mask removes the alpha byte that rgb() puts on top, so 0xFFAA55FF compares as 0xAA55FF.
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2).rgb() & 0xFFFFFFu, rgb)
        << std::hex << "swatch for 0x" << rgb;
  }
}

TEST_F(TableAttributesTest, ColourModeDimsTheManualControlsAndShowsTheLiveSwatch) {
  const char* manual[] = {"EditRow", "EditColorNumericRow", "ButtonSetRowColor"};
  ChooseColourMode(1);
  for (const char* c : manual) EXPECT_TRUE(u().IsDimmed(p().TAP, c)) << c;
  EXPECT_TRUE(u().GetCtrlAttribute(p().DATAP, "DispLiveColour", ui::Attr::Visible).toBool());
  ChooseColourMode(0);
  for (const char* c : manual) EXPECT_FALSE(u().IsDimmed(p().TAP, c)) << c;
  EXPECT_FALSE(u().GetCtrlAttribute(p().DATAP, "DispLiveColour", ui::Attr::Visible).toBool());
}

TEST_F(TableAttributesTest, TeachDataToInAutomaticModeTakesTheLiveColour) {
  ChooseColourMode(1);
  // The frame holds 12-bit channels and the colour 8-bit ones: 4095 becomes FF, 2048 becomes 80
  // and 0 stays 00, which gives 0xFF8000. UpdateLiveDisplays has to run before the click, as the
  // frame is filled by hand here.
  ctx().frame.Red = 4095, ctx().frame.Green = 2048, ctx().frame.Blue = 0;
  app->acquisition().UpdateLiveDisplays();
  u().SetCtrlVal(p().TTP, "EditNo", 5);
  Click(p().TTP, "ButtonTeachDataTo");
  EXPECT_EQ(CellColours(5), All(0xFF8000));
  EXPECT_EQ(ctx().RowColors[5], 0xFF8000u);

  ChooseColourMode(0);
  u().SetCtrlVal(p().TTP, "EditNo", 6);
  Click(p().TTP, "ButtonTeachDataTo");
  EXPECT_EQ(CellColours(6), All(0x808000)) << "by hand: TEACH DATA TO leaves the colour";
}

TEST_F(TableAttributesTest, SaveAndLoadThroughTheDialogsRestoreColoursAndSpecifications) {
  const QString path = dir() + "/mine.cfg";
  app->tableAttributes().SetRowColor(2, 0x010203);
  // Number 40 lies beyond the 31 specification rows, so it is set in the context directly. The
  // file must carry it all the same.
  ctx().RowColors[40] = 0xABCDEF;
  SetSpec(0, "white belt");
  SetSpec(30, QString(120, QLatin1Char('z')));
  popups.fileAnswers = {path};
  Click(p().TAP, "ButtonSaveArray");
  ASSERT_TRUE(QFile::exists(path));
  // The one popup counted is the file dialog itself; a message after the save would make it two.
  EXPECT_EQ(popups.shown.size(), 1u) << "no message after a save";
  EXPECT_EQ(popups.shown[0].title, "TableAttributes");

  app->tableAttributes().SetRowColor(2, 0xFFFFFF);
  ctx().RowColors[40] = 0;
  SetSpec(0, "changed");
  popups.fileAnswers = {path};
  Click(p().TAP, "ButtonGetArray");
  EXPECT_EQ(CellColours(2), All(0x010203));
  EXPECT_EQ(ctx().RowColors[40], 0xABCDEFu);
  EXPECT_EQ(Spec(0), "white belt");
  EXPECT_EQ(Spec(30), QString(99, QLatin1Char('z')));

  popups.fileAnswers = {""};  // cancelled: nothing happens
  // This text differs from the "white belt" in the file, so a load that went ahead after the
  // cancel would be seen.
  SetSpec(0, "after");
  Click(p().TAP, "ButtonGetArray");
  EXPECT_EQ(Spec(0), "after");
}

// Mended: long pasted specifications made SAVE and SET AS STARTUP write files that the next LOAD,
// and every start-up, refused, falling back to the default colours. Both files now load back; and
// a specification cell takes no more than a file keeps.
TEST_F(TableAttributesTest, LongSpecificationsSaveAndLoadBackAndTheCellsTakeNoMore) {
  // Each row is filled with its own last digit, so row 3 must come back as 99 times '3' and row 30
  // as 99 times '0'.
  for (int r = 0; r < 31; ++r) SetSpec(r, QString(4000, QLatin1Char('0' + r % 10)));
  app->tableAttributes().SetRowColor(7, 0x070707);
  const QString path = dir() + "/long.cfg";
  popups.fileAnswers = {path};
  Click(p().TAP, "ButtonSaveArray");
  Click(p().TAP, "ButtonSetStartupArray");
  app->tableAttributes().SetRowColor(7, 0xFFFFFF);
  popups.fileAnswers = {path};
  Click(p().TAP, "ButtonGetArray");
  EXPECT_EQ(popups.Count("ATTENTION!"), 0);
  EXPECT_EQ(CellColours(7), All(0x070707));
  EXPECT_EQ(Spec(3), QString(99, QLatin1Char('3')));
  // White is set again so that the second 0x070707 can come only from the startup file, not from
  // the load above.
  app->tableAttributes().SetRowColor(7, 0xFFFFFF);
  app->tableAttributes().LoadStartupAttributes();
  EXPECT_EQ(CellColours(7), All(0x070707));
  EXPECT_EQ(Spec(30), QString(99, QLatin1Char('0')));

  // Typed and pasted into a cell: the editor stops at 99.
  QTableWidget* grid = u().Ctrl(p().TAP, "GridRowAttributes").table();
  ASSERT_TRUE(grid->item(4, 0));
  grid->setCurrentCell(4, 0);
  grid->editItem(grid->item(4, 0));
  // The line edit exists only while a cell is being edited, so it is looked up after editItem.
  auto* editor = grid->findChild<QLineEdit*>();
  ASSERT_TRUE(editor);
  editor->clear();
  QTest::keyClicks(editor, QString(120, QLatin1Char('t')));
  EXPECT_EQ(editor->text().size(), 99);
  editor->clear();
  editor->insert(QString(150, QLatin1Char('p')));  // what a paste does
  EXPECT_EQ(editor->text().size(), 99);
}

TEST_F(TableAttributesTest, ADamagedFileIsRefusedWithTheLineAndChangesNothing) {
  QByteArray text = FormatAttributesFile(DefaultRowColors(), QStringList(31, "x"));
  QList<QByteArray> lines = text.split('\n');
  lines[12] = "  twelve\r";
  const QString path = dir() + "/broken.cfg";
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(lines.join('\n'));
  f.close();

  // Neither value is in the file, whose specifications are all "x". The lines before the damaged
  // one are good, so applying them while reading would show up here.
  app->tableAttributes().SetRowColor(0, 0x111111);
  SetSpec(0, "keep me");
  popups.fileAnswers = {path};
  Click(p().TAP, "ButtonGetArray");
  EXPECT_EQ(popups.LastTitle(), "ATTENTION!");
  EXPECT_TRUE(popups.LastText().contains("Line 13")) << qPrintable(popups.LastText());
  EXPECT_EQ(CellColours(0), All(0x111111));
  EXPECT_EQ(Spec(0), "keep me");
}

TEST_F(TableAttributesTest, SetAsStartupWritesIntoTheProgramFolderAndIsLoadedAtStart) {
  app->tableAttributes().SetRowColor(9, 0x0A0B0C);
  SetSpec(9, "nine");
  // Only the save uses this answer; the startup button writes to its fixed name in the project
  // folder.
  popups.fileAnswers = {dir() + "/elsewhere.cfg"};
  Click(p().TAP, "ButtonSaveArray");
  Click(p().TAP, "ButtonSetStartupArray");
  EXPECT_EQ(popups.LastTitle(), "INFO!");
  EXPECT_EQ(popups.LastText(), "File has been saved as \nstartup configuration file.");
  ASSERT_TRUE(QFile::exists(dir() + "/StartupFile.cfg"));

  // A fresh program in the same folder starts with these attributes.
  app = std::make_unique<Application>();
  // The new object has none of the settings made on the old one. Popups, folder and timeouts must
  // be in place before Start, which reads the startup file from that folder.
  app->ui().SetPopups(&popups);
  app->SetProjectDir(dir());
  app->session().link.AnswerTimeoutS = 0.2;
  app->session().link.IdentTimeoutS = 0.2;
  app->session().link.ConnectTimeoutMs = 1000;
  Start(true);
  EXPECT_EQ(CellColours(9), All(0x0A0B0C));
  EXPECT_EQ(Spec(9), "nine");
  EXPECT_EQ(CellColours(10), All(0x400080));
}

TEST_F(TableAttributesTest, AFailedStartupSaveSaysSoInsteadOfSaved) {
  // The folders in this path do not exist, so the file cannot be opened for writing.
  ctx().paths.StartupFile = dir() + "/missing/folder/StartupFile.cfg";
  Click(p().TAP, "ButtonSetStartupArray");
  EXPECT_EQ(popups.LastTitle(), "ATTENTION!");
  EXPECT_EQ(popups.Count("File has been saved as \nstartup configuration file."), 0);
}
