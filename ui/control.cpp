#include "ui/control.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <cmath>
#include <qcustomplot.h>

#include "ui/graph_state.h"
#include "ui/ui_internal.h"

namespace ui {

namespace {

const struct {
  const char* name;
  Kind kind;
} kKinds[] = {
    {"command", Kind::Command},         {"toggle", Kind::Toggle},
    {"numeric", Kind::Numeric},         {"numericDisplay", Kind::NumericDisplay},
    {"string", Kind::String},           {"textMessage", Kind::TextMessage},
    {"textBox", Kind::TextBox},         {"ring", Kind::Ring},
    {"slider", Kind::Slider},           {"led", Kind::Led},
    {"binarySwitch", Kind::BinarySwitch}, {"colorNumeric", Kind::ColorNumeric},
    {"table", Kind::Table},             {"graph", Kind::Graph},
    {"stripChart", Kind::StripChart},   {"picture", Kind::Picture},
    {"decoration", Kind::Decoration},
};

QColor ColorFrom(const QJsonValue& v, const QColor& fallback) {
  if (v.isString()) {
    QColor c(v.toString());
    if (c.isValid()) return c;
  }
  return fallback;
}

// A round lamp.
class LedWidget : public QWidget {
 public:
  explicit LedWidget(QWidget* parent) : QWidget(parent) {}
  QColor color = Qt::darkGreen;
  bool dimmedLook = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int d = std::min(width(), height()) - 2;
    QRadialGradient g(QPointF(width() / 2.0 - d / 6.0, height() / 2.0 - d / 6.0), d / 1.5);
    g.setColorAt(0, color.lighter(160));
    g.setColorAt(1, color);
    p.setBrush(g);
    p.setPen(QPen(QColor(80, 80, 80), 1));
    p.drawEllipse(QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d));
  }
};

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

}  // namespace

bool KindFromName(const QString& name, Kind* kind) {
  for (const auto& k : kKinds) {
    if (name == QLatin1String(k.name)) {
      *kind = k.kind;
      return true;
    }
  }
  return false;
}

Control::Control(Ui& ui, int panel, QWidget* parent, const QJsonObject& def)
    : QObject(parent), ui_(ui), panel_(panel) {
  name_ = def.value("name").toString();
  callback_ = def.value("callback").toString();
  help_ = def.value("help").toString();
  helpTitle_ = def.value("helpTitle").toString();
  labelPos_ = def.value("labelPos").toString("top");
  precision_ = def.value("precision").toInt(0);
  KindFromName(def.value("kind").toString(), &kind_);
  build(parent, def);
}

Control::~Control() = default;

void Control::watch(QWidget* w) {
  w->installEventFilter(this);
  w->setContextMenuPolicy(Qt::PreventContextMenu);
  for (QWidget* child : w->findChildren<QWidget*>()) {
    child->installEventFilter(this);
    child->setContextMenuPolicy(Qt::PreventContextMenu);
  }
}

void Control::fire(Event e) {
  if (UiInternal::quiet(ui_)) return;
  ui_.Fire(panel_, name_, e);
}

