// Numbers: the numeric (a spin box, with decimals when it has a precision), the numeric display
// (a read-only field) and the slider (a bar with its number beside it).
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <cmath>

#include "ui/control.h"
#include "ui/ui_internal.h"

namespace ui {

namespace {

// Wraps one Qt widget per control and passes its number to the rest of the layer as a double,
// whatever the widget stores. A factory picks the class, buildBody makes the widget from the JSON
// definition, and the other methods reach it through body_, so they need the body built first.
// Spin boxes and sliders are connected only after their starting value is set, so building them
// fires no event; later changes fire ValueChanged and Commit, even when setNumber causes them. The
// display has no such signals and keeps its number itself.
class NumericControl : public Control {
 public:
  using Control::Control;

  void setNumber(double v) override {
    // Asks the widget for its type rather than looking at precision_, which setOwnAttr can change
    // after the body was built.
    if (auto* d = qobject_cast<QDoubleSpinBox*>(body_))
      d->setValue(v);
    else
      static_cast<QSpinBox*>(body_)->setValue(static_cast<int>(std::lround(v)));
  }
  double number() const override {
    if (auto* d = qobject_cast<QDoubleSpinBox*>(body_)) return d->value();
    return static_cast<QSpinBox*>(body_)->value();
  }

 protected:
  QWidget* buildBody(QWidget* parent, const QJsonObject& def) override {
    const QJsonValue initial = def.value("value");
    const double minV = def.value("min").toDouble(0);
    const double maxV = def.value("max").toDouble(65535);
    QAbstractSpinBox* body = nullptr;
    // The precision chooses the widget type here, once, so it has to be known before the body is
    // built.
    if (precision_ > 0) {
      auto* sb = new QDoubleSpinBox(parent);
      // Decimals come before the range, because the box rounds its limits to the decimals it has,
      // and the range before the value, because setValue clamps: Qt's default maximum of 99.99
      // would cut 500 short.
      sb->setDecimals(precision_);
      sb->setRange(minV, maxV);
      sb->setSingleStep(def.value("step").toDouble(1));
      sb->setValue(initial.toDouble());
      // Without keyboard tracking, typing 250 reports one change when the entry is finished, not
      // 2, 25 and 250. That is why each change can also count as a commit.
      sb->setKeyboardTracking(false);
      connect(sb, &QDoubleSpinBox::valueChanged, this, [this] {
        fire(Event::ValueChanged);
        fire(Event::Commit);
      });
      body = sb;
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
      body = sb;
    }
    body->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return body;
  }
  bool setOwnAttr(Attr a, const QVariant& v) override {
    if (a == Attr::Min || a == Attr::Max) {
      if (auto* sb = qobject_cast<QSpinBox*>(body_)) {
        // Narrowing the range past the current value moves the value, and that fires the events
        // too.
        if (a == Attr::Min) sb->setMinimum(v.toInt()); else sb->setMaximum(v.toInt());
      } else if (auto* d = qobject_cast<QDoubleSpinBox*>(body_)) {
        if (a == Attr::Min) d->setMinimum(v.toDouble()); else d->setMaximum(v.toDouble());
      }
      return true;
    }
    if (a == Attr::Precision) {
      precision_ = v.toInt();
      if (auto* d = qobject_cast<QDoubleSpinBox*>(body_)) d->setDecimals(precision_);
      return true;
    }
    if (a == Attr::ReadOnly) {
      // An indicator: the number stays as readable as ever, only the operator cannot change it.
      static_cast<QAbstractSpinBox*>(body_)->setReadOnly(v.toBool());
      return true;
    }
    return false;
  }
  // Limits are read back from the widget, so they include adjustments Qt made, such as a maximum
  // raised by a higher minimum.
  bool ownAttr(Attr a, QVariant* v) const override {
    if (a == Attr::ReadOnly) {
      *v = static_cast<QAbstractSpinBox*>(body_)->isReadOnly();
      return true;
    }
    if (a != Attr::Min && a != Attr::Max) return false;
    if (auto* sb = qobject_cast<QSpinBox*>(body_))
      *v = a == Attr::Min ? sb->minimum() : sb->maximum();
    else if (auto* d = qobject_cast<QDoubleSpinBox*>(body_))
      *v = a == Attr::Min ? d->minimum() : d->maximum();
    else
      *v = 0;
    return true;
  }
};

class NumericDisplayControl : public Control {
 public:
  using Control::Control;

