#pragma once
// The widget of a panel and what the layer keeps about it; shared by the layer's own files.
#include <QCloseEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "ui/ui.h"

class QButtonGroup;

namespace ui {

class Control;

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
  bool placed = false;  // a window placed beside its owner once, then left where the operator puts it
  QHash<QString, Control*> controls;
  QStringList order;
  QHash<QString, QButtonGroup*> groups;
};

// Gives the keyboard to window, or when that is gone or hidden to the program's first visible
// window.
void GiveFocusBack(QWidget* window);

}  // namespace ui