void Control::build(QWidget* parent, const QJsonObject& def) {
  const QString labelText = def.value("label").toString();
  const QJsonValue initial = def.value("value");
  const double minV = def.value("min").toDouble(0);
  const double maxV = def.value("max").toDouble(65535);

  switch (kind_) {
    case Kind::Command: {
      auto* b = new QPushButton(labelText, parent);
      connect(b, &QPushButton::clicked, this, [this] { fire(Event::Commit); });
      body_ = b;
      break;
    }
    case Kind::Toggle: {
      auto* b = new QPushButton(labelText, parent);
      b->setCheckable(true);
      b->setChecked(initial.toDouble() != 0);
      const QString group = def.value("group").toString();
      if (!group.isEmpty()) UiInternal::addToGroup(ui_, panel_, group, b);
      connect(b, &QPushButton::toggled, this, [this](bool on) {
        // In an exclusive group the button being switched off reports too; only the one the
        // operator switched on speaks.
        if (!on && static_cast<QPushButton*>(body_)->group()) return;
        fire(Event::ValueChanged);
        fire(Event::Commit);
      });
      body_ = b;
      break;
    }
    case Kind::Numeric: {
      if (precision_ > 0) {
        auto* sb = new QDoubleSpinBox(parent);
        sb->setDecimals(precision_);
        sb->setRange(minV, maxV);
        sb->setSingleStep(def.value("step").toDouble(1));
        sb->setValue(initial.toDouble());
        sb->setKeyboardTracking(false);
        connect(sb, &QDoubleSpinBox::valueChanged, this, [this] {
          fire(Event::ValueChanged);
          fire(Event::Commit);
        });
        body_ = sb;
      } else {
        auto* sb = new QSpinBox(parent);
        sb->setRange(static_cast<int>(minV), static_cast<int>(maxV));
        sb->setSingleStep(def.value("step").toInt(1));
        sb->setValue(initial.toInt());
        sb->setKeyboardTracking(false);
        connect(sb, &QSpinBox::valueChanged, this, [this] {
          fire(Event::ValueChanged);
          fire(Event::Commit);
        });
        body_ = sb;
      }
      static_cast<QAbstractSpinBox*>(body_)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      break;
    }
    case Kind::NumericDisplay: {
      auto* l = new QLabel(parent);
      l->setFrameShape(QFrame::StyledPanel);
      l->setFrameShadow(QFrame::Sunken);
      l->setAutoFillBackground(true);
      l->setAlignment((def.value("align").toString() == "center" ? Qt::AlignHCenter : Qt::AlignRight) |
                      Qt::AlignVCenter);
      l->setMargin(2);
      body_ = l;
      value_ = initial.toDouble();
      if (initial.isString())
        l->setText(initial.toString());
      else
        l->setText(formatNumber(value_));
      break;
    }
    case Kind::String: {
      auto* e = new QLineEdit(initial.toString(), parent);
      if (def.contains("maxLength")) e->setMaxLength(def.value("maxLength").toInt());
      if (def.value("readOnly").toBool()) e->setReadOnly(true);
      connect(e, &QLineEdit::returnPressed, this, [this, e] {
        e->setModified(false);
        fire(Event::Commit);
      });
      connect(e, &QLineEdit::editingFinished, this, [this, e] {
        if (!e->isModified()) return;  // Return already committed it
        e->setModified(false);
        fire(Event::Commit);
      });
      body_ = e;
      break;
    }
    case Kind::TextMessage: {
      auto* l = new QLabel(initial.isString() ? initial.toString() : labelText, parent);
      l->setWordWrap(def.value("wrap").toBool(false));
      body_ = l;
      break;
    }
    case Kind::TextBox: {
      auto* t = new QPlainTextEdit(parent);
      t->setReadOnly(!def.value("editable").toBool(false));
      t->setPlainText(initial.toString());
      body_ = t;
      break;
    }
    case Kind::Ring: {
      auto* c = new QComboBox(parent);
      for (const QJsonValue& it : def.value("items").toArray()) {
        const QJsonObject o = it.toObject();
        c->addItem(o.value("label").toString(), o.value("value").toVariant());
      }
      const int idx = c->findData(initial.toVariant());
      if (idx >= 0) c->setCurrentIndex(idx);
      connect(c, &QComboBox::activated, this, [this] {
        fire(Event::ValueChanged);
        fire(Event::Commit);
      });
      body_ = c;
      break;
    }
    case Kind::Slider: {
      auto* box = new QWidget(parent);
      auto* s = new QSlider(Qt::Horizontal, box);
      auto* num = new QLabel(box);
      num->setObjectName("sliderValue");
      num->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      num->setFrameShape(QFrame::StyledPanel);
      s->setObjectName("slider");
      s->setRange(static_cast<int>(minV), static_cast<int>(maxV));
      s->setSingleStep(def.value("step").toInt(1));
      s->setPageStep(std::max(1, static_cast<int>((maxV - minV) / 20)));
      s->setValue(initial.toInt());
      num->setText(QString::number(s->value()));
      if (def.value("indicator").toBool()) {
        // A bar that shows a value; the operator cannot drag it.
        s->setAttribute(Qt::WA_TransparentForMouseEvents);
        s->setFocusPolicy(Qt::NoFocus);
        const QColor fill = ColorFrom(def.value("color"), QColor(0, 120, 215));
        s->setStyleSheet(QStringLiteral(
            "QSlider::groove:horizontal { border: 1px solid #8c8c8c; height: 14px; background: white; }"
            "QSlider::sub-page:horizontal { background: %1; border: 1px solid #8c8c8c; }"
            "QSlider::handle:horizontal { width: 0px; margin: 0px; }").arg(fill.name()));
      }
      if (def.contains("color")) {
        QPalette sp = s->palette();
        sp.setColor(QPalette::Highlight, ColorFrom(def.value("color"), Qt::blue));
        s->setPalette(sp);
      }
      connect(s, &QSlider::valueChanged, this, [this, s, num](int v) {
        num->setText(QString::number(v));
        fire(Event::ValueChanged);
        if (!s->isSliderDown()) fire(Event::Commit);
      });
      connect(s, &QSlider::sliderReleased, this, [this] { fire(Event::Commit); });
      body_ = box;
      break;
    }
    case Kind::Led: {
      auto* led = new LedWidget(parent);
      onColor_ = ColorFrom(def.value("onColor"), QColor(0, 220, 0));
      offColor_ = ColorFrom(def.value("offColor"), QColor(0, 70, 0));
      value_ = initial.toDouble();
      led->color = value_ != 0 ? onColor_ : offColor_;
      body_ = led;
      break;
    }
    case Kind::BinarySwitch: {
      auto* cb = new QCheckBox(parent);
      const QJsonArray items = def.value("items").toArray();
      const QString off = items.size() > 0 ? items.at(0).toObject().value("label").toString() : "OFF";
      const QString on = items.size() > 1 ? items.at(1).toObject().value("label").toString() : "ON";
      cb->setProperty("offText", off);
      cb->setProperty("onText", on);
      cb->setChecked(initial.toDouble() != 0);
      cb->setText(cb->isChecked() ? on : off);
      connect(cb, &QCheckBox::toggled, this, [this, cb](bool v) {
        cb->setText(cb->property(v ? "onText" : "offText").toString());
        fire(Event::ValueChanged);
        fire(Event::Commit);
      });
      body_ = cb;
      break;
    }
    case Kind::ColorNumeric: {
      auto* b = new QPushButton(parent);
      value_ = RgbOf(ColorFrom(def.value("color"), Qt::white));
      connect(b, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(Rgb(static_cast<uint32_t>(value_)), body_);
        if (!c.isValid()) return;
        setNumber(RgbOf(c));
        fire(Event::ValueChanged);
        fire(Event::Commit);
      });
      body_ = b;
      applyPalette();
      break;
    }
    case Kind::Table: {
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
      t->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                         QAbstractItemView::AnyKeyPressed);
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
        if (!UiInternal::quiet(ui_)) lastEditedCell_ = QPoint(item->column() + 1, item->row() + 1);
        fire(Event::ValueChanged);
        fire(Event::Commit);
      });
      body_ = t;
      break;
    }
    case Kind::Graph:
    case Kind::StripChart:
      buildGraph(def, kind_ == Kind::StripChart);
      body_->setParent(parent);
      break;
    case Kind::Picture: {
      auto* l = new QLabel(parent);
      l->setAlignment(Qt::AlignCenter);
      l->setScaledContents(false);
      body_ = l;
      break;
    }
    case Kind::Decoration: {
      auto* f = new QFrame(parent);
      f->setFrameShape(def.value("frame").toBool(true) ? QFrame::StyledPanel : QFrame::NoFrame);
      f->setAutoFillBackground(def.contains("color"));
      if (def.contains("color")) bgColor_ = RgbOf(ColorFrom(def.value("color"), Qt::white));
      body_ = f;
      f->lower();  // decorations sit behind the controls they frame
      applyPalette();
      break;
    }
  }

  body_->setObjectName(name_);
  body_->setGeometry(def.value("left").toInt(), def.value("top").toInt(),
                     std::max(4, def.value("width").toInt(60)),
                     std::max(4, def.value("height").toInt(20)));
  if (kind_ == Kind::Slider) {
    const int w = body_->width(), h = body_->height();
    body_->findChild<QSlider*>("slider")->setGeometry(0, 0, w - 52, h);
    body_->findChild<QLabel*>("sliderValue")->setGeometry(w - 48, (h - 20) / 2, 48, 20);
  }
  if (def.contains("fontSize") || def.contains("bold")) {
    QFont f = body_->font();
    if (def.contains("fontSize")) f.setPointSize(def.value("fontSize").toInt());
    if (def.contains("bold")) f.setBold(def.value("bold").toBool());
    body_->setFont(f);
  }
  if (def.contains("textColor")) textColor_ = RgbOf(ColorFrom(def.value("textColor"), Qt::black));
  if (def.contains("background") && kind_ != Kind::Decoration)
    bgColor_ = RgbOf(ColorFrom(def.value("background"), Qt::white));
  if (textColor_.isValid() || bgColor_.isValid()) applyPalette();

  const bool hasLabel = !labelText.isEmpty() && labelPos_ != "none" && kind_ != Kind::Command &&
                        kind_ != Kind::Toggle && kind_ != Kind::TextMessage;
  if (hasLabel) {
    label_ = new QLabel(labelText, parent);
    label_->adjustSize();
    placeLabel();
  }
  if (label_ && def.contains("labelColor")) setAttr(Attr::LabelBgColor, RgbOf(ColorFrom(def.value("labelColor"), Qt::white)));
  if (kind_ == Kind::Command && def.value("default").toBool())
    static_cast<QPushButton*>(body_)->setDefault(true);
  watch(body_);
  if (label_) watch(label_);
  if (def.value("dimmed").toBool(false)) {
    body_->setEnabled(false);
    if (label_) label_->setEnabled(false);
  }
  if (!def.value("visible").toBool(true)) {
    body_->hide();
    if (label_) label_->hide();
  }
}

