// Table cells, headings and row labels (column and row from 1).
#include "ui/ui.h"

#include <QTableWidget>
#include <cmath>

#include "ui/control.h"
#include "ui/ui_internal.h"

namespace ui {

namespace {
// Reads and writes table cells, headings and row labels, taking column and row from 1 and turning
// them into Qt's row and column from 0. Cell access goes through CellOf, which gives null outside
// the table and creates a missing item, so even reading an empty cell adds one. Writers of cells
// and labels ignore a place outside the table, and readers return a default there. Heading and
// label items are made when a write first needs them.
QTableWidgetItem* CellOf(QTableWidget* t, int col, int row) {
  if (!t || col < 1 || row < 1 || col > t->columnCount() || row > t->rowCount()) return nullptr;
  QTableWidgetItem* item = t->item(row - 1, col - 1);
  if (!item) {
    item = new QTableWidgetItem();
    t->setItem(row - 1, col - 1, item);
  }
  return item;
}
}  // namespace

void Ui::SetTableCellVal(int panel, const QString& name, int col, int row, double value) {
  Quiet q(quiet_);
  if (QTableWidgetItem* item = CellOf(need(panel, name).table(), col, row)) {
    // Whole numbers are stored as int: 3.0 becomes 3, while 2.5 stays a double. The limit keeps
    // the cast within the range of int, so 3e9 also stays a double, as do infinity and NaN.
    if (value == std::floor(value) && std::fabs(value) < 2e9)
      item->setData(Qt::EditRole, static_cast<int>(value));
    else
      item->setData(Qt::EditRole, value);
  }
}

void Ui::SetTableCellVal(int panel, const QString& name, int col, int row, const QString& text) {
  Quiet q(quiet_);
  if (QTableWidgetItem* item = CellOf(need(panel, name).table(), col, row)) item->setText(text);
}

double Ui::GetTableCellNum(int panel, const QString& name, int col, int row) const {
  QTableWidgetItem* item = CellOf(need(panel, name).table(), col, row);
  // Text is converted, so "12" gives 12. Text that is no number gives 0, the same as an empty cell
  // or one outside the table.
  return item ? item->data(Qt::EditRole).toDouble() : 0;
}

QString Ui::GetTableCellString(int panel, const QString& name, int col, int row) const {
  QTableWidgetItem* item = CellOf(need(panel, name).table(), col, row);
  return item ? item->text() : QString();
}

void Ui::SetTableCellBgColor(int panel, const QString& name, int col, int row, uint32_t rgb) {
  Quiet q(quiet_);
  if (QTableWidgetItem* item = CellOf(need(panel, name).table(), col, row))
    item->setBackground(Rgb(rgb));
}

uint32_t Ui::GetTableCellBgColor(int panel, const QString& name, int col, int row) const {
  QTableWidgetItem* item = CellOf(need(panel, name).table(), col, row);
  // A cell that was never given a background reads as white, and so does one outside the table.
  if (!item || item->background().style() == Qt::NoBrush) return 0xFFFFFF;
  return RgbOf(item->background().color());
}

QPoint Ui::GetActiveTableCell(int panel, const QString& name) const {
  QTableWidget* t = need(panel, name).table();
  if (!t) return {1, 1};
  const int r = t->currentRow(), c = t->currentColumn();
  // The point holds column in x and row in y. Qt's current row 2 and column 0 give (1, 3); with no
  // current cell, Qt's -1 becomes 1.
  return {c < 0 ? 1 : c + 1, r < 0 ? 1 : r + 1};
}

void Ui::SetActiveTableCell(int panel, const QString& name, int col, int row) {
  Quiet q(quiet_);
  // The row goes first in Qt's call. Unlike the cell methods, this one does not check the range
  // itself.
  if (QTableWidget* t = need(panel, name).table()) t->setCurrentCell(row - 1, col - 1);
}

int Ui::GetNumTableRows(int panel, const QString& name) const {
  QTableWidget* t = need(panel, name).table();
  return t ? t->rowCount() : 0;
}

int Ui::GetNumTableColumns(int panel, const QString& name) const {
  QTableWidget* t = need(panel, name).table();
  return t ? t->columnCount() : 0;
}

void Ui::SetTableColumnLabel(int panel, const QString& name, int col, const QString& label) {
  QTableWidget* t = need(panel, name).table();
  if (!t || col < 1 || col > t->columnCount()) return;
  Quiet q(quiet_);
  if (QTableWidgetItem* h = t->horizontalHeaderItem(col - 1))
    h->setText(label);  // keeps the heading's visibility
  else
    t->setHorizontalHeaderItem(col - 1, new QTableWidgetItem(label));
}

QString Ui::GetTableColumnLabel(int panel, const QString& name, int col) const {
  QTableWidget* t = need(panel, name).table();
  // A column without a heading item gives an empty string, although Qt shows its number on screen.
  if (!t || col < 1 || col > t->columnCount() || !t->horizontalHeaderItem(col - 1)) return {};
  return t->horizontalHeaderItem(col - 1)->text();
}

void Ui::SetTableRowLabel(int panel, const QString& name, int row, const QString& label) {
  QTableWidget* t = need(panel, name).table();
  if (!t || row < 1 || row > t->rowCount()) return;
  Quiet q(quiet_);
  if (QTableWidgetItem* h = t->verticalHeaderItem(row - 1))
    h->setText(label);  // keeps the label's colour
  else
    t->setVerticalHeaderItem(row - 1, new QTableWidgetItem(label));
}

void Ui::SetTableRowLabelColor(int panel, const QString& name, int row, uint32_t rgb) {
  QTableWidget* t = need(panel, name).table();
  if (!t || row < 1 || row > t->rowCount()) return;
  Quiet q(quiet_);
  QTableWidgetItem* h = t->verticalHeaderItem(row - 1);
  if (!h) {
    // Qt shows the row number while there is no item; the new item carries the same number so that
    // setting a colour does not blank the label.
    h = new QTableWidgetItem(QString::number(row));
    t->setVerticalHeaderItem(row - 1, h);
  }
  h->setForeground(Rgb(rgb));
}

uint32_t Ui::GetTableRowLabelColor(int panel, const QString& name, int row) const {
  QTableWidget* t = need(panel, name).table();
  if (!t || row < 1 || row > t->rowCount()) return 0;
  QTableWidgetItem* h = t->verticalHeaderItem(row - 1);
  // 0 is returned for a label without its own colour and for a row outside the table, so it cannot
  // be told from black.
  if (!h || h->foreground().style() == Qt::NoBrush) return 0;
  return RgbOf(h->foreground().color());
}

namespace {
// Item data role on a heading that records whether it is hidden. It lies above Qt::UserRole, clear
// of the roles Qt uses itself.
constexpr int kHiddenHeadingRole = Qt::UserRole + 1;
}

void Ui::SetTableColumnLabelVisible(int panel, const QString& name, int col, bool visible) {
  QTableWidget* t = need(panel, name).table();
  if (!t || col < 1 || col > t->columnCount()) return;
  Quiet q(quiet_);
  QTableWidgetItem* h = t->horizontalHeaderItem(col - 1);
  if (!h) {
    h = new QTableWidgetItem(QString());
    t->setHorizontalHeaderItem(col - 1, h);
  }
  // The text stays, drawn in no colour, so a later relabel keeps the heading hidden.
  h->setForeground(visible ? QBrush() : QBrush(Qt::transparent));
  // Kept beside the colour, so IsTableColumnLabelVisible need not judge by the brush.
  h->setData(kHiddenHeadingRole, !visible);
}

bool Ui::IsTableColumnLabelVisible(int panel, const QString& name, int col) const {
  QTableWidget* t = need(panel, name).table();
  if (!t || col < 1 || col > t->columnCount()) return false;
  QTableWidgetItem* h = t->horizontalHeaderItem(col - 1);
  // A heading without an item, or one whose role was never set, counts as visible; a column
  // outside the table does not.
  return !h || !h->data(kHiddenHeadingRole).toBool();
}

QPoint Ui::GetLastEditedTableCell(int panel, const QString& name) const {
  return need(panel, name).lastEditedCell();
}

void Ui::SetTableColumnDimmed(int panel, const QString& name, int col, bool dimmed) {
  QTableWidget* t = need(panel, name).table();
  if (!t || col < 1 || col > t->columnCount()) return;
  Quiet q(quiet_);
  for (int r = 0; r < t->rowCount(); ++r) {
    // Creates missing items, so empty cells are dimmed too. It cannot be null here, as column and
    // row are within the table. Rows added later are not covered.
    QTableWidgetItem* item = CellOf(t, col, r + 1);
    // Without the enabled flag Qt greys the cell and refuses selection as well as editing.
    // Undimming sets both flags, whatever they were before.
    item->setFlags(dimmed ? item->flags() & ~(Qt::ItemIsEditable | Qt::ItemIsEnabled)
                          : item->flags() | Qt::ItemIsEditable | Qt::ItemIsEnabled);
  }
}

}  // namespace ui
