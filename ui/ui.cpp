#include "ui/ui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QPointer>
#include <QShortcut>
#include <QTableWidget>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <qcustomplot.h>

#include "ui/control.h"
#include "ui/graph_state.h"
#include "ui/panel_file_check.h"
#include "ui/plot_widget.h"
#include "ui/point_cloud.h"
#include "ui/ui_internal.h"

namespace ui {

namespace {

// Sets values from code without any callback firing.
class Quiet {
 public:
  explicit Quiet(int& counter) : counter_(counter) { ++counter_; }
  ~Quiet() { --counter_; }

 private:
  int& counter_;
};

}  // namespace

// The widget of one panel. Top-level panels report their close button to the panel
// callback instead of closing; the callback decides (hide, quit, remove a popup).
class PanelWindow : public QWidget {
 public:
  PanelWindow(Ui& ui, int handle, QWidget* parent)
      : QWidget(parent, parent ? Qt::Widget : Qt::Window), ui_(ui), handle_(handle) {}
  QPushButton* defaultButton = nullptr;
  int handle() const { return handle_; }

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    ui_.FirePanel(handle_, Event::Close);
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::RightButton) ui_.FirePanel(handle_, Event::RightClick);
    QWidget::mousePressEvent(e);
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (e->button() == Qt::RightButton) ui_.FirePanel(handle_, Event::RightDoubleClick);
    QWidget::mouseDoubleClickEvent(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    // Escape asks a window of its own (a big read-out, a view) to close, as its close box
    // would: the only way to put it away from the keyboard, or without a window manager. Not
    // the first window (closing the main window ends the program) and not a popup, whose close
    // has consequences of its own.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && isWindow() && handle_ != 1 &&
        !ui_.IsPopupInstalled(handle_)) {
      ui_.FirePanel(handle_, Event::Close);
      return;
    }
    // Return that no control used presses the panel's default button, as in a dialog: only
    // without modifiers (Enter on the keypad carries the keypad flag), so Shift+Return or
    // Ctrl+Return typed by accident does not close a panel.
    const bool plain = e->modifiers() == Qt::NoModifier ||
                       (e->modifiers() == Qt::KeypadModifier && e->key() == Qt::Key_Enter);
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && plain && defaultButton &&
        defaultButton->isEnabled() && defaultButton->isVisible()) {
      defaultButton->click();
      return;
    }
    QWidget::keyPressEvent(e);
  }

 private:
  Ui& ui_;
  int handle_;
};

class Panel {
 public:
  QString name;
  QString callback;
  QString helpTitle;
  PanelWindow* widget = nullptr;
  int parent = 0;
  bool popup = false;
  bool discarded = false;
  QHash<QString, Control*> controls;
  QStringList order;
  QHash<QString, QButtonGroup*> groups;
};

// Without a window manager nobody hands the keyboard back when a popup or a window goes away:
// the focus falls to the screen's root, and F9 to F12 and every other key stop working until
// the operator clicks a window. Give it to the window that had it, else the program's first
// window (the main window).
namespace {
void GiveFocusBack(QWidget* window) {
  if (!window || !window->isVisible()) {
    window = nullptr;
    int first = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* panel = dynamic_cast<PanelWindow*>(w);
      if (panel && panel->isVisible() && (!window || panel->handle() < first)) {
        window = panel;
        first = panel->handle();
      }
    }
  }
  if (window) window->activateWindow();
}

// Remembers the active window while a popup is up and gives the focus back when it goes.
class FocusComesBack {
 public:
  FocusComesBack() : window_(QApplication::activeWindow()) {}
  ~FocusComesBack() { GiveFocusBack(window_); }
  FocusComesBack(const FocusComesBack&) = delete;
  FocusComesBack& operator=(const FocusComesBack&) = delete;

 private:
  QPointer<QWidget> window_;
};
}  // namespace

// ---------------------------------------------------------------------------------------------
// Popups