void Control::buildGraph(const QJsonObject& def, bool strip) {
  graph_ = std::make_unique<GraphState>();
  auto* plot = new QCustomPlot();
  graph_->plot = plot;
  graph_->strip = strip;
  plot->setNoAntialiasingOnDrag(true);
  plot->setPlottingHint(QCP::phCacheLabels, true);
  const QJsonObject xa = def.value("xAxis").toObject();
  const QJsonObject ya = def.value("yAxis").toObject();
  plot->xAxis->setLabel(xa.value("label").toString());
  plot->yAxis->setLabel(ya.value("label").toString());
  plot->xAxis->setRange(xa.value("min").toDouble(0), xa.value("max").toDouble(strip ? 100 : 4095));
  plot->yAxis->setRange(ya.value("min").toDouble(0), ya.value("max").toDouble(4095));
  QFont small = plot->font();
  small.setPointSize(8);
  plot->xAxis->setTickLabelFont(small);
  plot->yAxis->setTickLabelFont(small);
  plot->xAxis->setLabelFont(small);
  plot->yAxis->setLabelFont(small);
  graph_->autoX = xa.value("auto").toBool(false);
  graph_->autoY = ya.value("auto").toBool(false);
  body_ = plot;
  if (strip) {
    graph_->points = def.value("points").toInt(100);
    const int traces = def.value("traces").toInt(1);
    graph_->traces.assign(static_cast<size_t>(traces),
                          std::vector<double>(static_cast<size_t>(graph_->points), 0.0));
    static const QColor kTrace[] = {Qt::red, QColor(0, 160, 0), Qt::blue, Qt::black,
                                    Qt::magenta, Qt::darkCyan};
    const QJsonArray traceColors = def.value("traceColors").toArray();
    for (int t = 0; t < traces; ++t) {
      QCPGraph* g = plot->addGraph();
      g->setPen(QPen(ColorFrom(traceColors.at(t), kTrace[t % 6]), 1.5));
    }
    plot->xAxis->setRange(0, graph_->points - 1);
  }
  const int cursors = def.value("cursors").toInt(0);
  for (int c = 0; c < cursors; ++c) {
    auto* tr = new QCPItemTracer(plot);
    tr->setStyle(QCPItemTracer::tsCrosshair);
    tr->setPen(QPen(c == 0 ? QColor(200, 0, 0) : QColor(0, 0, 200), 1, Qt::DashLine));
    tr->position->setType(QCPItemPosition::ptPlotCoords);
    tr->position->setCoords(0, 0);
    graph_->cursors.push_back(tr);
  }
  if (cursors > 0) {
    // Dragging a cursor moves it to the nearest plotted point; letting go is the graph's commit.
    connect(plot, &QCustomPlot::mousePress, this, [this](QMouseEvent* e) {
      if (e->button() != Qt::LeftButton) return;
      graph_->dragging = UiInternal::nearestCursor(*graph_, e->position());
      if (graph_->dragging >= 0) UiInternal::moveCursorTo(*graph_, graph_->dragging, e->position());
    });
    connect(plot, &QCustomPlot::mouseMove, this, [this](QMouseEvent* e) {
      if (graph_->dragging >= 0) UiInternal::moveCursorTo(*graph_, graph_->dragging, e->position());
    });
    connect(plot, &QCustomPlot::mouseRelease, this, [this](QMouseEvent* e) {
      if (graph_->dragging < 0) return;
      // Where the button comes up is where the operator meant, even without a move before.
      UiInternal::moveCursorTo(*graph_, graph_->dragging, e->position());
      graph_->dragging = -1;
      fire(Event::Commit);
    });
  }
}