  void setNumber(double v) override {
    // Kept apart from the label, so number() returns the value as given, not as formatted.
    value_ = v;
    label()->setText(formatNumber(v));
  }
  double number() const override { return value_; }
  // Changes only what is shown; number() still returns the last value set.
  void setText(const QString& s) override { label()->setText(s); }
  QString text() const override { return label()->text(); }

 protected:
  QLabel* label() const { return static_cast<QLabel*>(body_); }
  QWidget* buildBody(QWidget* parent, const QJsonObject& def) override {
    const QJsonValue initial = def.value("value");
    auto* l = new QLabel(parent);
    l->setFrameShape(QFrame::StyledPanel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAutoFillBackground(true);
    l->setAlignment((def.value("align").toString() == "center" ? Qt::AlignHCenter : Qt::AlignRight) |
                    Qt::AlignVCenter);
    l->setMargin(2);
    value_ = initial.toDouble();
    if (initial.isString())
      l->setText(initial.toString());
    else
      l->setText(formatNumber(value_));
    return l;
  }
  bool setOwnAttr(Attr a, const QVariant& v) override {
    if (a != Attr::Precision) return false;
    precision_ = v.toInt();
    // Formats again from the stored value; a text put in by setText is replaced by the number.
    setNumber(value_);
    return true;
  }

 private:
  double value_ = 0;
};

class SliderControl : public Control {
 public:
  using Control::Control;

  void setNumber(double v) override {
    slider()->setValue(static_cast<int>(std::lround(v)));
    // Reads the slider back, so a clamped value is shown as it was clamped: 150 on a 0 to 100
    // slider shows 100.
    body_->findChild<QLabel*>("sliderValue")->setText(QString::number(slider()->value()));
  }
  double number() const override { return slider()->value(); }

 protected:
  // The slider and its number are found by object name, so the names given in buildBody must match
  // these lookups.
  QSlider* slider() const { return body_->findChild<QSlider*>("slider"); }
  QWidget* buildBody(QWidget* parent, const QJsonObject& def) override {
    const double minV = def.value("min").toDouble(0);
    const double maxV = def.value("max").toDouble(65535);
    auto* box = new QWidget(parent);
    auto* s = new QSlider(Qt::Horizontal, box);
    auto* num = new QLabel(box);
    num->setObjectName("sliderValue");
    num->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    num->setFrameShape(QFrame::StyledPanel);
    s->setObjectName("slider");
    s->setRange(static_cast<int>(minV), static_cast<int>(maxV));
    s->setSingleStep(def.value("step").toInt(1));
    // A page is a twentieth of the range but at least 1: 0 to 65535 gives 3276, while 0 to 10
    // would truncate to 0.
    s->setPageStep(std::max(1, static_cast<int>((maxV - minV) / 20)));
    s->setValue(def.value("value").toInt());
    num->setText(QString::number(s->value()));
    if (def.value("indicator").toBool()) {
      // A bar that shows a value; the operator cannot drag it.
      s->setAttribute(Qt::WA_TransparentForMouseEvents);
      // Ignoring the mouse is not enough: without focus the arrow keys cannot move it either.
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
      // During a drag only ValueChanged fires, and the release below sends the Commit. Changes by
      // key or by setNumber have no release, so they commit at once.
      if (!s->isSliderDown()) fire(Event::Commit);
    });
    connect(s, &QSlider::sliderReleased, this, [this] { fire(Event::Commit); });
    return box;
  }
  void layoutBody() override {
    const int w = body_->width(), h = body_->height();
    // The number takes 48 pixels at the right after a gap of 4: at width 200 the slider ends at
    // 148 and the number starts at 152.
    slider()->setGeometry(0, 0, w - 52, h);
    body_->findChild<QLabel*>("sliderValue")->setGeometry(w - 48, (h - 20) / 2, 48, 20);
  }
  bool setOwnAttr(Attr a, const QVariant& v) override {
    if (a != Attr::Min && a != Attr::Max) return false;
    if (a == Attr::Min) slider()->setMinimum(v.toInt()); else slider()->setMaximum(v.toInt());
    return true;
  }
  bool adjustPalette(QPalette&) const override { return true; }
};

}  // namespace

Control* NewNumericControl(Ui& ui, int panel, QWidget* parent, const QJsonObject& def, Kind kind) {
  if (kind == Kind::Numeric) return new NumericControl(ui, panel, parent, def);
  if (kind == Kind::NumericDisplay) return new NumericDisplayControl(ui, panel, parent, def);
  // Every other kind passed in becomes a slider.
  return new SliderControl(ui, panel, parent, def);
}

}  // namespace ui
