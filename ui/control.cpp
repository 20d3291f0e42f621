/*
 * Builds a control from its JSON definition and carries the behaviour that the kinds share. Create
 * picks the class, and build then asks it for its body widget, places and colours that, and adds a
 * label beside it if one is wanted. Later changes arrive through setAttr, which offers each
 * attribute to the kind first and handles it here only if the kind declines; attr reads back the
 * same way. Mouse events on the body and label pass through eventFilter, and fire hands the
 * resulting events to the Ui under the panel and control name.
 */
#include "ui/control.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>

#include "ui/ui_internal.h"

namespace ui {

// Anything that is not a string, or a string QColor cannot parse, gives the fallback.
QColor ColorFrom(const QJsonValue& v, const QColor& fallback) {
  if (v.isString()) {
    QColor c(v.toString());
    if (c.isValid()) return c;
  }
  return fallback;
}

// Works in two steps because buildBody is virtual: a base constructor could not reach the kind's
// override, so build runs only once the whole object exists.
Control* Control::Create(Ui& ui, int panel, QWidget* parent, const QJsonObject& def) {
  Kind kind = Kind::TextMessage;
  KindFromName(def.value("kind").toString(), &kind);
  Control* c = nullptr;
  switch (kind) {
    case Kind::Command:
    case Kind::Toggle:
      c = NewButtonControl(ui, panel, parent, def, kind);
      break;
    case Kind::Numeric:
    case Kind::NumericDisplay:
    case Kind::Slider:
      c = NewNumericControl(ui, panel, parent, def, kind);
      break;
    case Kind::String:
    case Kind::TextMessage:
    case Kind::TextBox:
      c = NewTextControl(ui, panel, parent, def, kind);
      break;
    case Kind::Ring:
    case Kind::BinarySwitch:
      c = NewChoiceControl(ui, panel, parent, def, kind);
      break;
    case Kind::Led:
    case Kind::ColorNumeric:
      c = NewColorControl(ui, panel, parent, def, kind);
      break;
    case Kind::Table:
      c = NewTableControl(ui, panel, parent, def);
      break;
    case Kind::Graph:
    case Kind::StripChart:
      c = NewGraphControl(ui, panel, parent, def, kind);
      break;
    case Kind::Picture:
    case Kind::Decoration:
      c = NewPictureControl(ui, panel, parent, def, kind);
      break;
  }
  // Must precede build, which checks kind_ when it decides about the background.
  c->kind_ = kind;
  c->build(parent, def);
  return c;
}

// The parent widget owns the control as a QObject child and deletes it. body_ stays null until
// build has run.
Control::Control(Ui& ui, int panel, QWidget* parent, const QJsonObject& def)
    : QObject(parent), ui_(ui), panel_(panel) {
  name_ = def.value("name").toString();
  callback_ = def.value("callback").toString();
  help_ = def.value("help").toString();
  helpTitle_ = def.value("helpTitle").toString();
  labelPos_ = def.value("labelPos").toString("top");
  precision_ = def.value("precision").toInt(0);
}

Control::~Control() = default;

// Covers only the children that exist at the time of the call; inner widgets created later need
// another watch. Preventing the context menu leaves the right button to eventFilter, where it
// means help.
void Control::watch(QWidget* w) {
  w->installEventFilter(this);
  w->setContextMenuPolicy(Qt::PreventContextMenu);
  for (QWidget* child : w->findChildren<QWidget*>()) {
    child->installEventFilter(this);
    child->setContextMenuPolicy(Qt::PreventContextMenu);
  }
}

// While the Ui is quiet, events are dropped, not queued.
void Control::fire(Event e) {
  if (UiInternal::quiet(ui_)) return;
  ui_.Fire(panel_, name_, e);
}

void Control::build(QWidget* parent, const QJsonObject& def) {
  const QString labelText = def.value("label").toString();
  body_ = buildBody(parent, def);

  body_->setObjectName(name_);
  // A missing size becomes 60 by 20, and a given one is raised to at least 4 pixels: width 0 gives
  // 4. The geometry has to be set before layoutBody and placeLabel, which both work from it.
  body_->setGeometry(def.value("left").toInt(), def.value("top").toInt(),
                     std::max(4, def.value("width").toInt(60)),
                     std::max(4, def.value("height").toInt(20)));
  layoutBody();
  if (def.contains("fontSize") || def.contains("bold")) {
    QFont f = body_->font();
    if (def.contains("fontSize")) f.setPointSize(def.value("fontSize").toInt());
    if (def.contains("bold")) f.setBold(def.value("bold").toBool());
    body_->setFont(f);
  }
  // The colour variants stay invalid until someone sets them, and applyPalette leaves the roles of
  // an invalid one alone.
  if (def.contains("textColor")) textColor_ = RgbOf(ColorFrom(def.value("textColor"), Qt::black));
  if (def.contains("background") && kind_ != Kind::Decoration)
    bgColor_ = RgbOf(ColorFrom(def.value("background"), Qt::white));
  if (textColor_.isValid() || bgColor_.isValid()) applyPalette();

  const bool hasLabel = !labelText.isEmpty() && labelPos_ != "none" && !labelIsBody();
  if (hasLabel) {
    label_ = new QLabel(labelText, parent);
    label_->adjustSize();
    placeLabel();
  }
  if (label_ && def.contains("labelColor")) {
    QPalette lp = label_->palette();
    lp.setColor(QPalette::Window, ColorFrom(def.value("labelColor"), Qt::white));
    label_->setPalette(lp);
    label_->setAutoFillBackground(true);
  }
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

// Follows the body's current geometry, so it must run again after every move or resize.
// QRect::right() is left + width - 1, hence 5 on the right against 4 on the left for the same gap:
// a body at 10 with width 60 has right() 69, and the label starts at 74, leaving 70 to 73 free.
// Any position other than left or right goes above the body.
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

bool Control::adjustPalette(QPalette&) const { return false; }

// Starts from the body's present palette, so roles not named here keep their colours. The text
// colour goes into three roles because widgets differ in which one they draw with.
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
  const bool toChildren = adjustPalette(pal);
  body_->setPalette(pal);
  if (toChildren) {
    for (QWidget* child : body_->findChildren<QWidget*>()) child->setPalette(pal);
  }
}

void Control::setNumber(double) {}

double Control::number() const { return 0; }

// Goes through the kind's setNumber: " 12 " sets 12, and text that is no number sets 0.
void Control::setText(const QString& s) { setNumber(s.trimmed().toDouble()); }

// Uses Qt's default of six significant digits, not precision_: 1234567 reads "1.23457e+06".
QString Control::text() const { return QString::number(number()); }

void Control::convertToPassword(int, QChar) {}

bool Control::setOwnAttr(Attr, const QVariant&) { return false; }

bool Control::ownAttr(Attr, QVariant*) const { return false; }

void Control::setFontAttr(Attr a, const QVariant& v) {
  QFont f = body_->font();
  if (a == Attr::PointSize) f.setPointSize(v.toInt());
  if (a == Attr::Bold) f.setBold(v.toBool());
  if (a == Attr::FontName) f.setFamily(v.toString());
  body_->setFont(f);
}

void Control::setAttr(Attr a, const QVariant& v) {
  // The kind comes first, so an override can replace any of the shared handling below.
  if (setOwnAttr(a, v)) return;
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
      if (!label_) {
        label_ = new QLabel(body_->parentWidget());
        // A child added to a panel already on screen stays hidden until shown. On a hidden panel
        // isVisible() is false for every child, so the second test lets the label appear together
        // with the panel.
        label_->setVisible(body_->isVisible() || !body_->parentWidget()->isVisible());
        watch(label_);
      }
      label_->setText(v.toString());
      placeLabel();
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
    // Only stored for attr to read back; nothing is repainted here.
    case Attr::FrameColor:
      frameColor_ = v.toUInt();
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
    // Accepted without effect; a kind with a range has to take these in setOwnAttr.
    case Attr::Min:
    case Attr::Max:
      break;
    case Attr::Precision:
      precision_ = v.toInt();
      break;
    case Attr::PointSize:
    case Attr::Bold:
    case Attr::FontName:
      setFontAttr(a, v);
      break;
    case Attr::ReadOnly:
      break;
  }
}