void Control::placeLabel() {
  if (!label_) return;
  const QRect g = body_->geometry();
  label_->adjustSize();
  const QSize s = label_->size();
  if (labelPos_ == "left")
    label_->move(g.left() - s.width() - 4, g.top() + (g.height() - s.height()) / 2);
  else if (labelPos_ == "right")
    label_->move(g.right() + 5, g.top() + (g.height() - s.height()) / 2);
  else
    label_->move(g.left(), g.top() - s.height() - 1);
}

QString Control::formatNumber(double v) const {
  return QString::number(v, 'f', precision_);
}

void Control::applyPalette() {
  QPalette pal = body_->palette();
  if (textColor_.isValid()) {
    const QColor c = Rgb(textColor_.toUInt());
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::Text, c);
    pal.setColor(QPalette::ButtonText, c);
  }
  if (bgColor_.isValid()) {
    const QColor c = Rgb(bgColor_.toUInt());
    pal.setColor(QPalette::Window, c);
    pal.setColor(QPalette::Base, c);
    body_->setAutoFillBackground(true);
  }
  if (buttonColor_.isValid()) pal.setColor(QPalette::Button, Rgb(buttonColor_.toUInt()));
  if (kind_ == Kind::ColorNumeric) {
    pal.setColor(QPalette::Button, Rgb(static_cast<uint32_t>(value_)));
    body_->setAutoFillBackground(true);
  }
  body_->setPalette(pal);
  if (kind_ == Kind::Slider || kind_ == Kind::Table) {
    for (QWidget* child : body_->findChildren<QWidget*>()) child->setPalette(pal);
  }
}

