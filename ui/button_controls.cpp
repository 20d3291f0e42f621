// Command buttons and toggle buttons: push buttons whose caption is their label.
#include <QKeyEvent>
#include <QPushButton>

#include "ui/control.h"
#include "ui/ui_internal.h"

namespace ui {

namespace {

class ButtonControl : public Control {
 public:
  using Control::Control;

  void setText(const QString& s) override { button()->setText(s); }
  QString text() const override { return button()->text(); }

 protected:
  QPushButton* button() const { return static_cast<QPushButton*>(body_); }
  bool labelIsBody() const override { return true; }
  bool setOwnAttr(Attr a, const QVariant& v) override {
    if (a != Attr::Label) return false;
    button()->setText(v.toString());
    return true;
  }
  bool ownAttr(Attr a, QVariant* v) const override {
    if (a != Attr::Label) return false;
    *v = button()->text();
    return true;
  }
};

// Return (or Enter) on a focused command button presses it, as Space does: outside a dialog a
// Qt button ignores it, and an operator at the keyboard expects it to work. Only a plain key
// and only once: a held key repeats, and the repeats would press whatever the focus moves on
// to when the button dims itself (STOP after GO). Return with a modifier presses nothing.
// Read-only, the button is an indicator: it shows its text and colour as they are, not greyed,
// and neither a click nor a key presses it.
class CommandButton : public QPushButton {
 public:
  using QPushButton::QPushButton;
  bool indicator = false;

 protected:
  bool hitButton(const QPoint& pos) const override { return !indicator && QPushButton::hitButton(pos); }
  // The keys that would press it are taken, not passed on to the panel (whose Return presses
  // its default button); the others (arrows) go on as usual.
  static bool PressKey(const QKeyEvent* e) {
    return e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ||
           e->key() == Qt::Key_Select;
  }
  void keyReleaseEvent(QKeyEvent* e) override {
    if (indicator && PressKey(e)) {
      e->accept();
      return;
    }
    QPushButton::keyReleaseEvent(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (indicator && PressKey(e)) {
      e->accept();
      return;
    }
    if (e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter) {
      QPushButton::keyPressEvent(e);
      return;
    }
    const bool plain = e->modifiers() == Qt::NoModifier ||
                       (e->modifiers() == Qt::KeypadModifier && e->key() == Qt::Key_Enter);
    if (plain && !e->isAutoRepeat()) click();
    e->accept();
  }
};

class CommandControl : public ButtonControl {
 public:
  using ButtonControl::ButtonControl;

 protected:
  QWidget* buildBody(QWidget* parent, const QJsonObject& def) override {
    auto* b = new CommandButton(def.value("label").toString(), parent);
    connect(b, &QPushButton::clicked, this, [this] { fire(Event::Commit); });
    if (def.value("default").toBool()) b->setDefault(true);
    return b;
  }
  bool setOwnAttr(Attr a, const QVariant& v) override {
    if (a != Attr::ReadOnly) return ButtonControl::setOwnAttr(a, v);
    static_cast<CommandButton*>(body_)->indicator = v.toBool();
    return true;
  }
  bool ownAttr(Attr a, QVariant* v) const override {
    if (a != Attr::ReadOnly) return ButtonControl::ownAttr(a, v);
    *v = static_cast<CommandButton*>(body_)->indicator;
    return true;
  }
};

class ToggleControl : public ButtonControl {
 public:
  using ButtonControl::ButtonControl;

  void setNumber(double v) override { button()->setChecked(v != 0); }
  double number() const override { return button()->isChecked() ? 1 : 0; }

 protected:
  QWidget* buildBody(QWidget* parent, const QJsonObject& def) override {
    auto* b = new QPushButton(def.value("label").toString(), parent);
    b->setCheckable(true);
    b->setChecked(def.value("value").toDouble() != 0);
    const QString group = def.value("group").toString();
    if (!group.isEmpty()) UiInternal::addToGroup(ui(), panelHandle(), group, b);
    connect(b, &QPushButton::toggled, this, [this](bool on) {
      // In an exclusive group the button being switched off reports too; only the one the
      // operator switched on speaks.
      if (!on && button()->group()) return;
      fire(Event::ValueChanged);
      fire(Event::Commit);
    });
    return b;
  }
};

}  // namespace

Control* NewButtonControl(Ui& ui, int panel, QWidget* parent, const QJsonObject& def, Kind kind) {
  if (kind == Kind::Command) return new CommandControl(ui, panel, parent, def);
  return new ToggleControl(ui, panel, parent, def);
}

}  // namespace ui