QVariant Control::attr(Attr a) const {
  QVariant own;
  if (ownAttr(a, &own)) return own;
  switch (a) {
    case Attr::Dimmed: return !body_->isEnabled();
    // isHidden() reports the control's own state, so a control on a panel that is not shown still
    // reads as visible.
    case Attr::Visible: return !body_->isHidden();
    case Attr::Label: return label_ ? label_->text() : QString();
    case Attr::Top: return body_->y();
    case Attr::Left: return body_->x();
    case Attr::Width: return body_->width();
    case Attr::Height: return body_->height();
    case Attr::TextColor: return textColor_.isValid() ? textColor_ : QVariant(0u);
    case Attr::TextBgColor: return bgColor_.isValid() ? bgColor_ : QVariant(0xFFFFFFu);
    // Without a frame colour of its own, the frame reads as the background, which may itself be
    // unset.
    case Attr::FrameColor: return frameColor_.isValid() ? frameColor_ : bgColor_;
    case Attr::LabelBgColor:
      // The auto-fill flag doubles as the mark that a label colour was set; without it the answer
      // is white.
      return label_ && label_->autoFillBackground() ? RgbOf(label_->palette().color(QPalette::Window)) : 0xFFFFFFu;
    case Attr::CmdButtonColor:
      return buttonColor_.isValid() ? buttonColor_ : QVariant(RgbOf(body_->palette().color(QPalette::Button)));
    case Attr::Min:
    case Attr::Max:
      return 0;
    case Attr::Precision: return precision_;
    case Attr::PointSize: return body_->font().pointSize();
    case Attr::Bold: return body_->font().bold();
    case Attr::FontName: return body_->font().family();
    case Attr::ReadOnly: return false;
  }
  return {};
}

// Returning true consumes the event, and false lets the widget handle it as usual.
bool Control::eventFilter(QObject* watched, QEvent* event) {
  Q_UNUSED(watched);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(event);
      if (me->button() == Qt::RightButton) {
        // A dimmed control swallows the right click: no help and no event.
        if (!body_->isEnabled()) return true;
        ui_.ShowHelp(panel_, name_);
        fire(Event::RightClick);
        return true;
      }
      break;
    }
    // Qt delivers the second press of a double click as this type, so a right double click fires
    // RightClick first and then RightDoubleClick. The left one is passed on, so the widget still
    // reacts to it.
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