QComboBox* Control::combo() const {
  if (comboBody_) return comboBody_;
  return kind_ == Kind::Ring ? static_cast<QComboBox*>(body_) : nullptr;
}

QTableWidget* Control::table() const {
  return kind_ == Kind::Table ? static_cast<QTableWidget*>(body_) : nullptr;
}

QLineEdit* Control::lineEdit() const {
  if (kind_ != Kind::String) return nullptr;
  return comboBody_ ? comboBody_->lineEdit() : static_cast<QLineEdit*>(body_);
}

void Control::setNumber(double v) {
  switch (kind_) {
    case Kind::Toggle:
      static_cast<QPushButton*>(body_)->setChecked(v != 0);
      break;
    case Kind::Numeric:
      if (auto* d = qobject_cast<QDoubleSpinBox*>(body_))
        d->setValue(v);
      else
        static_cast<QSpinBox*>(body_)->setValue(static_cast<int>(std::lround(v)));
      break;
    case Kind::NumericDisplay:
      value_ = v;
      static_cast<QLabel*>(body_)->setText(formatNumber(v));
      break;
    case Kind::Ring: {
      auto* c = static_cast<QComboBox*>(body_);
      int idx = -1;
      for (int i = 0; i < c->count(); ++i) {
        if (c->itemData(i).toDouble() == v) {
          idx = i;
          break;
        }
      }
      if (idx >= 0) c->setCurrentIndex(idx);
      break;
    }
    case Kind::Slider: {
      auto* s = body_->findChild<QSlider*>("slider");
      s->setValue(static_cast<int>(std::lround(v)));
      body_->findChild<QLabel*>("sliderValue")->setText(QString::number(s->value()));
      break;
    }
    case Kind::Led:
      value_ = v;
      static_cast<LedWidget*>(body_)->color = v != 0 ? onColor_ : offColor_;
      body_->update();
      break;
    case Kind::BinarySwitch: {
      auto* cb = static_cast<QCheckBox*>(body_);
      cb->setChecked(v != 0);
      cb->setText(cb->property(v != 0 ? "onText" : "offText").toString());
      break;
    }
    case Kind::ColorNumeric:
      value_ = v;
      applyPalette();
      break;
    case Kind::String:
      setText(QString::number(v));
      break;
    case Kind::TextMessage:
      static_cast<QLabel*>(body_)->setText(formatNumber(v));
      break;
    default:
      break;
  }
}

