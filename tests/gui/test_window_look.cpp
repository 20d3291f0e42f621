// The window's look on the real panels under the offscreen platform: texts that fit their
// controls, room between neighbours, grids that end inside their panel, popups as wide as their
// longest line, and the three-sides window placed clear of the live graphs.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <QTableWidget>
#include <QTimer>

#include "core/model/calibration_math.h"
#include "gui/recording_control.h"
#include "gui/signal_history.h"
#include "support/app_fixture.h"
#include "ui/control.h"
#include "ui/window_placement.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

QJsonArray Panels() {
  QFile f(PanelFilePath());
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object().value("panels").toArray();
}

class Look : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Start(false);
  }
  QWidget* Body(int panel, const char* name) { return u().Ctrl(panel, name).body(); }
  // What the control takes of its panel: its body and its label.
  QRect Extent(int panel, const char* name) {
    ui::Control& c = u().Ctrl(panel, name);
    QRect r = c.body()->geometry();
    if (c.labelWidget()) r |= c.labelWidget()->geometry();
    return r;
  }
  // Pixels between two controls side by side (left one first); negative when they overlap.
  int Gap(int panel, const char* left, const char* right) {
    return Extent(panel, right).left() - Extent(panel, left).right() - 1;
  }
};

// Every button's text fits inside it with a margin on each side, so none fills its button from
// edge to edge.
TEST_F(Look, ButtonTextsFitTheirButtons) {
  constexpr int kMargin = 6;
  QStringList tight;
  for (const QJsonValue& pv : Panels()) {
    const QJsonObject panel = pv.toObject();
    const int h = u().PanelHandle(panel.value("name").toString());
    for (const QJsonValue& cv : panel.value("controls").toArray()) {
      const QJsonObject c = cv.toObject();
      const QString kind = c.value("kind").toString();
      if (kind != "command" && kind != "toggle") continue;
      auto* b = qobject_cast<QAbstractButton*>(u().Ctrl(h, c.value("name").toString()).body());
      ASSERT_NE(b, nullptr);
      const int need = b->fontMetrics().horizontalAdvance(b->text()) + 2 * kMargin;
      if (need > b->width())
        tight << QStringLiteral("%1.%2 \"%3\": %4 px for %5").arg(panel.value("name").toString(), b->objectName(),
                                                                  b->text()).arg(b->width()).arg(need);
    }
  }
  EXPECT_TRUE(tight.isEmpty()) << qPrintable(tight.join("\n"));
}

// The teach table's row number shows three digits beside its arrows; INC, its switch and its
// OFF/ON text stand clear of the row number and of TEACH DATA TO.
TEST_F(Look, TeachTableRowNumberAndSwitchHaveRoom) {
  const int t = p().TTP;
  auto* no = qobject_cast<QSpinBox*>(Body(t, "EditNo"));
  ASSERT_NE(no, nullptr);
  QStyleOptionSpinBox opt;
  opt.initFrom(no);
  opt.subControls = QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown;
  opt.buttonSymbols = no->buttonSymbols();
  opt.frame = no->hasFrame();
  const QRect field = no->style()->subControlRect(QStyle::CC_SpinBox, &opt, QStyle::SC_SpinBoxEditField, no);
  EXPECT_GE(field.width(), no->fontMetrics().horizontalAdvance("888") + 4) << "field " << field.width() << " px";

  auto* inc = qobject_cast<QCheckBox*>(Body(t, "RadioInc"));
  ASSERT_NE(inc, nullptr);
  for (const char* text : {"OFF", "ON"}) {
    inc->setText(text);
    EXPECT_LE(inc->sizeHint().width(), inc->width()) << text;
  }
  EXPECT_GE(Gap(t, "EditNo", "RadioInc"), 8);
  EXPECT_GE(Gap(t, "RadioInc", "ButtonTeachDataTo"), 8);
  // The three share a row and nothing of theirs reaches over the panel's top.
  for (const char* name : {"EditNo", "RadioInc", "ButtonTeachDataTo"}) EXPECT_GE(Extent(t, name).top(), 0) << name;
}

// FRAMES/s (label and display) keeps its distance from SOURCE and from the server display.
TEST_F(Look, FramesPerSecondStandsClearOfSource) {
  const int d = p().DATAP;
  EXPECT_GE(Gap(d, "DispFrameRate", "SelectSource"), 16);
  EXPECT_GE(Gap(d, "DispServer", "DispFrameRate"), 8);
  EXPECT_GE(Gap(d, "DispComPort", "DispFrameRate"), 8);
}

// Every grid shows all its rows without scrolling and ends with a margin above its panel's
// bottom edge.
TEST_F(Look, GridsShowEveryRowAndEndAboveThePanelEdge) {
  struct Grid {
    int PanelHandles::*panel;
    const char* name;
  };
  for (const Grid& g : {Grid{&PanelHandles::PARAP2, "EditGridGroups"}, Grid{&PanelHandles::PARAP2, "EditGridHold"},
                        Grid{&PanelHandles::TTP, "GridCtt"}, Grid{&PanelHandles::TAP, "GridRowAttributes"}}) {
    const int h = p().*g.panel;
    auto* table = qobject_cast<QTableWidget*>(Body(h, g.name));
    ASSERT_NE(table, nullptr) << g.name;
    QWidget* panel = u().PanelWidget(h);
    panel->show();
    QApplication::processEvents();
    EXPECT_LE(table->geometry().bottom(), panel->height() - 1 - 8) << g.name;
    const int last = table->rowCount() - 1;
    EXPECT_LE(table->rowViewportPosition(last) + table->rowHeight(last), table->viewport()->height()) << g.name;
    EXPECT_GE(table->rowHeight(last), table->fontMetrics().height()) << g.name << ": its rows hold their text";
    panel->hide();
  }
}

