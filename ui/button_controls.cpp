// Command buttons and toggle buttons: push buttons whose caption is their label.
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

class CommandControl : public ButtonControl {
 public:
  using ButtonControl::ButtonControl;

 protected:
  QWidget* buildBody(QWidget* parent, const QJsonObject& def) override {
    auto* b = new QPushButton(def.value("label").toString(), parent);
    connect(b, &QPushButton::clicked, this, [this] { fire(Event::Commit); });
    // Return (or Enter) on a focused button presses it, as Space does: outside a dialog a Qt
    // button would ignore it, and an operator at the keyboard expects it to work.
    b->setAutoDefault(true);
    if (def.value("default").toBool()) b->setDefault(true);
    return b;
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
