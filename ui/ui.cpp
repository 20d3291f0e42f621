// The core of the layer: construction, the event loop and the delivery of operator events. The
// services live in ui_*.cpp, one family each (see README.md).
#include "ui/ui.h"

#include <QApplication>
#include <QButtonGroup>

#include "ui/control.h"
#include "ui/panel_window.h"
#include "ui/ui_internal.h"

namespace ui {

// ---------------------------------------------------------------------------------------------
// The layer itself

Ui::Ui(CallbackRegistry& registry)
    : registry_(registry), qtPopups_(std::make_unique<QtPopups>()), popups_(qtPopups_.get()) {}

Ui::~Ui() {
  // An open cell editor commits its text as its table dies; the subsystem whose callback
  // would hear of it may be gone already, and the program is ending anyway.
  ++quiet_;
  // Top-level panels own their children; child panels die with MAINP.
  for (auto& p : panels_) {
    if (p && !p->discarded && p->parent == 0) delete p->widget;
  }
}

// ---------------------------------------------------------------------------------------------
// Internals

bool UiInternal::quiet(const Ui& ui) { return ui.quiet_ > 0; }

void UiInternal::addToGroup(Ui& ui, int panel, const QString& group, QAbstractButton* button) {
  Panel* p = ui.panelAt(panel);
  if (!p) return;
  QButtonGroup*& g = p->groups[group];
  if (!g) {
    g = new QButtonGroup(p->widget);
    g->setExclusive(true);
  }
  g->addButton(button);
}

// ---------------------------------------------------------------------------------------------
// Event loop

int Ui::RunUserInterface() {
  quitRequested_ = false;
  return QApplication::exec();
}

void Ui::QuitUserInterface() {
  quitRequested_ = true;
  QApplication::quit();
}

void Ui::ProcessSystemEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void Ui::SetWaitCursor(bool on) {
  if (on)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------------------------------------
// Events

void Ui::Fire(int panel, const QString& control, Event event) {
  Control* c = Find(panel, control);
  if (!c) return;
  if (c->callbackName().isEmpty()) {
    // A control without a callback of its own lets the panel see its right-clicks, so a
    // window filled by one big display still reacts to them.
    if (event == Event::RightClick || event == Event::RightDoubleClick) FirePanel(panel, event);
    return;
  }
  const Callback cb = registry_.Get(c->callbackName());
  if (cb) cb(panel, control, event);
}

void Ui::FirePanel(int panel, Event event) {
  Panel* p = panelAt(panel);
  if (!p) return;
  if (p->callback.isEmpty()) {
    if (event == Event::Close) p->widget->hide();
    return;
  }
  const Callback cb = registry_.Get(p->callback);
  if (cb) {
    cb(panel, QString(), event);
  } else if (event == Event::Close) {
    p->widget->hide();
  }
}

void Ui::ShowHelp(int panel, const QString& control) {
  Panel* p = panelAt(panel);
  Control* c = Find(panel, control);
  if (!p || !c || c->help().isEmpty()) return;
  const QString title = c->helpTitle().isEmpty() ? p->helpTitle : c->helpTitle();
  popups_->Message(title, c->help());
}

}  // namespace ui