double Control::number() const {
  switch (kind_) {
    case Kind::Toggle:
      return static_cast<QPushButton*>(body_)->isChecked() ? 1 : 0;
    case Kind::Numeric:
      if (auto* d = qobject_cast<QDoubleSpinBox*>(body_)) return d->value();
      return static_cast<QSpinBox*>(body_)->value();
    case Kind::NumericDisplay:
    case Kind::Led:
    case Kind::ColorNumeric:
      return value_;
    case Kind::Ring: {
      auto* c = static_cast<QComboBox*>(body_);
      return c->currentIndex() >= 0 ? c->currentData().toDouble() : 0;
    }
    case Kind::Slider:
      return body_->findChild<QSlider*>("slider")->value();
    case Kind::BinarySwitch:
      return static_cast<QCheckBox*>(body_)->isChecked() ? 1 : 0;
    case Kind::String:
    case Kind::TextMessage:
      return text().trimmed().toDouble();
    default:
      return 0;
  }
}

void Control::setText(const QString& s) {
  switch (kind_) {
    case Kind::String:
      lineEdit()->setText(s);
      lineEdit()->setModified(false);
      break;
    case Kind::TextMessage:
    case Kind::NumericDisplay:
      static_cast<QLabel*>(body_)->setText(s);
      break;
    case Kind::TextBox:
      static_cast<QPlainTextEdit*>(body_)->setPlainText(s);
      break;
    case Kind::Command:
    case Kind::Toggle:
      static_cast<QPushButton*>(body_)->setText(s);
      break;
    case Kind::Ring: {
      auto* c = static_cast<QComboBox*>(body_);
      const int idx = c->findData(s);
      if (idx >= 0) c->setCurrentIndex(idx);
      break;
    }
    default:
      setNumber(s.trimmed().toDouble());
      break;
  }
}

QString Control::text() const {
  switch (kind_) {
    case Kind::String:
      return lineEdit()->text();
    case Kind::TextMessage:
    case Kind::NumericDisplay:
      return static_cast<QLabel*>(body_)->text();
    case Kind::TextBox:
      return static_cast<QPlainTextEdit*>(body_)->toPlainText();
    case Kind::Command:
    case Kind::Toggle:
      return static_cast<QPushButton*>(body_)->text();
    case Kind::Ring: {
      auto* c = static_cast<QComboBox*>(body_);
      return c->currentData().toString();
    }
    default:
      return QString::number(number());
  }
}

