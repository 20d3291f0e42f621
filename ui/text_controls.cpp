// Texts: the string (a line edit the operator types into, which can become a password field or
// a combo box), the text message (a label) and the text box (several read-only lines).
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "ui/control.h"
#include "ui/ui_internal.h"

namespace ui {

namespace {

// Implements the three text kinds on top of Control, each building its Qt widget in buildBody and
// reaching it later through body_; the factory at the end picks the class. The string control
// begins as a plain line edit and can be wrapped in a combo box, so its value functions go through
// lineEdit(), which finds the editor in either state. Typed text leaves as a Commit event, and the
// editor's modified flag, shared by setText and the two signal handlers, keeps one entry from
// being committed twice.
class StringControl : public Control {
 public:
  using Control::Control;

  // QString::number keeps six significant digits, so 1234567 is shown, and read back, as
  // 1.23457e+06.
  void setNumber(double v) override { setText(QString::number(v)); }
  double number() const override { return text().trimmed().toDouble(); }
  void setText(const QString& s) override {
    lineEdit()->setText(s);
    // With the flag clear, leaving the field after a value was set from code ends in
    // editingFinished without a Commit.
    lineEdit()->setModified(false);
  }
  QString text() const override { return lineEdit()->text(); }

  QComboBox* combo() const override { return comboBody_; }
  QLineEdit* lineEdit() const override {
    return comboBody_ ? comboBody_->lineEdit() : static_cast<QLineEdit*>(body_);
  }
  bool isCombo() const override { return comboBody_ != nullptr; }

  void convertToPassword(int maxLength, QChar mask) override {
    QLineEdit* e = lineEdit();
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(maxLength);
    e->setStyleSheet(QStringLiteral("lineedit-password-character: %1").arg(mask.unicode()));
  }

  void convertToCombo() override {
    // A second conversion would cast the combo in body_ to a line edit.
    if (comboBody_) return;
    auto* edit = static_cast<QLineEdit*>(body_);
    auto* c = new QComboBox(edit->parentWidget());
    c->setGeometry(edit->geometry());
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setMaxVisibleItems(10);
    const QString current = edit->text();
    // isHidden tells whether the control itself was hidden; isVisible would also be false while
    // its panel is not yet on screen.
    const bool visible = !edit->isHidden();
    c->setLineEdit(edit);  // the combo takes the line edit over: same value, same commits
    edit->setText(current);
    // Reparenting hides a widget, so the editor must be shown again inside the combo.
    edit->show();
    c->setObjectName(name());
    c->setVisible(visible);
    // Qt emits activated for the operator's choices only, so an index set from code does not
    // commit.
    connect(c, &QComboBox::activated, this, [this] { fire(Event::Commit); });
    comboBody_ = c;
    body_ = c;
    watch(c);
    placeLabel();
  }

 protected:
  QWidget* buildBody(QWidget* parent, const QJsonObject& def) override {
    auto* e = new QLineEdit(def.value("value").toString(), parent);
    // Applied after the initial value, which is cut if longer: with maxLength 3, "12345" becomes
    // "123".
    if (def.contains("maxLength")) e->setMaxLength(def.value("maxLength").toInt());
    if (def.value("readOnly").toBool()) e->setReadOnly(true);
    connect(e, &QLineEdit::returnPressed, this, [this, e] {
      // Return commits even unchanged text. The flag is cleared before firing because
      // editingFinished follows, and may come early if the callback opens a window that takes the
      // focus.
      e->setModified(false);
      fire(Event::Commit);
    });
    connect(e, &QLineEdit::editingFinished, this, [this, e] {
      if (!e->isModified()) return;  // Return already committed it
      e->setModified(false);
      fire(Event::Commit);
    });
    return e;
  }
  bool setOwnAttr(Attr a, const QVariant& v) override {
    if (a != Attr::ReadOnly) return false;
    lineEdit()->setReadOnly(v.toBool());
    return true;
  }
  bool ownAttr(Attr a, QVariant* v) const override {
    if (a != Attr::ReadOnly) return false;
    *v = lineEdit()->isReadOnly();
    return true;
  }

 private:
  QComboBox* comboBody_ = nullptr;
};

class TextMessageControl : public Control {
 public:
  using Control::Control;

  void setNumber(double v) override { label()->setText(formatNumber(v)); }
  double number() const override { return text().trimmed().toDouble(); }
  void setText(const QString& s) override { label()->setText(s); }
  QString text() const override { return label()->text(); }

 protected:
  QLabel* label() const { return static_cast<QLabel*>(body_); }
  QWidget* buildBody(QWidget* parent, const QJsonObject& def) override {
    const QJsonValue initial = def.value("value");
    // A string value wins even when empty; a missing or non-string value falls back to the label.
    auto* l = new QLabel(initial.isString() ? initial.toString() : def.value("label").toString(), parent);
    l->setWordWrap(def.value("wrap").toBool(false));
    return l;
  }
  bool labelIsBody() const override { return true; }
  bool setOwnAttr(Attr a, const QVariant& v) override {
    // Label and value are the same text here, so setting either replaces the other.
    if (a == Attr::Label) {
      label()->setText(v.toString());
      return true;
    }
    if (a == Attr::PointSize || a == Attr::Bold || a == Attr::FontName) {
      setFontAttr(a, v);
      body_->adjustSize();  // a message is as large as its text
      return true;
    }
    return false;
  }
  bool ownAttr(Attr a, QVariant* v) const override {
    if (a != Attr::Label) return false;
    *v = label()->text();
    return true;
  }
};

class TextBoxControl : public Control {
 public:
  using Control::Control;

  void setText(const QString& s) override { box()->setPlainText(s); }
  QString text() const override { return box()->toPlainText(); }

 protected:
  QPlainTextEdit* box() const { return static_cast<QPlainTextEdit*>(body_); }
  QWidget* buildBody(QWidget* parent, const QJsonObject& def) override {
    auto* t = new QPlainTextEdit(parent);
    t->setReadOnly(!def.value("editable").toBool(false));
    t->setPlainText(def.value("value").toString());
    return t;
  }
};

}  // namespace

Control* NewTextControl(Ui& ui, int panel, QWidget* parent, const QJsonObject& def, Kind kind) {
  if (kind == Kind::String) return new StringControl(ui, panel, parent, def);
  if (kind == Kind::TextMessage) return new TextMessageControl(ui, panel, parent, def);
  // Every other kind ends up as a text box, so callers must pass text kinds only.
  return new TextBoxControl(ui, panel, parent, def);
}

}  // namespace ui