// A message box is as wide as its longest line, so no sentence breaks in the middle.
TEST(LookPopups, MessagesAreWideEnoughForTheirLongestLine) {
  const QString texts[] = {
      FactorCheckMessage(FactorCheck::DeltaTooHigh),
      FactorCheckMessage(FactorCheck::OutOfRange),
      QStringLiteral(" Make sure, that the sensor shines on a WHITE target! \n Select a proper POWER value that "
                     "the RAW DATAS are within the dynamic range.  \n Repeat as long as the intensity for the RAW "
                     "DATAS is NOT OK."),
      RecordingControl::NotOpenedWarning(42),
      QStringLiteral("Short."),
  };
  for (const QString& text : texts) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      auto* label = box->findChild<QLabel*>("qt_msgbox_label");
      ASSERT_NE(label, nullptr);
      const QFontMetrics fm(label->font());
      int widest = 0;
      const QStringList lines = text.split('\n');
      for (const QString& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
      EXPECT_GE(label->contentsRect().width(), widest) << qPrintable(text);
      EXPECT_LE(label->height(), static_cast<int>(lines.size()) * fm.lineSpacing() + fm.lineSpacing() / 2)
          << "wrapped: " << qPrintable(text);
      EXPECT_LE(box->frameGeometry().width(), box->screen()->availableGeometry().width());
      seen = true;
      box->accept();
    });
    ui::QtPopups().Message("ATTENTION!", text);
    EXPECT_TRUE(seen);
  }
}

// Where the three-sides window goes: beside the main window when the screen has room, else inside
// it left of the live graphs; never over the graphs, never off the screen; without any such
// place, at its own position moved onto the screen.
TEST(ThreeSidesPlacement, BesideTheMainWindowElseLeftOfTheGraphsAndAlwaysOnTheScreen) {
  const QSize window(568, 608);
  const QRect main(4, 30, 1272, 736);
  const QRect graphs(592, 175, 568, 574);
  const QPoint own(582, 150);
  struct Case {
    const char* what;
    QRect screen;
    bool beside;  // to the main window's right or left
  };
  const Case cases[] = {
      {"wide screen: to the right", QRect(0, 0, 1920, 1080), true},
      {"main window on the right of a wide screen: to the left", QRect(-1300, 0, 2580, 1080), true},
      {"1280 x 1024: inside, left of the graphs", QRect(0, 0, 1280, 1024), false},
      {"1366 x 768: inside, left of the graphs", QRect(0, 0, 1366, 768), false},
  };
  for (const Case& c : cases) {
    const QRect at(ui::PlaceWindowClearOf(window, main, graphs, c.screen, own), window);
    EXPECT_TRUE(c.screen.contains(at)) << c.what;
    EXPECT_FALSE(at.intersects(graphs)) << c.what;
    EXPECT_EQ(at.intersects(main), !c.beside) << c.what;
    if (!c.beside) {
      EXPECT_TRUE(main.contains(at)) << c.what << ": reaches out of the main window";
    }
  }
  // A screen smaller than the window: its top left corner on the screen.
  EXPECT_EQ(ui::PlaceWindowClearOf(window, main, graphs, QRect(0, 0, 500, 400), own), QPoint(0, 0));
  // No place clear of the graphs on an 800 x 700 screen: its own position, moved onto the screen.
  const QRect small(0, 0, 800, 700);
  EXPECT_EQ(ui::PlaceWindowClearOf(window, QRect(0, 0, 800, 700), QRect(200, 60, 590, 530), small, own),
            QPoint(232, 92));
}

// Opened from SOURCE, the window lies on the screen and off the live graphs where the screen
// allows; one the operator moved stays where it was when it is shown again.
TEST_F(Look, ThreeSidesViewOpensOnTheScreenAndStaysWhereTheOperatorPutIt) {
  u().SetCtrlVal(p().PARAP1, "Calcmode", 2);
  u().Fire(p().PARAP1, "Calcmode", ui::Event::Commit);
  u().HidePanel(p().P3SIDESVIEW);
  u().DisplayPanel(p().MAINP);
  QWidget* view = u().PanelWidget(p().P3SIDESVIEW);
  u().SetCtrlVal(p().DATAP, "SelectSource", 3);
  app->history().ApplySignalSource();
  ASSERT_TRUE(u().IsPanelVisible(p().P3SIDESVIEW));
  const QRect screen = u().PanelWidget(p().MAINP)->screen()->availableGeometry();
  const QRect at = view->frameGeometry();
  EXPECT_TRUE(screen.contains(at.topLeft())) << "screen " << screen.width() << " x " << screen.height();
  if (at.height() <= screen.height()) EXPECT_LE(at.bottom(), screen.bottom());
  if (at.width() <= screen.width()) EXPECT_LE(at.right(), screen.right());

  view->move(view->pos() + QPoint(-3, 5));
  const QPoint moved = view->pos();
  app->history().ApplySignalSource();
  EXPECT_EQ(view->pos(), moved);
}

}  // namespace
