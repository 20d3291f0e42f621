// The table: a grid of numeric, text and colour cells with row and column headings.
#include <QHeaderView>
#include <QJsonArray>
#include <QLineEdit>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include "ui/control.h"
#include "ui/ui_internal.h"

namespace ui {

namespace {

// Numeric cells of a table are edited in a spin box with the column's range.
class CellDelegate : public QStyledItemDelegate {
 public:
  CellDelegate(QObject* parent, const QJsonArray& columns)
      : QStyledItemDelegate(parent), columns_(columns) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override {
    const QJsonObject col = columns_.at(index.column()).toObject();
    const QString type = col.value("type").toString("numeric");
    if (type != "numeric") {
      QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
      if (auto* e = qobject_cast<QLineEdit*>(editor); e && col.contains("maxLength"))
        e->setMaxLength(col.value("maxLength").toInt());
      return editor;
    }
    auto* sb = new QSpinBox(parent);
    sb->setRange(col.value("min").toInt(0), col.value("max").toInt(65535));
    sb->setButtonSymbols(QAbstractSpinBox::NoButtons);
    sb->setFrame(false);
    return sb;
  }

 private:
  QJsonArray columns_;
};

constexpr QAbstractItemView::EditTriggers kEditTriggers =
    QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
    QAbstractItemView::AnyKeyPressed;

class TableControl : public Control {
 public:
  using Control::Control;

  QTableWidget* table() const override { return static_cast<QTableWidget*>(body_); }
  QPoint lastEditedCell() const override { return lastEditedCell_; }

 protected:
  QWidget* buildBody(QWidget* parent, const QJsonObject& def) override {
    const QJsonArray cols = def.value("columns").toArray();
    const int rows = def.value("rows").toInt(1);
    auto* t = new QTableWidget(rows, cols.size(), parent);
    t->setItemDelegate(new CellDelegate(t, cols));
    t->verticalHeader()->setVisible(def.value("rowLabels").toBool(true));
    if (def.contains("rowLabelWidth")) t->verticalHeader()->setFixedWidth(def.value("rowLabelWidth").toInt());
    // Rows can be numbered as the operator knows them (colour numbers from 0) or named.
    const QJsonArray rowTexts = def.value("rowLabelTexts").toArray();
    const int rowStart = def.value("rowLabelStart").toInt(1);
    for (int r = 0; r < rows; ++r) {
      const QString text = r < rowTexts.size() ? rowTexts.at(r).toString()
                                               : QString::number(rowStart + r - rowTexts.size());
      t->setVerticalHeaderItem(r, new QTableWidgetItem(text));
    }
    // The minimum first: the style's minimum (18 px) would otherwise swallow smaller rows.
    t->verticalHeader()->setMinimumSectionSize(10);
    t->verticalHeader()->setDefaultSectionSize(def.value("rowHeight").toInt(18));
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->horizontalHeader()->setMinimumSectionSize(10);
    t->horizontalHeader()->setHighlightSections(false);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setEditTriggers(kEditTriggers);
    for (int c = 0; c < cols.size(); ++c) {
      const QJsonObject col = cols.at(c).toObject();
      t->setHorizontalHeaderItem(c, new QTableWidgetItem(col.value("label").toString()));
      if (col.contains("width")) t->setColumnWidth(c, col.value("width").toInt());
      const QString type = col.value("type").toString("numeric");
      const bool readOnly = col.value("readOnly").toBool(type == "color");
      for (int r = 0; r < rows; ++r) {
        auto* item = new QTableWidgetItem();
        if (type == "numeric") {
          item->setData(Qt::EditRole, col.value("value").toInt(0));
          item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        }
        if (readOnly) item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        t->setItem(r, c, item);
      }
    }
    connect(t, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
      // Remember which cell the operator changed: once the editor closes because another
      // cell was clicked, the active cell is already that other one.
      if (!UiInternal::quiet(ui())) lastEditedCell_ = QPoint(item->column() + 1, item->row() + 1);
      fire(Event::ValueChanged);
      fire(Event::Commit);
    });
    return t;
  }
  bool setOwnAttr(Attr a, const QVariant& v) override {
    if (a != Attr::ReadOnly) return false;
    table()->setEditTriggers(v.toBool() ? QAbstractItemView::NoEditTriggers : kEditTriggers);
    return true;
  }
  bool adjustPalette(QPalette&) const override { return true; }

 private:
  QPoint lastEditedCell_;  // (column, row) the operator last changed; (0, 0) = none
};

}  // namespace

Control* NewTableControl(Ui& ui, int panel, QWidget* parent, const QJsonObject& def) {
  return new TableControl(ui, panel, parent, def);
}

}  // namespace ui
