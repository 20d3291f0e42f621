// List items of rings and combo boxes, the password field and the combo box.
#include "ui/ui.h"

#include <QComboBox>
#include <QLineEdit>
#include <algorithm>

#include "ui/control.h"
#include "ui/ui_internal.h"

namespace ui {

// Reads and edits the item list behind a control through its QComboBox, with indices counted from
// 0. Each method looks the control up with need() and works on what combo() returns; without a
// box, readers give 0, -1 or an empty value and writers do nothing. The Combo_ item methods also
// require isCombo(), and an edit of the list puts back the text in the edit field afterwards,
// because Qt may change it when items come or go.
int Ui::GetNumListItems(int panel, const QString& name) const {
  QComboBox* c = need(panel, name).combo();
  return c ? c->count() : 0;
}

QVariant Ui::GetValueFromIndex(int panel, const QString& name, int index) const {
  QComboBox* c = need(panel, name).combo();
  return c && index >= 0 && index < c->count() ? c->itemData(index) : QVariant();
}

QString Ui::GetLabelFromIndex(int panel, const QString& name, int index) const {
  QComboBox* c = need(panel, name).combo();
  return c && index >= 0 && index < c->count() ? c->itemText(index) : QString();
}

// Compares item data, not labels, and the first of several equal values wins. -1 means either no
// match or no box.
int Ui::GetIndexFromValue(int panel, const QString& name, const QVariant& value) const {
  QComboBox* c = need(panel, name).combo();
  if (!c) return -1;
  for (int i = 0; i < c->count(); ++i) {
    if (c->itemData(i) == value) return i;
  }
  return -1;
}

void Ui::InsertListItem(int panel, const QString& name, int index, const QString& label,
                        const QVariant& value) {
  QComboBox* c = need(panel, name).combo();
  if (!c) return;
  Quiet q(quiet_);
  // An index outside the list appends: with 3 items, -1, 3 and 7 all insert at position 3.
  c->insertItem(index < 0 || index > c->count() ? c->count() : index, label, value);
}

void Ui::DeleteListItem(int panel, const QString& name, int index, int count) {
  QComboBox* c = need(panel, name).combo();
  if (!c || index < 0 || index >= c->count()) return;
  Quiet q(quiet_);
  // A negative count means up to the end, and a larger one is cut to what is left: 5 items, index
  // 3 and count 10 remove 2.
  const int n = count < 0 ? c->count() - index : std::min(count, c->count() - index);
  const QString keep = c->isEditable() ? c->currentText() : QString();
  // The index stays the same because the later items move up after each removal.
  for (int i = 0; i < n; ++i) c->removeItem(index);
  if (c->isEditable()) c->setEditText(keep);  // the field keeps what it shows
}

void Ui::ReplaceListItem(int panel, const QString& name, int index, const QString& label,
                         const QVariant& value) {
  QComboBox* c = need(panel, name).combo();
  if (!c || index < 0 || index >= c->count()) return;
  Quiet q(quiet_);
  c->setItemText(index, label);
  c->setItemData(index, value);
}

int Ui::GetCtrlIndex(int panel, const QString& name) const {
  QComboBox* c = need(panel, name).combo();
  return c ? c->currentIndex() : -1;
}

// An index of -1 leaves no item selected.
void Ui::SetCtrlIndex(int panel, const QString& name, int index) {
  QComboBox* c = need(panel, name).combo();
  if (!c) return;
  Quiet q(quiet_);
  c->setCurrentIndex(index);
}

// ---------------------------------------------------------------------------------------------
// Password field and combo box

void Ui::PasswordCtrl_ConvertFromString(int panel, const QString& name, int maxLength, QChar mask) {
  need(panel, name).convertToPassword(maxLength, mask);
}

void Ui::Combo_NewComboBox(int panel, const QString& name) {
  Quiet q(quiet_);
  need(panel, name).convertToCombo();
}

void Ui::Combo_InsertComboItem(int panel, const QString& name, int index, const QString& text) {
  Control& c = need(panel, name);
  if (!c.isCombo()) return;
  Quiet q(quiet_);
  QComboBox* box = c.combo();
  // Inserting into an empty box makes the new item current and would put its text into the field.
  const QString keep = box->currentText();
  box->insertItem(index < 0 || index > box->count() ? box->count() : index, text);
  box->setEditText(keep);
}

void Ui::Combo_DeleteComboItem(int panel, const QString& name, int index, int count) {
  if (need(panel, name).isCombo()) DeleteListItem(panel, name, index, count);
}

int Ui::Combo_GetIndexFromValue(int panel, const QString& name, const QString& text) const {
  Control& c = need(panel, name);
  if (!c.isCombo()) return -1;
  // Searches the visible text, whole and case-sensitive, whereas GetIndexFromValue searches the
  // item data.
  return c.combo()->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

int Ui::Combo_GetNumItems(int panel, const QString& name) const {
  Control& c = need(panel, name);
  return c.isCombo() ? c.combo()->count() : 0;
}

QString Ui::Combo_GetItem(int panel, const QString& name, int index) const {
  Control& c = need(panel, name);
  return c.isCombo() ? c.combo()->itemText(index) : QString();
}

void Ui::Combo_SetColor(int panel, const QString& name, uint32_t rgb) {
  Control& c = need(panel, name);
  if (!c.isCombo()) return;
  QPalette pal = c.combo()->palette();
  pal.setColor(QPalette::Base, Rgb(rgb));
  pal.setColor(QPalette::Button, Rgb(rgb));
  c.combo()->setPalette(pal);
  // The edit field gets the palette as well as the box. lineEdit() is null unless the box is
  // editable, so this relies on every isCombo() box being so.
  c.combo()->lineEdit()->setPalette(pal);
}

}  // namespace ui