void QtPopups::Message(const QString& title, const QString& text) {
  FocusComesBack focus;
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

bool QtPopups::Confirm(const QString& title, const QString& text) {
  FocusComesBack focus;
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                  QApplication::activeWindow());
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

int QtPopups::FileSelect(const QString& defaultDir, const QString& defaultName,
                         const QString& filter, const QString& title, FileDialog mode, QString* path) {
  FocusComesBack focus;
  const QString start = defaultDir + QLatin1Char('/') + defaultName;
  QWidget* parent = QApplication::activeWindow();
  QString chosen;
  if (mode == FileDialog::Open)
    chosen = QFileDialog::getOpenFileName(parent, title, start, filter);
  else
    // A caller that asks about an existing file itself must not have the operator asked twice.
    chosen = QFileDialog::getSaveFileName(parent, title, start, filter, nullptr,
                                          mode == FileDialog::SaveCallerAsks
                                              ? QFileDialog::DontConfirmOverwrite
                                              : QFileDialog::Options());
  if (chosen.isEmpty()) return 0;
  const bool existed = QFileInfo::exists(chosen);
  *path = chosen;
  return existed ? 1 : 2;
}

void ScriptedPopups::Message(const QString& title, const QString& text) {
  shown.push_back({"message", title, text});
  if (onShown) onShown(shown.back());
}

bool ScriptedPopups::Confirm(const QString& title, const QString& text) {
  shown.push_back({"confirm", title, text});
  if (onShown) onShown(shown.back());
  if (confirmAnswers.isEmpty()) return true;
  return confirmAnswers.takeFirst();
}

int ScriptedPopups::FileSelect(const QString&, const QString&, const QString&,
                               const QString& title, FileDialog, QString* path) {
  shown.push_back({"file", title, QString()});
  if (onShown) onShown(shown.back());
  if (fileAnswers.isEmpty()) return 0;
  const QString answer = fileAnswers.takeFirst();
  if (answer.isEmpty()) return 0;
  *path = answer;
  return QFileInfo::exists(answer) ? 1 : 2;
}

int ScriptedPopups::Count(const QString& text) const {
  int n = 0;
  for (const auto& s : shown) n += s.text == text ? 1 : 0;
  return n;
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

int UiInternal::nearestCursor(const GraphState& g, const QPointF& pixel) {
  int best = -1;
  double bestDist = 1e300;
  for (size_t i = 0; i < g.cursors.size(); ++i) {
    const QPointF c = g.cursors[i]->position->pixelPosition();
    const double d = std::hypot(c.x() - pixel.x(), c.y() - pixel.y());
    if (d < bestDist) {
      bestDist = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

void UiInternal::moveCursorTo(GraphState& g, int cursor, const QPointF& pixel) {
  QCustomPlot* plot = g.plot;
  const double x = plot->xAxis->pixelToCoord(pixel.x());
  const double y = plot->yAxis->pixelToCoord(pixel.y());
  // Snap to the nearest plotted point so the cursor always names a real sample.
  double bestX = x, bestY = y, bestDist = 1e300;
  for (int i = 0; i < plot->plottableCount(); ++i) {
    QCPAbstractPlottable* pl = plot->plottable(i);
    QVariant details;
    const double d = pl->selectTest(pixel, false, &details);
    if (d < 0 || d >= bestDist) continue;
    const QCPDataSelection sel = details.value<QCPDataSelection>();
    if (sel.isEmpty()) continue;
    const int idx = sel.dataRange().begin();
    if (auto* gr = qobject_cast<QCPGraph*>(pl)) {
      auto it = gr->data()->at(idx);
      bestX = it->key;
      bestY = it->value;
    } else if (auto* cu = qobject_cast<QCPCurve*>(pl)) {
      auto it = cu->data()->at(idx);
      bestX = it->key;
      bestY = it->value;
    } else {
      continue;
    }
    bestDist = d;
  }
  if (g.cloud) {
    double d = 0;
    const int k = g.cloud->Nearest(pixel, &d);
    if (k >= 0 && d < bestDist) {
      bestX = g.cloud->At(k).x();
      bestY = g.cloud->At(k).y();
    }
  }
  QCPItemTracer* tr = g.cursors[static_cast<size_t>(cursor)];
  tr->position->setCoords(bestX, bestY);
  RequestCursorReplot(plot, tr);
}

bool UiInternal::stepCursor(GraphState& g, int cursor, int step) {
  if (!g.cloud || g.cloud->Count() == 0 || cursor < 0 || cursor >= static_cast<int>(g.cursors.size()))
    return false;
  QCPItemTracer* tr = g.cursors[static_cast<size_t>(cursor)];
  const QPointF at = tr->position->coords();
  // The cursor stands on a dot after any move; a cursor that stands on none starts at an end.
  const int count = g.cloud->Count();
  int k = -1;
  for (int i = 0; i < count && k < 0; ++i) {
    if (g.cloud->At(i) == at) k = i;
  }
  const int next = k < 0 ? (step > 0 ? 0 : count - 1) : std::clamp(k + step, 0, count - 1);
  tr->position->setCoords(g.cloud->At(next).x(), g.cloud->At(next).y());
  RequestCursorReplot(g.plot, tr);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Panels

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

bool Ui::OpenPanelFile(const QString& path, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    lastError_ = QStringLiteral("cannot open %1").arg(path);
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

Panel* Ui::panelAt(int handle) const {
  if (handle < 1 || handle > static_cast<int>(panels_.size())) return nullptr;
  Panel* p = panels_[static_cast<size_t>(handle - 1)].get();
  return p && !p->discarded ? p : nullptr;
}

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

  const int handle = static_cast<int>(panels_.size()) + 1;
  auto panel = std::make_unique<Panel>();
  panel->name = name;
  panel->callback = panelCb;
  panel->helpTitle = def.value("helpTitle").toString(QStringLiteral("INFO!"));
  panel->parent = parent;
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
  panel->widget->hide();
  Panel* raw = panel.get();
  panels_.push_back(std::move(panel));

  Quiet q(quiet_);
  for (const QJsonValue& cv : controls) {
    const QJsonObject c = cv.toObject();
    auto* ctrl = Control::Create(*this, handle, raw->widget, c);
    raw->controls.insert(ctrl->name(), ctrl);
    raw->order << ctrl->name();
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
  if (p->parent == 0) p->widget->activateWindow();
}

void Ui::HidePanel(int panel) {
  Panel* p = panelAt(panel);
  if (!p) return;
  const bool hadFocus = p->parent == 0 && p->widget->isActiveWindow();
  p->widget->hide();
  if (hadFocus) GiveFocusBack(nullptr);
}

bool Ui::IsPanelVisible(int panel) const {
  Panel* p = panelAt(panel);
  return p && !p->widget->isHidden();
}

void Ui::DiscardPanel(int panel) {
  Panel* p = panelAt(panel);
  if (!p) return;
  // Children go with their parent, as their widgets do.
  for (auto& other : panels_) {
    if (other && !other->discarded && other->parent == panel) other->discarded = true;
  }
  p->discarded = true;
  delete p->widget;
  p->widget = nullptr;
}

void Ui::InstallPopup(int panel) {
  Panel* p = panelAt(panel);
  if (!p) return;
  p->popup = true;
  p->widget->setWindowModality(Qt::ApplicationModal);
  // A popup stays above the program's first window (the main window), as a dialog would.
  Panel* owner = panelAt(1);
  if (owner && owner != p && owner->parent == 0 && p->parent == 0 && owner->widget->isVisible()) {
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
  const bool hadFocus = p->widget->isActiveWindow() || !QApplication::activeWindow();
  p->widget->hide();
  p->widget->setWindowModality(Qt::NonModal);
  if (hadFocus) GiveFocusBack(nullptr);
}

bool Ui::IsPopupInstalled(int panel) const {
  Panel* p = panelAt(panel);
  return p && p->popup;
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

// ---------------------------------------------------------------------------------------------
// Controls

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
  if (QLineEdit* e = c.lineEdit())
    e->setFocus(Qt::OtherFocusReason);
  else
    c.body()->setFocus(Qt::OtherFocusReason);
}

QString Ui::NewTextMessage(int panel, int top, int left, const QString& text) {
  Panel* p = panelAt(panel);
  if (!p) return QString();
  const QString name = QStringLiteral("RuntimeText%1").arg(++runtimeTextCount_);
  QJsonObject def{{"name", name}, {"kind", "textMessage"}, {"top", top}, {"left", left},
                  {"width", 10}, {"height", 10}, {"value", text}};
  Quiet q(quiet_);
  auto* ctrl = Control::Create(*this, panel, p->widget, def);
  static_cast<QLabel*>(ctrl->body())->adjustSize();
  ctrl->body()->show();
  ctrl->body()->raise();
  p->controls.insert(name, ctrl);
  p->order << name;
  return name;
}

bool Ui::DisplayImageFile(int panel, const QString& name, const QString& file) {
  bool ok = false;
  need(panel, name).setImage(file, &ok);
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Tables

namespace {
QTableWidgetItem* CellOf(QTableWidget* t, int col, int row) {
  if (!t || col < 1 || row < 1 || col > t->columnCount() || row > t->rowCount()) return nullptr;
  QTableWidgetItem* item = t->item(row - 1, col - 1);
  if (!item) {
    item = new QTableWidgetItem();
    t->setItem(row - 1, col - 1, item);
  }
  return item;
}
}  // namespace

void Ui::SetTableCellVal(int panel, const QString& name, int col, int row, double value) {
  Quiet q(quiet_);
  if (QTableWidgetItem* item = CellOf(need(panel, name).table(), col, row)) {
    if (value == std::floor(value) && std::fabs(value) < 2e9)
      item->setData(Qt::EditRole, static_cast<int>(value));
    else
      item->setData(Qt::EditRole, value);
  }
}

void Ui::SetTableCellVal(int panel, const QString& name, int col, int row, const QString& text) {
  Quiet q(quiet_);
  if (QTableWidgetItem* item = CellOf(need(panel, name).table(), col, row)) item->setText(text);
}

double Ui::GetTableCellNum(int panel, const QString& name, int col, int row) const {
  QTableWidgetItem* item = CellOf(need(panel, name).table(), col, row);
  return item ? item->data(Qt::EditRole).toDouble() : 0;
}

QString Ui::GetTableCellString(int panel, const QString& name, int col, int row) const {
  QTableWidgetItem* item = CellOf(need(panel, name).table(), col, row);
  return item ? item->text() : QString();
}

void Ui::SetTableCellBgColor(int panel, const QString& name, int col, int row, uint32_t rgb) {
  Quiet q(quiet_);
  if (QTableWidgetItem* item = CellOf(need(panel, name).table(), col, row))
    item->setBackground(Rgb(rgb));
}

uint32_t Ui::GetTableCellBgColor(int panel, const QString& name, int col, int row) const {
  QTableWidgetItem* item = CellOf(need(panel, name).table(), col, row);
  if (!item || item->background().style() == Qt::NoBrush) return 0xFFFFFF;
  return RgbOf(item->background().color());
}

QPoint Ui::GetActiveTableCell(int panel, const QString& name) const {
  QTableWidget* t = need(panel, name).table();
  if (!t) return {1, 1};
  const int r = t->currentRow(), c = t->currentColumn();
  return {c < 0 ? 1 : c + 1, r < 0 ? 1 : r + 1};
}

void Ui::SetActiveTableCell(int panel, const QString& name, int col, int row) {
  Quiet q(quiet_);
  if (QTableWidget* t = need(panel, name).table()) t->setCurrentCell(row - 1, col - 1);
}

int Ui::GetNumTableRows(int panel, const QString& name) const {
  QTableWidget* t = need(panel, name).table();
  return t ? t->rowCount() : 0;
}

int Ui::GetNumTableColumns(int panel, const QString& name) const {
  QTableWidget* t = need(panel, name).table();
  return t ? t->columnCount() : 0;
}

void Ui::SetTableColumnLabel(int panel, const QString& name, int col, const QString& label) {
  QTableWidget* t = need(panel, name).table();
  if (!t || col < 1 || col > t->columnCount()) return;
  Quiet q(quiet_);
  if (QTableWidgetItem* h = t->horizontalHeaderItem(col - 1))
    h->setText(label);  // keeps the heading's visibility
  else
    t->setHorizontalHeaderItem(col - 1, new QTableWidgetItem(label));
}

QString Ui::GetTableColumnLabel(int panel, const QString& name, int col) const {
  QTableWidget* t = need(panel, name).table();
  if (!t || col < 1 || col > t->columnCount() || !t->horizontalHeaderItem(col - 1)) return {};
  return t->horizontalHeaderItem(col - 1)->text();
}

void Ui::SetTableRowLabel(int panel, const QString& name, int row, const QString& label) {
  QTableWidget* t = need(panel, name).table();
  if (!t || row < 1 || row > t->rowCount()) return;
  Quiet q(quiet_);
  if (QTableWidgetItem* h = t->verticalHeaderItem(row - 1))
    h->setText(label);  // keeps the label's colour
  else
    t->setVerticalHeaderItem(row - 1, new QTableWidgetItem(label));
}

void Ui::SetTableRowLabelColor(int panel, const QString& name, int row, uint32_t rgb) {
  QTableWidget* t = need(panel, name).table();
  if (!t || row < 1 || row > t->rowCount()) return;
  Quiet q(quiet_);
  QTableWidgetItem* h = t->verticalHeaderItem(row - 1);
  if (!h) {
    h = new QTableWidgetItem(QString::number(row));
    t->setVerticalHeaderItem(row - 1, h);
  }
  h->setForeground(Rgb(rgb));
}

uint32_t Ui::GetTableRowLabelColor(int panel, const QString& name, int row) const {
  QTableWidget* t = need(panel, name).table();
  if (!t || row < 1 || row > t->rowCount()) return 0;
  QTableWidgetItem* h = t->verticalHeaderItem(row - 1);
  if (!h || h->foreground().style() == Qt::NoBrush) return 0;
  return RgbOf(h->foreground().color());
}

namespace {
constexpr int kHiddenHeadingRole = Qt::UserRole + 1;
}

void Ui::SetTableColumnLabelVisible(int panel, const QString& name, int col, bool visible) {
  QTableWidget* t = need(panel, name).table();
  if (!t || col < 1 || col > t->columnCount()) return;
  Quiet q(quiet_);
  QTableWidgetItem* h = t->horizontalHeaderItem(col - 1);
  if (!h) {
    h = new QTableWidgetItem(QString());
    t->setHorizontalHeaderItem(col - 1, h);
  }
  // The text stays, drawn in no colour, so a later relabel keeps the heading hidden.
  h->setForeground(visible ? QBrush() : QBrush(Qt::transparent));
  h->setData(kHiddenHeadingRole, !visible);
}

bool Ui::IsTableColumnLabelVisible(int panel, const QString& name, int col) const {
  QTableWidget* t = need(panel, name).table();
  if (!t || col < 1 || col > t->columnCount()) return false;
  QTableWidgetItem* h = t->horizontalHeaderItem(col - 1);
  return !h || !h->data(kHiddenHeadingRole).toBool();
}

QPoint Ui::GetLastEditedTableCell(int panel, const QString& name) const {
  return need(panel, name).lastEditedCell();
}

void Ui::SetTableColumnDimmed(int panel, const QString& name, int col, bool dimmed) {
  QTableWidget* t = need(panel, name).table();
  if (!t || col < 1 || col > t->columnCount()) return;
  Quiet q(quiet_);
  for (int r = 0; r < t->rowCount(); ++r) {
    QTableWidgetItem* item = CellOf(t, col, r + 1);
    item->setFlags(dimmed ? item->flags() & ~(Qt::ItemIsEditable | Qt::ItemIsEnabled)
                          : item->flags() | Qt::ItemIsEditable | Qt::ItemIsEnabled);
  }
}

// ---------------------------------------------------------------------------------------------
// Lists

int Ui::GetNumListItems(int panel, const QString& name) const {
  QComboBox* c = need(panel, name).combo();
  return c ? c->count() : 0;
}

QVariant Ui::GetValueFromIndex(int panel, const QString& name, int index) const {
  QComboBox* c = need(panel, name).combo();
  return c && index >= 0 && index < c->count() ? c->itemData(index) : QVariant();
}

QString Ui::GetLabelFromIndex(int panel, const QString& name, int index) const {
  QComboBox* c = need(panel, name).combo();
  return c && index >= 0 && index < c->count() ? c->itemText(index) : QString();
}

int Ui::GetIndexFromValue(int panel, const QString& name, const QVariant& value) const {
  QComboBox* c = need(panel, name).combo();
  if (!c) return -1;
  for (int i = 0; i < c->count(); ++i) {
    if (c->itemData(i) == value) return i;
  }
  return -1;
}

void Ui::InsertListItem(int panel, const QString& name, int index, const QString& label,
                        const QVariant& value) {
  QComboBox* c = need(panel, name).combo();
  if (!c) return;
  Quiet q(quiet_);
  c->insertItem(index < 0 || index > c->count() ? c->count() : index, label, value);
}

void Ui::DeleteListItem(int panel, const QString& name, int index, int count) {
  QComboBox* c = need(panel, name).combo();
  if (!c || index < 0 || index >= c->count()) return;
  Quiet q(quiet_);
  const int n = count < 0 ? c->count() - index : std::min(count, c->count() - index);
  const QString keep = c->isEditable() ? c->currentText() : QString();
  for (int i = 0; i < n; ++i) c->removeItem(index);
  if (c->isEditable()) c->setEditText(keep);  // the field keeps what it shows
}

void Ui::ReplaceListItem(int panel, const QString& name, int index, const QString& label,
                         const QVariant& value) {
  QComboBox* c = need(panel, name).combo();
  if (!c || index < 0 || index >= c->count()) return;
  Quiet q(quiet_);
  c->setItemText(index, label);
  c->setItemData(index, value);
}

int Ui::GetCtrlIndex(int panel, const QString& name) const {
  QComboBox* c = need(panel, name).combo();
  return c ? c->currentIndex() : -1;
}

void Ui::SetCtrlIndex(int panel, const QString& name, int index) {
  QComboBox* c = need(panel, name).combo();
  if (!c) return;
  Quiet q(quiet_);
  c->setCurrentIndex(index);
}

// ---------------------------------------------------------------------------------------------
// Password field and combo box

void Ui::PasswordCtrl_ConvertFromString(int panel, const QString& name, int maxLength, QChar mask) {
  need(panel, name).convertToPassword(maxLength, mask);
}

void Ui::Combo_NewComboBox(int panel, const QString& name) {
  Quiet q(quiet_);
  need(panel, name).convertToCombo();
}

void Ui::Combo_InsertComboItem(int panel, const QString& name, int index, const QString& text) {
  Control& c = need(panel, name);
  if (!c.isCombo()) return;
  Quiet q(quiet_);
  QComboBox* box = c.combo();
  const QString keep = box->currentText();
  box->insertItem(index < 0 || index > box->count() ? box->count() : index, text);
  box->setEditText(keep);
}

void Ui::Combo_DeleteComboItem(int panel, const QString& name, int index, int count) {
  if (need(panel, name).isCombo()) DeleteListItem(panel, name, index, count);
}

int Ui::Combo_GetIndexFromValue(int panel, const QString& name, const QString& text) const {
  Control& c = need(panel, name);
  if (!c.isCombo()) return -1;
  return c.combo()->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

int Ui::Combo_GetNumItems(int panel, const QString& name) const {
  Control& c = need(panel, name);
  return c.isCombo() ? c.combo()->count() : 0;
}

QString Ui::Combo_GetItem(int panel, const QString& name, int index) const {
  Control& c = need(panel, name);
  return c.isCombo() ? c.combo()->itemText(index) : QString();
}

void Ui::Combo_SetColor(int panel, const QString& name, uint32_t rgb) {
  Control& c = need(panel, name);
  if (!c.isCombo()) return;
  QPalette pal = c.combo()->palette();
  pal.setColor(QPalette::Base, Rgb(rgb));
  pal.setColor(QPalette::Button, Rgb(rgb));
  c.combo()->setPalette(pal);
  c.combo()->lineEdit()->setPalette(pal);
}

// ---------------------------------------------------------------------------------------------
// Graphs

namespace {
QCPScatterStyle ScatterFor(PlotStyle style, const QColor& color) {
  switch (style) {
    case PlotStyle::Dots: return QCPScatterStyle(QCPScatterStyle::ssDot, color, 2);
    case PlotStyle::Circles: return QCPScatterStyle(QCPScatterStyle::ssCircle, color, 7);
    case PlotStyle::Squares: return QCPScatterStyle(QCPScatterStyle::ssSquare, color, 6);
    case PlotStyle::Cross: return QCPScatterStyle(QCPScatterStyle::ssCross, color, 9);
    case PlotStyle::Scatter: return QCPScatterStyle(QCPScatterStyle::ssDisc, color, 5);
    case PlotStyle::Line:
    case PlotStyle::FatLine: break;
  }
  return QCPScatterStyle();
}
}  // namespace

// Axes in automatic mode follow the data after every change of the plots.
static void FollowData(GraphState& g) {
  if (!g.autoX && !g.autoY) return;
  for (int axis = 0; axis < 2; ++axis) {
    if ((axis == 0 && !g.autoX) || (axis == 1 && !g.autoY)) continue;
    bool found = false;
    QCPRange total;
    for (int i = 0; i < g.plot->plottableCount(); ++i) {
      bool ok = false;
      const QCPRange r = axis == 0 ? g.plot->plottable(i)->getKeyRange(ok)
                                   : g.plot->plottable(i)->getValueRange(ok);
      if (!ok) continue;
      total = found ? QCPRange(std::min(total.lower, r.lower), std::max(total.upper, r.upper)) : r;
      found = true;
    }
    QCPRange cx, cy;
    if (g.cloud && g.cloud->Bounds(&cx, &cy)) {
      const QCPRange& c = axis == 0 ? cx : cy;
      total = found ? QCPRange(std::min(total.lower, c.lower), std::max(total.upper, c.upper)) : c;
      found = true;
    }
    if (!found) continue;
    if (total.upper <= total.lower) total.upper = total.lower + 1;
    QCPAxis* a = axis == 0 ? g.plot->xAxis : g.plot->yAxis;
    if (g.cloud && g.cloud->Count() > 0) {
      // A new range redraws every dot; give the data room to wander so that happens seldom.
      const QCPRange now = a->range();
      const bool fits = now.lower <= total.lower && now.upper >= total.upper;
      if (fits && now.size() <= 2 * total.size()) continue;
      const double margin = std::max(1.0, 0.1 * total.size());
      total = QCPRange(total.lower - margin, total.upper + margin);
    }
    a->setRange(total);
  }
}

static GraphState& GraphOf(Control& c) {
  if (!c.graph()) qFatal("control %s is not a graph", qPrintable(c.name()));
  return *c.graph();
}

int Ui::PlotXY(int panel, const QString& name, const double* xs, const double* ys, int n,
               PlotStyle style, uint32_t rgb) {
  GraphState& g = GraphOf(need(panel, name));
  // Curves keep the order of the points, so X/Y lines may turn back on themselves.
  auto* curve = new QCPCurve(g.plot->xAxis, g.plot->yAxis);
  QVector<double> t(n), x(n), y(n);
  for (int i = 0; i < n; ++i) {
    t[i] = i;
    x[i] = xs[i];
    y[i] = ys[i];
  }
  curve->setData(t, x, y, true);
  const QColor color = Rgb(rgb);
  if (style == PlotStyle::Line || style == PlotStyle::FatLine) {
    curve->setPen(QPen(color, style == PlotStyle::FatLine ? 3 : 1));
    // An antialiased fat line costs about 10 ms per 4096 points at every redraw; aliased, 1 ms.
    if (style == PlotStyle::FatLine) curve->setAntialiased(false);
  } else {
    curve->setLineStyle(QCPCurve::lsNone);
    curve->setScatterStyle(ScatterFor(style, color));
  }
  const int h = g.nextHandle++;
  g.plots.insert(h, {curve, nullptr});
  FollowData(g);
  RequestReplot(g.plot);
  return h;
}

int Ui::PlotPoint(int panel, const QString& name, double x, double y, PlotStyle style,
                  uint32_t rgb) {
  const PlotStyle s = style == PlotStyle::Line || style == PlotStyle::FatLine ? PlotStyle::Scatter : style;
  return PlotXY(panel, name, &x, &y, 1, s, rgb);
}

int Ui::PlotArc(int panel, const QString& name, double x1, double y1, double x2, double y2,
                uint32_t rgb, uint32_t fillRgb, int penWidth) {
  GraphState& g = GraphOf(need(panel, name));
  auto* e = new QCPItemEllipse(g.plot);
  e->topLeft->setCoords(std::min(x1, x2), std::max(y1, y2));
  e->bottomRight->setCoords(std::max(x1, x2), std::min(y1, y2));
  e->setPen(QPen(Rgb(rgb), penWidth));
  if (fillRgb != 0xFFFFFFFFu) e->setBrush(QBrush(Rgb(fillRgb)));
  const int h = g.nextHandle++;
  g.plots.insert(h, {nullptr, e});
  RequestReplot(g.plot);
  return h;
}

int Ui::PlotRectangle(int panel, const QString& name, double x1, double y1, double x2, double y2,
                      uint32_t rgb, uint32_t fillRgb) {
  GraphState& g = GraphOf(need(panel, name));
  auto* r = new QCPItemRect(g.plot);
  r->topLeft->setCoords(std::min(x1, x2), std::max(y1, y2));
  r->bottomRight->setCoords(std::max(x1, x2), std::min(y1, y2));
  r->setPen(QPen(Rgb(rgb), 1));
  if (fillRgb != 0xFFFFFFFFu) r->setBrush(QBrush(Rgb(fillRgb)));
  const int h = g.nextHandle++;
  g.plots.insert(h, {nullptr, r});
  RequestReplot(g.plot);
  return h;
}

int Ui::PlotText(int panel, const QString& name, double x, double y, const QString& text,
                 uint32_t rgb) {
  GraphState& g = GraphOf(need(panel, name));
  auto* t = new QCPItemText(g.plot);
  t->position->setCoords(x, y);
  t->setText(text);
  t->setColor(Rgb(rgb));
  const int h = g.nextHandle++;
  g.plots.insert(h, {nullptr, t});
  RequestReplot(g.plot);
  return h;
}

void Ui::AppendPlotXY(int panel, const QString& name, int plot, const double* xs, const double* ys,
                      int n, int maxPoints) {
  GraphState& g = GraphOf(need(panel, name));
  auto* curve = qobject_cast<QCPCurve*>(g.plots.value(plot).plottable);
  if (!curve || n <= 0) return;
  QSharedPointer<QCPCurveDataContainer> data = curve->data();
  double t = data->isEmpty() ? 0.0 : (data->constEnd() - 1)->t + 1.0;
  for (int i = 0; i < n; ++i, t += 1.0) data->add(QCPCurveData(t, xs[i], ys[i]));
  if (maxPoints > 0 && data->size() > maxPoints) data->removeBefore((data->constEnd() - maxPoints)->t);
  // Axes that follow the data widen by the new points alone: a full rescan of a long trace on
  // every frame would cost more than the frame.
  for (int axis = 0; axis < 2; ++axis) {
    if ((axis == 0 && !g.autoX) || (axis == 1 && !g.autoY)) continue;
    QCPAxis* a = axis == 0 ? g.plot->xAxis : g.plot->yAxis;
    QCPRange r = a->range();
    for (int i = 0; i < n; ++i) {
      const double v = axis == 0 ? xs[i] : ys[i];
      r.lower = std::min(r.lower, v);
      r.upper = std::max(r.upper, v);
    }
    a->setRange(r);
  }
  RequestReplot(g.plot);
}

QVector<QPointF> Ui::GetPlotPoints(int panel, const QString& name, int plot) const {
  GraphState& g = GraphOf(need(panel, name));
  QVector<QPointF> points;
  if (auto* curve = qobject_cast<QCPCurve*>(g.plots.value(plot).plottable)) {
    for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it)
      points.append(QPointF(it->key, it->value));
  }
  return points;
}

void Ui::DeleteGraphPlot(int panel, const QString& name, int plot) {
  GraphState& g = GraphOf(need(panel, name));
  auto remove = [&g](const GraphState::Entry& e) {
    if (e.plottable) g.plot->removePlottable(e.plottable);
    if (e.item) g.plot->removeItem(e.item);
  };
  if (plot < 0) {
    for (const auto& e : g.plots) remove(e);
    g.plots.clear();
    if (g.cloud) g.cloud->Clear();
  } else if (g.plots.contains(plot)) {
    remove(g.plots.take(plot));
  }
  RequestReplot(g.plot);
}

int Ui::GetNumGraphPlots(int panel, const QString& name) const {
  return static_cast<int>(GraphOf(need(panel, name)).plots.size());
}

void Ui::SetAxisScalingMode(int panel, const QString& name, Axis axis, bool autoscale, double min,
                            double max) {
  GraphState& g = GraphOf(need(panel, name));
  QCPAxis* a = axis == Axis::X ? g.plot->xAxis : g.plot->yAxis;
  bool& follows = axis == Axis::X ? g.autoX : g.autoY;
  // The teach graphs set their ranges on every frame; most of the time nothing changes.
  if (!autoscale && !follows && a->range() == QCPRange(min, max)) return;
  follows = autoscale;
  if (autoscale)
    FollowData(g);
  else
    a->setRange(min, max);
  RequestReplot(g.plot);
}

void Ui::GetAxisRange(int panel, const QString& name, Axis axis, double* min, double* max) const {
  GraphState& g = GraphOf(need(panel, name));
  const QCPRange r = (axis == Axis::X ? g.plot->xAxis : g.plot->yAxis)->range();
  *min = r.lower;
  *max = r.upper;
}

void Ui::SetAxisLabel(int panel, const QString& name, Axis axis, const QString& label) {
  GraphState& g = GraphOf(need(panel, name));
  (axis == Axis::X ? g.plot->xAxis : g.plot->yAxis)->setLabel(label);
  RequestReplot(g.plot);
}

void Ui::SetGraphCursor(int panel, const QString& name, int cursor, double x, double y) {
  GraphState& g = GraphOf(need(panel, name));
  if (cursor < 1 || cursor > static_cast<int>(g.cursors.size())) return;
  QCPItemTracer* tr = g.cursors[static_cast<size_t>(cursor - 1)];
  if (tr->position->coords() == QPointF(x, y)) return;
  tr->position->setCoords(x, y);
  RequestCursorReplot(g.plot, tr);
}

void Ui::GetGraphCursor(int panel, const QString& name, int cursor, double* x, double* y) const {
  GraphState& g = GraphOf(need(panel, name));
  if (cursor < 1 || cursor > static_cast<int>(g.cursors.size())) {
    *x = *y = 0;
    return;
  }
  const QPointF p = g.cursors[static_cast<size_t>(cursor - 1)]->position->coords();
  *x = p.x();
  *y = p.y();
}

// Shows the ring, oldest sample at the left. Once the chart is full the data containers keep
// their size and only the values are rewritten, so a frame allocates nothing.
static void ShowStrip(GraphState& g) {
  const int start = g.filled < g.points ? 0 : g.head;
  const int traces = std::min<int>(static_cast<int>(g.traces.size()), g.plot->graphCount());
  for (int t = 0; t < traces; ++t) {
    const auto& ring = g.traces[static_cast<size_t>(t)];
    QCPGraphDataContainer* data = g.plot->graph(t)->data().data();
    if (data->size() == g.filled) {
      int i = start;
      for (auto it = data->begin(); it != data->end(); ++it) {
        it->value = ring[static_cast<size_t>(i)];
        if (++i == g.points) i = 0;
      }
    } else {
      QVector<QCPGraphData> fresh(g.filled);
      for (int i = 0; i < g.filled; ++i)
        fresh[i] = QCPGraphData(i, ring[static_cast<size_t>((start + i) % g.points)]);
      data->set(fresh, true);
    }
  }
  if (g.autoY) FollowData(g);
  RequestReplot(g.plot);
}

void Ui::PlotStripChart(int panel, const QString& name, const double* values, int count) {
  GraphState& g = GraphOf(need(panel, name));
  const int traces = static_cast<int>(g.traces.size());
  if (!g.strip || traces == 0 || count <= 0 || g.points <= 0) return;
  int samples = (count + traces - 1) / traces;
  int first = 0;
  // Samples that would scroll out within this call are skipped.
  if (samples > g.points) {
    first = (samples - g.points) * traces;
    samples = g.points;
  }
  for (int s = 0; s < samples; ++s) {
    const int slot = g.filled < g.points ? g.filled : g.head;
    const int prev = (slot + g.points - 1) % g.points;
    for (int t = 0; t < traces; ++t) {
      auto& ring = g.traces[static_cast<size_t>(t)];
      const int i = first + s * traces + t;
      // A last sample short of some traces repeats their previous value.
      ring[static_cast<size_t>(slot)] = i < count ? values[i] : ring[static_cast<size_t>(prev)];
    }
    if (g.filled < g.points)
      ++g.filled;
    else
      g.head = (g.head + 1) % g.points;
  }
  ShowStrip(g);
}

void Ui::SetStripChartPoints(int panel, const QString& name, int points) {
  GraphState& g = GraphOf(need(panel, name));
  if (!g.strip || points < 1 || points == g.points) return;
  g.points = points;
  g.head = g.filled = 0;
  for (auto& ring : g.traces) ring.assign(static_cast<size_t>(points), 0.0);
  for (int t = 0; t < g.plot->graphCount(); ++t) g.plot->graph(t)->data()->clear();
  g.plot->xAxis->setRange(0, points - 1);
  RequestReplot(g.plot);
}

int Ui::GetStripChartPoints(int panel, const QString& name) const {
  return GraphOf(need(panel, name)).points;
}

void Ui::ClearStripChart(int panel, const QString& name) {
  GraphState& g = GraphOf(need(panel, name));
  g.head = g.filled = 0;
  for (int t = 0; t < g.plot->graphCount(); ++t) g.plot->graph(t)->data()->clear();
  RequestReplot(g.plot);
}

void Ui::SetTraceAttributes(int panel, const QString& name, int trace, uint32_t rgb, bool visible,
                            const QString& label) {
  GraphState& g = GraphOf(need(panel, name));
  if (trace < 1 || trace > g.plot->graphCount()) return;
  QCPGraph* gr = g.plot->graph(trace - 1);
  gr->setPen(QPen(Rgb(rgb), 1.5));
  gr->setVisible(visible);
  if (!label.isNull()) gr->setName(label);
  RequestReplot(g.plot);
}

void Ui::ConfigurePointCloud(int panel, const QString& name, int capacity, uint32_t rgb) {
  GraphState& g = GraphOf(need(panel, name));
  if (!g.cloud) g.cloud = new PointCloud(g.plot);
  g.cloud->Reserve(capacity);
  g.cloud->SetColor(Rgb(rgb));
  RequestReplot(g.plot);
}

void Ui::PlotCloudPoint(int panel, const QString& name, double x, double y) {
  GraphState& g = GraphOf(need(panel, name));
  if (!g.cloud) g.cloud = new PointCloud(g.plot);
  g.cloud->Append(x, y);
  FollowData(g);
  RequestReplot(g.plot);
}

int Ui::GetNumCloudPoints(int panel, const QString& name) const {
  const GraphState& g = GraphOf(need(panel, name));
  return g.cloud ? g.cloud->Count() : 0;
}

void Ui::RefreshGraph(int panel, const QString& name) {
  RequestReplot(GraphOf(need(panel, name)).plot);
}

}  // namespace ui
