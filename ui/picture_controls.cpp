// Pictures (a bitmap scaled into the control) and decorations (a coloured frame or fill that
// lies behind the controls it groups).
#include <QFrame>
#include <QLabel>
#include <QPixmap>

#include "ui/control.h"
#include "ui/ui_internal.h"

namespace ui {

namespace {

class PictureControl : public Control {
 public:
  using Control::Control;

 protected:
  QWidget* buildBody(QWidget* parent, const QJsonObject&) override {
    auto* l = new QLabel(parent);
    l->setAlignment(Qt::AlignCenter);
    l->setScaledContents(false);
    return l;
  }
};

class DecorationControl : public Control {
 public:
  using Control::Control;

 protected:
  QWidget* buildBody(QWidget* parent, const QJsonObject& def) override {
    auto* f = new QFrame(parent);
    f->setFrameShape(def.value("frame").toBool(true) ? QFrame::StyledPanel : QFrame::NoFrame);
    f->setAutoFillBackground(def.contains("color"));
    if (def.contains("color")) bgColor_ = RgbOf(ColorFrom(def.value("color"), Qt::white));
    body_ = f;
    f->lower();  // decorations sit behind the controls they frame
    applyPalette();
    return f;
  }
  bool setOwnAttr(Attr a, const QVariant& v) override {
    if (a != Attr::FrameColor) return false;
    frameColor_ = v.toUInt();
    bgColor_ = v.toUInt();  // a decoration's frame colour is its fill
    applyPalette();
    return true;
  }
};

}  // namespace

Control* NewPictureControl(Ui& ui, int panel, QWidget* parent, const QJsonObject& def, Kind kind) {
  if (kind == Kind::Picture) return new PictureControl(ui, panel, parent, def);
  return new DecorationControl(ui, panel, parent, def);
}

// Any label-bodied control can show a bitmap; pictures are the ones made for it.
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

}  // namespace ui
