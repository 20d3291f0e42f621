// The panel file and the panels: reading and checking the file, building a panel with its
// controls, showing, hiding and discarding panels, and popups (modal panels).
#include "ui/ui.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QWidget>
#include <QWindow>

#include "core/files/file_trust.h"
#include "ui/control.h"
#include "ui/panel_file_check.h"
#include "ui/panel_window.h"
#include "ui/ui_internal.h"
#include "ui/window_placement.h"

namespace ui {

// Three stages can fail: opening, JSON parsing and the content check. A failure in the first two
// leaves the definitions of an earlier file in place, because only OpenPanelDocument clears them.
// error may be null; the text is kept in lastError_ either way.
bool Ui::OpenPanelFile(const QString& path, QString* error) {
  QFile f;
  QString why;
  if (!tavolux::OpenRegularForReading(f, path, &why)) {
    lastError_ = why;  // names the file and the reason
    if (error) *error = lastError_;
    return false;
  }
  QJsonParseError pe;
  const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
  if (pe.error != QJsonParseError::NoError) {
    lastError_ = QStringLiteral("%1: %2 at offset %3").arg(path, pe.errorString()).arg(pe.offset);
    if (error) *error = lastError_;
    return false;
  }
  return OpenPanelDocument(doc, error);
}

bool Ui::OpenPanelDocument(const QJsonDocument& doc, QString* error) {
  // Cleared before the check, so a rejected document leaves no definitions: LoadPanel then fails
  // for every name. Panels already built are not touched.
  panelDefs_.clear();
  const QString problem = CheckPanelDocument(doc);
  if (!problem.isEmpty()) {
    lastError_ = problem;
    if (error) *error = lastError_;
    return false;
  }
  for (const QJsonValue& v : doc.object().value("panels").toArray()) {
    const QJsonObject o = v.toObject();
    panelDefs_.insert(o.value("name").toString(), o);
  }
  return true;
}

// An unknown panel yields an empty definition, hence an empty control list and an empty result, so
// callers need no separate check.
QJsonObject Ui::ControlDefinition(const QString& panel, const QString& control) const {
  for (const QJsonValue& c : panelDefs_.value(panel).value("controls").toArray()) {
    if (c.toObject().value("name").toString() == control) return c.toObject();
  }
  return {};
}

// Handles count from 1. DiscardPanel leaves the entry in panels_, so other handles do not shift:
// with three panels loaded and the second discarded, handle 2 gives nullptr, handle 3 still reads
// panels_[2], and the next LoadPanel returns 4.
Panel* Ui::panelAt(int handle) const {
  if (handle < 1 || handle > static_cast<int>(panels_.size())) return nullptr;
  Panel* p = panels_[static_cast<size_t>(handle - 1)].get();
  return p && !p->discarded ? p : nullptr;
}

// Works in two phases: all checks come first, so a failure returns -1 with panels_ unchanged;
// building follows. The new panel stays hidden until it is displayed. Loading the same name twice
// builds two panels with separate handles.
int Ui::LoadPanel(int parent, const QString& name) {
  auto fail = [this](const QString& why) {
    lastError_ = why;
    return -1;
  };
  if (!panelDefs_.contains(name)) return fail(QStringLiteral("panel %1 is not in the panel file").arg(name));
  Panel* parentPanel = nullptr;
  if (parent != 0) {
    parentPanel = panelAt(parent);
    if (!parentPanel) return fail(QStringLiteral("panel %1: no parent panel %2").arg(name).arg(parent));
  }
  const QJsonObject def = panelDefs_.value(name);
  // Every callback the panel names must exist before anything is built.
  const QString panelCb = def.value("callback").toString();
  // Contains is asked rather than Get, because a name registered by AddHelpOnly holds an empty
  // callback and must still pass.
  if (!panelCb.isEmpty() && !registry_.Contains(panelCb))
    return fail(QStringLiteral("panel %1: unknown callback %2").arg(name, PrintableText(panelCb)));
  const QJsonArray controls = def.value("controls").toArray();
  for (const QJsonValue& cv : controls) {
    const QJsonObject c = cv.toObject();
    const QString cb = c.value("callback").toString();
    if (!cb.isEmpty() && !registry_.Contains(cb))
      return fail(QStringLiteral("panel %1, control %2: unknown callback %3")
                      .arg(name, PrintableText(c.value("name").toString()), PrintableText(cb)));
    Kind k;
    if (!KindFromName(c.value("kind").toString(), &k))
      return fail(QStringLiteral("panel %1, control %2: unknown kind '%3'")
                      .arg(name, PrintableText(c.value("name").toString()),
                           PrintableText(c.value("kind").toString())));
  }

  // The window and its controls need the handle before the panel is stored, so it is worked out
  // ahead: with 4 entries it is 5, and the push_back below must land at index 4. Nothing may add a
  // panel in between.
  const int handle = static_cast<int>(panels_.size()) + 1;
  auto panel = std::make_unique<Panel>();
  panel->name = name;
  panel->callback = panelCb;
  panel->helpTitle = def.value("helpTitle").toString(QStringLiteral("INFO!"));
  panel->parent = parent;
  // A child panel's window is owned by its parent's widget. A top-level one has no Qt parent and
  // is deleted by DiscardPanel or ~Ui.
  panel->widget = new PanelWindow(*this, handle, parentPanel ? parentPanel->widget : nullptr);
  panel->widget->setObjectName(name);
  panel->widget->setFixedSize(def.value("width").toInt(400), def.value("height").toInt(300));
  if (!parentPanel) {
    panel->widget->setWindowTitle(def.value("title").toString(name));
    panel->widget->move(def.value("left").toInt(40), def.value("top").toInt(40));
  }
  if (def.contains("background")) {
    QPalette pal = panel->widget->palette();
    pal.setColor(QPalette::Window, QColor(def.value("background").toString()));
    panel->widget->setPalette(pal);
    panel->widget->setAutoFillBackground(true);
  } else if (parentPanel) {
    // Child panels get a visible edge, so the two areas of the main window read as areas.
    panel->widget->setAutoFillBackground(true);
  }
  // An explicit hide keeps a child panel from appearing along with its parent, which Qt would
  // otherwise do.
  panel->widget->hide();
  Panel* raw = panel.get();
  // Stored before the controls are built, since addToGroup finds the panel through panelAt. raw
  // stays valid when the vector grows, because only the unique_ptr moves.
  panels_.push_back(std::move(panel));

  // Holds until the function returns, so signals raised while the controls get their first values
  // are not taken for operator actions.
  Quiet q(quiet_);
  for (const QJsonValue& cv : controls) {
    const QJsonObject c = cv.toObject();
    auto* ctrl = Control::Create(*this, handle, raw->widget, c);
    raw->controls.insert(ctrl->name(), ctrl);
    raw->order << ctrl->name();
    // The Command test is what permits the cast to QPushButton. If several buttons are marked as
    // default, the last one wins.
    if (ctrl->kind() == Kind::Command && c.value("default").toBool())
      raw->widget->defaultButton = static_cast<QPushButton*>(ctrl->body());
    const QString key = c.value("shortcut").toString();
    if (!key.isEmpty() && ctrl->kind() == Kind::Command) {
      // The key works whichever panel has the focus, but never through a modal popup.
      auto* sc = new QShortcut(QKeySequence(key), raw->widget);
      sc->setContext(Qt::ApplicationShortcut);
      auto* button = static_cast<QPushButton*>(ctrl->body());
      QObject::connect(sc, &QShortcut::activated, button, [button] {
        QWidget* modal = QApplication::activeModalWidget();
        // With no modal window the key passes; with one, it works only for a button inside that
        // same window.
        if (modal && modal != button->window()) return;
        if (button->isEnabled() && button->isVisible()) button->click();
      });
    }
  }
  // Decorations lie behind everything else on the panel.
  for (Control* ctrl : raw->controls) {
    if (ctrl->kind() == Kind::Decoration) ctrl->body()->lower();
  }
  return handle;
}

// With several live panels of one name, the lowest handle is returned.
int Ui::PanelHandle(const QString& name) const {
  for (size_t i = 0; i < panels_.size(); ++i) {
    if (panels_[i] && !panels_[i]->discarded && panels_[i]->name == name) return static_cast<int>(i) + 1;
  }
  return -1;
}

QString Ui::PanelName(int panel) const {
  Panel* p = panelAt(panel);
  return p ? p->name : QString();
}

QWidget* Ui::PanelWidget(int panel) const {
  Panel* p = panelAt(panel);
  return p ? p->widget : nullptr;
}

void Ui::SetPanelPos(int panel, int top, int left) {
  if (Panel* p = panelAt(panel)) p->widget->move(left, top);
}

void Ui::DisplayPanel(int panel) {
  Panel* p = panelAt(panel);
  if (!p) return;
  p->widget->show();
  p->widget->raise();
  // Activating a child would activate the whole window that contains it.
  if (p->parent == 0) p->widget->activateWindow();
}

void Ui::DisplayPanelClearOf(int panel, int owner, const QRect& keepClear) {
  Panel* p = panelAt(panel);
  Panel* o = panelAt(owner);
  if (p && o && p->parent == 0 && !p->placed) {
    // Marked on the first display only, so a position the operator chose later is kept.
    p->placed = true;
    QWidget* ow = o->widget;
    QScreen* screen = ow->screen() ? ow->screen() : QGuiApplication::primaryScreen();
    // Before it was ever shown the window has no frame yet: reckon with one like the owner's.
    const QSize frame = ow->frameGeometry().size() - ow->geometry().size();
    if (screen)
      p->widget->move(PlaceWindowClearOf(p->widget->size() + frame, ow->frameGeometry(), keepClear,
                                         screen->availableGeometry(), p->widget->pos()));
  }
  DisplayPanel(panel);
}

QRect Ui::CtrlScreenRect(int panel, const QString& name) const {
  const QWidget* body = need(panel, name).body();
  return QRect(body->mapToGlobal(QPoint(0, 0)), body->size());
}

void Ui::HidePanel(int panel) {
  Panel* p = panelAt(panel);
  if (!p) return;
  // Read before hide(), which takes the activation away. Hiding a panel in the background must not
  // move the focus.
  const bool hadFocus = p->parent == 0 && p->widget->isActiveWindow();
  p->widget->hide();
  if (hadFocus) GiveFocusBack(nullptr);
}

bool Ui::IsPanelVisible(int panel) const {
  Panel* p = panelAt(panel);
  // isHidden looks at the panel's own state: a child that was shown counts as visible even while
  // its parent is hidden.
  return p && !p->widget->isHidden();
}

void Ui::DiscardPanel(int panel) {
  Panel* p = panelAt(panel);
  if (!p) return;
  // Children go with their parent, as their widgets do.
  for (auto& other : panels_) {
    if (other && !other->discarded && other->parent == panel) other->discarded = true;
  }
  // Marked before the delete, so a FirePanel call made while the widgets die finds no panel.
  p->discarded = true;
  delete p->widget;
  p->widget = nullptr;
}

void Ui::InstallPopup(int panel) {
  Panel* p = panelAt(panel);
  if (!p) return;
  p->popup = true;
  // Set before show(), because Qt does not apply a changed modality to a window already visible.
  p->widget->setWindowModality(Qt::ApplicationModal);
  // A popup stays above the program's first window (the main window), as a dialog would.
  Panel* owner = panelAt(1);
  if (owner && owner != p && owner->parent == 0 && p->parent == 0 && owner->widget->isVisible()) {
    // winId() forces the native window into being; before the first show windowHandle() would be
    // null and no owner could be set.
    p->widget->winId();
    if (p->widget->windowHandle() && owner->widget->windowHandle())
      p->widget->windowHandle()->setTransientParent(owner->widget->windowHandle());
  }
  p->widget->show();
  p->widget->raise();
  p->widget->activateWindow();
}

void Ui::RemovePopup(int panel) {
  Panel* p = panelAt(panel);
  if (!p) return;
  p->popup = false;
  // No active window at all also counts as having had the focus.
  const bool hadFocus = p->widget->isActiveWindow() || !QApplication::activeWindow();
  p->widget->hide();
  // Reset so that a later DisplayPanel opens the panel without blocking the others.
  p->widget->setWindowModality(Qt::NonModal);
  if (hadFocus) GiveFocusBack(nullptr);
}

bool Ui::IsPopupInstalled(int panel) const {
  Panel* p = panelAt(panel);
  return p && p->popup;
}

}  // namespace ui
