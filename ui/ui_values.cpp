// Controls by panel and name: values, attributes, the focus, and text messages and images
// set at run time.
#include "ui/ui.h"

#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <cmath>

#include "ui/control.h"
#include "ui/panel_window.h"
#include "ui/ui_internal.h"

namespace ui {

// Gives null both for a panel that panelAt can't resolve and for a name the panel lacks, so
// callers must check; need() is the variant that stops the program instead.
Control* Ui::Find(int panel, const QString& name) const {
  Panel* p = panelAt(panel);
  return p ? p->controls.value(name, nullptr) : nullptr;
}

Control& Ui::need(int panel, const QString& name) const {
  Control* c = Find(panel, name);
  if (!c) qFatal("no control %s on panel %s", qPrintable(name), qPrintable(PanelName(panel)));
  return *c;
}

Control& Ui::Ctrl(int panel, const QString& name) const { return need(panel, name); }

QStringList Ui::ControlNames(int panel) const {
  Panel* p = panelAt(panel);
  return p ? p->order : QStringList();
}

// The guard q lives until the function returns, so it must be declared before the setter runs.
void Ui::SetCtrlVal(int panel, const QString& name, double value) {
  Quiet q(quiet_);
  need(panel, name).setNumber(value);
}

void Ui::SetCtrlVal(int panel, const QString& name, const QString& text) {
  Quiet q(quiet_);
  need(panel, name).setText(text);
}

double Ui::GetCtrlNum(int panel, const QString& name) const { return need(panel, name).number(); }

int Ui::GetCtrlInt(int panel, const QString& name) const {
  // Rounds to nearest, halves away from zero: 2.5 gives 3 and -2.5 gives -3, where a bare cast
  // would cut 2.9 to 2.
  return static_cast<int>(std::lround(need(panel, name).number()));
}

QString Ui::GetCtrlString(int panel, const QString& name) const { return need(panel, name).text(); }

void Ui::SetCtrlAttribute(int panel, const QString& name, Attr attr, const QVariant& value) {
  Quiet q(quiet_);
  need(panel, name).setAttr(attr, value);
}

QVariant Ui::GetCtrlAttribute(int panel, const QString& name, Attr attr) const {
  return need(panel, name).attr(attr);
}

void Ui::SetActiveCtrl(int panel, const QString& name) {
  Control& c = need(panel, name);
  // A control with an inner line edit passes focus to that edit, not to its body widget.
  if (QLineEdit* e = c.lineEdit())
    e->setFocus(Qt::OtherFocusReason);
  else
    c.body()->setFocus(Qt::OtherFocusReason);
}

// Returns the generated name, the caller's handle for later calls, or a null string if the panel
// doesn't exist.
QString Ui::NewTextMessage(int panel, int top, int left, const QString& text) {
  Panel* p = panelAt(panel);
  if (!p) return QString();
  // The counter belongs to the Ui, not the panel, so two panels don't get the same generated name.
  const QString name = QStringLiteral("RuntimeText%1").arg(++runtimeTextCount_);
  QJsonObject def{{"name", name}, {"kind", "textMessage"}, {"top", top}, {"left", left},
                  {"width", 10}, {"height", 10}, {"value", text}};
  Quiet q(quiet_);
  auto* ctrl = Control::Create(*this, panel, p->widget, def);
  // Replaces the 10 by 10 size above with one that fits the text; the unchecked cast relies on
  // textMessage bodies being QLabels.
  static_cast<QLabel*>(ctrl->body())->adjustSize();
  // Qt keeps a child added to an already visible parent hidden until it is shown.
  ctrl->body()->show();
  ctrl->body()->raise();
  // Find reads controls and ControlNames reads order, so both must be updated together.
  p->controls.insert(name, ctrl);
  p->order << name;
  return name;
}

// An unknown control is fatal through need(); false is only for an image that setImage doesn't
// report as loaded.
bool Ui::DisplayImageFile(int panel, const QString& name, const QString& file) {
  bool ok = false;
  need(panel, name).setImage(file, &ok);
  return ok;
}

}  // namespace ui
