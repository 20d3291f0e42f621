// Colours: the LED (a round lamp in its on or off colour) and the colour numeric (a swatch
// button whose value is a 0xRRGGBB colour the operator picks).
#include <QColorDialog>
#include <QPainter>
#include <QPushButton>
#include <QWidget>

#include "ui/control.h"
#include "ui/ui_internal.h"

namespace ui {

namespace {

// A round lamp.
class LedWidget : public QWidget {
 public:
  explicit LedWidget(QWidget* parent) : QWidget(parent) {}
  QColor color = Qt::darkGreen;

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

// The colour numeric's body: a button filled with exactly its colour. A styled button would
// shade the colour with the style's gradient, and the operator would see a paler colour than the
// one a row gets.
class SwatchButton : public QPushButton {
 public:
  explicit SwatchButton(QWidget* parent) : QPushButton(parent) { setFocusPolicy(Qt::StrongFocus); }
  QColor color = Qt::white;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QColor fill = color;
    // Dimmed: the colour stays recognisable but visibly out of reach.
    if (!isEnabled()) fill = QColor((color.red() + 2 * 224) / 3, (color.green() + 2 * 224) / 3, (color.blue() + 2 * 224) / 3);
    const QRect box = rect().adjusted(0, 0, -1, -1);
    p.fillRect(box, fill);
    p.setPen(isDown() ? palette().color(QPalette::Shadow) : palette().color(QPalette::Mid));
    p.drawRect(box);
    if (hasFocus()) {
      // Readable on any colour: a dark and a light dotted ring.
      const QRect ring = box.adjusted(3, 3, -3, -3);
      p.setPen(QPen(Qt::black, 1, Qt::DotLine));
      p.drawRect(ring);
      p.setPen(QPen(Qt::white, 1, Qt::DotLine));
      p.drawRect(ring.adjusted(1, 1, -1, -1));
    }
  }
};

class LedControl : public Control {
 public:
  using Control::Control;

  void setNumber(double v) override {
    value_ = v;
    static_cast<LedWidget*>(body_)->color = v != 0 ? onColor_ : offColor_;
    body_->update();
  }
  double number() const override { return value_; }

 protected:
  QWidget* buildBody(QWidget* parent, const QJsonObject& def) override {
    auto* led = new LedWidget(parent);
    onColor_ = ColorFrom(def.value("onColor"), QColor(0, 220, 0));
    offColor_ = ColorFrom(def.value("offColor"), QColor(0, 70, 0));
    value_ = def.value("value").toDouble();
    led->color = value_ != 0 ? onColor_ : offColor_;
    return led;
  }

 private:
  double value_ = 0;
  QColor onColor_, offColor_;
};

class ColorNumericControl : public Control {
 public:
  using Control::Control;

  void setNumber(double v) override {
    value_ = v;
    showValue();
  }
  double number() const override { return value_; }

 protected:
  QWidget* buildBody(QWidget* parent, const QJsonObject& def) override {
    auto* b = new SwatchButton(parent);
    value_ = RgbOf(ColorFrom(def.value("color"), Qt::white));
    connect(b, &QPushButton::clicked, this, [this] {
      const QColor c = QColorDialog::getColor(Rgb(static_cast<uint32_t>(value_)), body_);
      if (!c.isValid()) return;
      setNumber(RgbOf(c));
      fire(Event::ValueChanged);
      fire(Event::Commit);
    });
    body_ = b;
    showValue();
    return b;
  }

 private:
  // The swatch is the value.
  void showValue() {
    auto* swatch = static_cast<SwatchButton*>(body_);
    swatch->color = Rgb(static_cast<uint32_t>(value_));
    swatch->update();
  }

  double value_ = 0;
};

}  // namespace

Control* NewColorControl(Ui& ui, int panel, QWidget* parent, const QJsonObject& def, Kind kind) {
  if (kind == Kind::Led) return new LedControl(ui, panel, parent, def);
  return new ColorNumericControl(ui, panel, parent, def);
}

}  // namespace ui