void Control::setAttr(Attr a, const QVariant& v) {
  switch (a) {
    case Attr::Dimmed:
      body_->setEnabled(!v.toBool());
      if (label_) label_->setEnabled(!v.toBool());
      break;
    case Attr::Visible:
      body_->setVisible(v.toBool());
      if (label_) label_->setVisible(v.toBool());
      break;
    case Attr::Label:
      if (kind_ == Kind::Command || kind_ == Kind::Toggle) {
        static_cast<QPushButton*>(body_)->setText(v.toString());
      } else if (kind_ == Kind::TextMessage) {
        static_cast<QLabel*>(body_)->setText(v.toString());
      } else {
        if (!label_) {
          label_ = new QLabel(body_->parentWidget());
          label_->setVisible(body_->isVisible() || !body_->parentWidget()->isVisible());
          watch(label_);
        }
        label_->setText(v.toString());
        placeLabel();
      }
      break;
    case Attr::Top:
      body_->move(body_->x(), v.toInt());
      placeLabel();
      break;
    case Attr::Left:
      body_->move(v.toInt(), body_->y());
      placeLabel();
      break;
    case Attr::Width:
      body_->resize(v.toInt(), body_->height());
      placeLabel();
      break;
    case Attr::Height:
      body_->resize(body_->width(), v.toInt());
      placeLabel();
      break;
    case Attr::TextColor:
      textColor_ = v.toUInt();
      applyPalette();
      break;
    case Attr::TextBgColor:
      bgColor_ = v.toUInt();
      applyPalette();
      break;
    case Attr::FrameColor:
      frameColor_ = v.toUInt();
      if (kind_ == Kind::Decoration) {
        bgColor_ = v.toUInt();  // a decoration's frame colour is its fill
        applyPalette();
      }
      break;
    case Attr::LabelBgColor:
      if (label_) {
        QPalette lp = label_->palette();
        lp.setColor(QPalette::Window, Rgb(v.toUInt()));
        label_->setPalette(lp);
        label_->setAutoFillBackground(true);
      }
      break;
    case Attr::CmdButtonColor:
      buttonColor_ = v.toUInt();
      applyPalette();
      break;
    case Attr::Min:
    case Attr::Max:
      if (auto* sb = qobject_cast<QSpinBox*>(body_)) {
        if (a == Attr::Min) sb->setMinimum(v.toInt()); else sb->setMaximum(v.toInt());
      } else if (auto* d = qobject_cast<QDoubleSpinBox*>(body_)) {
        if (a == Attr::Min) d->setMinimum(v.toDouble()); else d->setMaximum(v.toDouble());
      } else if (kind_ == Kind::Slider) {
        auto* s = body_->findChild<QSlider*>("slider");
        if (a == Attr::Min) s->setMinimum(v.toInt()); else s->setMaximum(v.toInt());
      }
      break;
    case Attr::Precision:
      precision_ = v.toInt();
      if (auto* d = qobject_cast<QDoubleSpinBox*>(body_)) d->setDecimals(precision_);
      if (kind_ == Kind::NumericDisplay) setNumber(value_);
      break;
    case Attr::PointSize:
    case Attr::Bold:
    case Attr::FontName: {
      QFont f = body_->font();
      if (a == Attr::PointSize) f.setPointSize(v.toInt());
      if (a == Attr::Bold) f.setBold(v.toBool());
      if (a == Attr::FontName) f.setFamily(v.toString());
      body_->setFont(f);
      if (kind_ == Kind::TextMessage) body_->adjustSize();
      break;
    }
    case Attr::ReadOnly:
      if (auto* e = lineEdit()) e->setReadOnly(v.toBool());
      if (auto* t = table())
        t->setEditTriggers(v.toBool() ? QAbstractItemView::NoEditTriggers
                                      : QAbstractItemView::DoubleClicked |
                                            QAbstractItemView::EditKeyPressed |
                                            QAbstractItemView::AnyKeyPressed);
      break;
  }
}

