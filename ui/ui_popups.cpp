// Popups: the Qt message, question and file dialogs, the scripted ones of the tests, and the
// keyboard focus that comes back to the window underneath when one goes away.
#include "ui/ui.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "ui/panel_window.h"
#include "ui/ui_internal.h"

namespace ui {

// Without a window manager nobody hands the keyboard back when a popup or a window goes away:
// the focus falls to the screen's root, and F9 to F12 and every other key stop working until
// the operator clicks a window. Give it to the window that had it, else the program's first
// window (the main window).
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

namespace {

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

// QMessageBox wraps a text wider than half the screen, which breaks the program's sentences in
// the middle: the texts are laid out line by line, so the box is made as wide as its longest
// line, as far as the screen allows.
void FitLongestLine(QMessageBox& box, const QString& text) {
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  if (!label) return;
  label->ensurePolished();
  const QFontMetrics fm(label->font());
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, fm.horizontalAdvance(line));
  QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
  // Room for the icon and the box's margins beside the text.
  constexpr int kBesideText = 120;
  const int room = screen ? screen->availableGeometry().width() - kBesideText : widest;
  label->setMinimumWidth(std::min(widest + 2, room));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Popups

void QtPopups::Message(const QString& title, const QString& text) {
  FocusComesBack focus;
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok,
                  QApplication::activeWindow());
  FitLongestLine(box, text);
  box.exec();
}

bool QtPopups::Confirm(const QString& title, const QString& text) {
  FocusComesBack focus;
  QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No,
                  QApplication::activeWindow());
  FitLongestLine(box, text);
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

}  // namespace ui
