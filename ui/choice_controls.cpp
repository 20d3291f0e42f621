// Choices: the ring (a drop-down list of labelled values) and the binary switch (a check box
// whose text names the position it is in).
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>

#include "ui/control.h"
#include "ui/ui_internal.h"

namespace ui {

namespace {

// The value of a ring lives in each item's data, and the label is only what is shown. Reads and
// writes therefore go through the data, never through the position in the list.
class RingControl : public Control {
 public:
  using Control::Control;

  // Takes the first item whose data equals v as a number. If none matches, the selection stays as
  // it was.
  void setNumber(double v) override {
    QComboBox* c = combo();
    for (int i = 0; i < c->count(); ++i) {
      if (c->itemData(i).toDouble() == v) {
        c->setCurrentIndex(i);
        return;
      }
    }
  }
  // An empty ring has index -1 and reads 0, just like a selected item whose value is 0.
  double number() const override {
    QComboBox* c = combo();
    return c->currentIndex() >= 0 ? c->currentData().toDouble() : 0;
  }
  void setText(const QString& s) override {
    const int idx = combo()->findData(s);
    if (idx >= 0) combo()->setCurrentIndex(idx);
  }
  QString text() const override { return combo()->currentData().toString(); }
  QComboBox* combo() const override { return static_cast<QComboBox*>(body_); }

 protected:
  QWidget* buildBody(QWidget* parent, const QJsonObject& def) override {
    auto* c = new QComboBox(parent);
    for (const QJsonValue& it : def.value("items").toArray()) {
      const QJsonObject o = it.toObject();
      c->addItem(o.value("label").toString(), o.value("value").toVariant());
    }
    const int idx = c->findData(def.value("value").toVariant());
    if (idx >= 0) c->setCurrentIndex(idx);
    // activated comes only from the operator's choice, not from setCurrentIndex, so setting the
    // ring from the program fires nothing.
    connect(c, &QComboBox::activated, this, [this] {
      fire(Event::ValueChanged);
      fire(Event::Commit);
    });
    return c;
  }
};

class BinarySwitchControl : public Control {
 public:
  using Control::Control;

  // Any nonzero number is on. Changing the state emits toggled, so unlike the ring this reaches
  // fire() from the program too, and only the quiet check there holds it back.
  void setNumber(double v) override {
    QCheckBox* cb = box();
    cb->setChecked(v != 0);
    cb->setText(cb->property(v != 0 ? "onText" : "offText").toString());
  }
  double number() const override { return box()->isChecked() ? 1 : 0; }

 protected:
  QCheckBox* box() const { return static_cast<QCheckBox*>(body_); }
  QWidget* buildBody(QWidget* parent, const QJsonObject& def) override {
    auto* cb = new QCheckBox(parent);
    const QJsonArray items = def.value("items").toArray();
    // Item 0 names the off position and item 1 the on position. The defaults apply only when the
    // item itself is absent.
    const QString off = items.size() > 0 ? items.at(0).toObject().value("label").toString() : "OFF";
    const QString on = items.size() > 1 ? items.at(1).toObject().value("label").toString() : "ON";
    cb->setProperty("offText", off);
    cb->setProperty("onText", on);
    // Set before toggled is connected, so building fires no events.
    cb->setChecked(def.value("value").toDouble() != 0);
    cb->setText(cb->isChecked() ? on : off);
    connect(cb, &QCheckBox::toggled, this, [this, cb](bool v) {
      cb->setText(cb->property(v ? "onText" : "offText").toString());
      fire(Event::ValueChanged);
      fire(Event::Commit);
    });
    return cb;
  }
};

}  // namespace

Control* NewChoiceControl(Ui& ui, int panel, QWidget* parent, const QJsonObject& def, Kind kind) {
  if (kind == Kind::Ring) return new RingControl(ui, panel, parent, def);
  return new BinarySwitchControl(ui, panel, parent, def);
}

}  // namespace ui