QVariant Control::attr(Attr a) const {
  switch (a) {
    case Attr::Dimmed: return !body_->isEnabled();
    case Attr::Visible: return !body_->isHidden();
    case Attr::Label:
      if (kind_ == Kind::Command || kind_ == Kind::Toggle)
        return static_cast<QPushButton*>(body_)->text();
      if (kind_ == Kind::TextMessage) return static_cast<QLabel*>(body_)->text();
      return label_ ? label_->text() : QString();
    case Attr::Top: return body_->y();
    case Attr::Left: return body_->x();
    case Attr::Width: return body_->width();
    case Attr::Height: return body_->height();
    case Attr::TextColor: return textColor_.isValid() ? textColor_ : QVariant(0u);
    case Attr::TextBgColor: return bgColor_.isValid() ? bgColor_ : QVariant(0xFFFFFFu);
    case Attr::FrameColor: return frameColor_.isValid() ? frameColor_ : bgColor_;
    case Attr::LabelBgColor:
      return label_ && label_->autoFillBackground() ? RgbOf(label_->palette().color(QPalette::Window)) : 0xFFFFFFu;
    case Attr::CmdButtonColor:
      return buttonColor_.isValid() ? buttonColor_ : QVariant(RgbOf(body_->palette().color(QPalette::Button)));
    case Attr::Min:
      if (auto* sb = qobject_cast<QSpinBox*>(body_)) return sb->minimum();
      if (auto* d = qobject_cast<QDoubleSpinBox*>(body_)) return d->minimum();
      return 0;
    case Attr::Max:
      if (auto* sb = qobject_cast<QSpinBox*>(body_)) return sb->maximum();
      if (auto* d = qobject_cast<QDoubleSpinBox*>(body_)) return d->maximum();
      return 0;
    case Attr::Precision: return precision_;
    case Attr::PointSize: return body_->font().pointSize();
    case Attr::Bold: return body_->font().bold();
    case Attr::FontName: return body_->font().family();
    case Attr::ReadOnly:
      if (auto* e = lineEdit()) return e->isReadOnly();
      return false;
  }
  return {};
}

void Control::convertToPassword(int maxLength, QChar mask) {
  QLineEdit* e = lineEdit();
  if (!e) return;
  e->setEchoMode(QLineEdit::Password);
  e->setMaxLength(maxLength);
  e->setStyleSheet(QStringLiteral("lineedit-password-character: %1").arg(mask.unicode()));
}

void Control::convertToCombo() {
  if (kind_ != Kind::String || comboBody_) return;
  auto* edit = static_cast<QLineEdit*>(body_);
  auto* c = new QComboBox(edit->parentWidget());
  c->setGeometry(edit->geometry());
  c->setEditable(true);
  c->setInsertPolicy(QComboBox::NoInsert);
  c->setMaxVisibleItems(10);
  const QString current = edit->text();
  const bool visible = !edit->isHidden();
  c->setLineEdit(edit);  // the combo takes the line edit over: same value, same commits
  edit->setText(current);
  edit->show();
  c->setObjectName(name_);
  c->setVisible(visible);
  connect(c, &QComboBox::activated, this, [this] { fire(Event::Commit); });
  comboBody_ = c;
  body_ = c;
  watch(c);
  placeLabel();
}

void Control::setImage(const QString& file, bool* ok) {
  auto* l = qobject_cast<QLabel*>(body_);
  QPixmap pm;
  *ok = l && pm.load(file);
  if (!l) return;
  if (*ok) {
    l->setPixmap(pm.scaled(body_->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  } else {
    l->clear();
  }
}

bool Control::eventFilter(QObject* watched, QEvent* event) {
  Q_UNUSED(watched);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() == Qt::RightButton) {
        if (!body_->isEnabled()) return true;
        ui_.ShowHelp(panel_, name_);
        fire(Event::RightClick);
        return true;
      }
      break;
    }
    case QEvent::MouseButtonDblClick: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() == Qt::RightButton) {
        fire(Event::RightDoubleClick);
        return true;
      }
      if (me->button() == Qt::LeftButton) fire(Event::DoubleClick);
      break;
    }
    default:
      break;
  }
  return false;
}

}  // namespace ui
