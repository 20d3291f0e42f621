/*
 * Keeps one indicator colour per teach row, the same in four tables and in RowColors, and moves
 * these colours and the row texts to and from attribute files. Colours set by hand, loaded from a
 * file or applied at start-up are all painted by SetRowColor. ReadAttributesFile replaces
 * RowColors and the texts but paints nothing, so ApplyRowColors has to follow it, as both loading
 * methods do.
 */
#include "gui/table_attributes.h"

#include <QDir>
#include <QFileInfo>

#include "gui/context.h"
#include "core/files/whole_file.h"
#include "core/files/attribute_file.h"

namespace tavolux {

namespace {

constexpr const char* kGrid = "GridRowAttributes";
constexpr int kSpecColumn = 1, kColourColumn = 2;
const QString kDialogTitle = QStringLiteral("TableAttributes");

// The three controls of the by-hand mode.
const char* const kManualControls[] = {"EditColorNumericRow", "ButtonSetRowColor", "EditRow"};

}  // namespace

void TableAttributes::RegisterCallbacks(ui::CallbackRegistry& reg) {
  // Committing a row or colour number does not colour anything: it just applies the mode again.
  // The colour is assigned by the button's callback.
  for (const char* name : {"CBF_EditSetColor", "CBF_EditRow", "CBF_EditColorNumericRow"}) {
    reg.Add(name, [this](int, const QString&, ui::Event e) {
      if (e == ui::Event::Commit) ApplyColorMode();
    });
  }
  // The stored callback holds its own copy of action; the reference to reg is used only while this
  // method runs.
  auto onCommit = [&reg](const char* name, std::function<void()> action) {
    reg.Add(name, [action](int, const QString&, ui::Event e) {
      if (e == ui::Event::Commit) action();
    });
  };
  onCommit("CBF_ButtonSetRowColor", [this] { AssignRowColor(); });
  onCommit("CBF_ButtonSaveArray", [this] { SaveTableAttributes(); });
  onCommit("CBF_ButtonGetArray", [this] { LoadTableAttributes(); });
  onCommit("CBF_ButtonSetStartupArray", [this] { SaveStartupAttributes(); });
  reg.AddHelpOnly("CBF_TAP");
}

void TableAttributes::ApplyColorMode() {
  ui::Ui& u = ctx_.ui;
  // Any value other than 0 counts as automatic.
  const bool automatic = u.GetCtrlInt(ctx_.p.TAP, "EditSetColor") != 0;
  for (const char* name : kManualControls) u.SetDimmed(ctx_.p.TAP, name, automatic);
  u.SetCtrlAttribute(ctx_.p.DATAP, "DispLiveColour", ui::Attr::Visible, automatic);
}

void TableAttributes::SetRowColor(int row, uint32_t rgb) {
  if (row < 0 || row >= kTeachRowCount) return;
  ui::Ui& u = ctx_.ui;
  // The tables get the low 24 bits, while RowColors keeps the value as passed: 0x01FF0000 is
  // painted as 0xFF0000 but stored, and later saved, with its upper byte.
  const uint32_t c = rgb & 0xFFFFFFu;
  u.SetTableCellBgColor(ctx_.p.TTP, "GridCtt", 6, row + 1, c);
  u.SetTableCellBgColor(ctx_.p.TAP, kGrid, kColourColumn, row + 1, c);
  u.SetTableCellBgColor(ctx_.p.PARAP2, "EditGridGroups", 2, row + 1, c);
  u.SetTableCellBgColor(ctx_.p.PARAP2, "EditGridHold", 2, row + 2, c);
  ctx_.RowColors[static_cast<size_t>(row)] = rgb;
}

void TableAttributes::AssignRowColor() {
  ui::Ui& u = ctx_.ui;
  SetRowColor(u.GetCtrlInt(ctx_.p.TAP, "EditRow"),
              static_cast<uint32_t>(u.GetCtrlNum(ctx_.p.TAP, "EditColorNumericRow")));
}

void TableAttributes::ApplyRowColors() {
  // SetRowColor stores what it paints: the same value, so RowColors stays as it is.
  for (int r = 0; r < kTeachRowCount; ++r) SetRowColor(r, ctx_.RowColors[static_cast<size_t>(r)]);
}

bool TableAttributes::WriteAttributesFile(const QString& path) {
  // The texts are taken from the grid at the moment of saving, so edits in the panel need no
  // separate step to be included; the colours come from RowColors.
  QStringList specs;
  for (int r = 1; r <= kRowSpecCount; ++r) specs << ctx_.ui.GetTableCellString(ctx_.p.TAP, kGrid, kSpecColumn, r);
  QString error;
  // The namespace is needed because the member function of the same name hides the free one.
  if (tavolux::WriteAttributesFile(path, ctx_.RowColors, specs, &error)) return true;
  ctx_.ui.MessagePopup(QStringLiteral("ATTENTION!"), SaveFailedText(path, error));
  return false;
}

bool TableAttributes::ReadAttributesFile(const QString& path) {
  // The file is read into copies, so a refused file leaves both RowColors and the grid untouched.
  RowColorArray colors = ctx_.RowColors;
  QStringList specs;
  AttributeFileProblem problem;
  if (!tavolux::ReadAttributesFile(path, colors, specs, &problem)) {
    ctx_.ui.MessagePopup(QStringLiteral("ATTENTION!"),
                         QStringLiteral("The table attributes were not loaded from\n%1\n%2\nNothing has been changed.")
                             .arg(QDir::toNativeSeparators(path), problem.text));
    return false;
  }
  ctx_.RowColors = colors;
  // A successful read must deliver at least kRowSpecCount texts, as the list is indexed that far.
  for (int r = 0; r < kRowSpecCount; ++r) ctx_.ui.SetTableCellVal(ctx_.p.TAP, kGrid, kSpecColumn, r + 1, specs[r]);
  return true;
}

void TableAttributes::SaveTableAttributes() {
  QString path;
  // A result below 1 means no file was chosen, and nothing is written.
  if (ctx_.ui.popups().FileSelect(ctx_.paths.DocumentsDir, QStringLiteral("TableAttributes.cfg"),
                                  QStringLiteral("*.cfg"), kDialogTitle, ui::FileDialog::Save, &path) < 1)
    return;
  WriteAttributesFile(path);
}

void TableAttributes::LoadTableAttributes() {
  QString path;
  if (ctx_.ui.popups().FileSelect(ctx_.paths.DocumentsDir, QStringLiteral("TableAttributes.cfg"),
                                  QStringLiteral("*.cfg"), kDialogTitle, ui::FileDialog::Open, &path) < 1)
    return;
  if (ReadAttributesFile(path)) ApplyRowColors();
}

void TableAttributes::SaveStartupAttributes() {
  const QString& path = ctx_.paths.StartupFile;
  // Only a file that is really there may be announced as saved.
  if (!WriteAttributesFile(path)) return;
  ctx_.ui.MessagePopup(QStringLiteral("INFO!"), QStringLiteral("File has been saved as \nstartup configuration file."));
}

void TableAttributes::LoadStartupAttributes() {
  const QString& path = ctx_.paths.StartupFile;
  // A file that does not exist is passed over without a message. The painting below runs in every
  // case, so after a missing or refused file the tables show the colours RowColors already held.
  if (QFileInfo::exists(path)) ReadAttributesFile(path);
  ApplyRowColors();
}

}  // namespace tavolux
