#pragma once
// One control of a panel: its body widget, its label and the conversion between the widget and
// the numbers and texts that the program reads and writes. The widget is the master copy of
// the value.
//
// This is what every kind shares (geometry, label, colours, fonts, dimming, help on right-click).
// Each kind's widget lives in a file of its own or beside its close relatives:
//   button_controls.cpp   command, toggle
//   numeric_controls.cpp  numeric, numeric display, slider
//   text_controls.cpp     string (with its password and combo-box forms), text message, text box
//   choice_controls.cpp   ring, binary switch
//   color_controls.cpp    LED, colour numeric
//   table_control.cpp     table
//   graph_control.cpp     graph, strip chart
//   picture_controls.cpp  picture, decoration
#include <QJsonObject>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "ui/control_kind.h"
#include "ui/ui.h"

class QLabel;
class QPalette;
class QWidget;
class QLineEdit;
class QComboBox;
class QTableWidget;
class QCustomPlot;

namespace ui {

struct GraphState;

class Control : public QObject {
  Q_OBJECT
 public:
  // The control of the kind that def names (a text message for an unknown kind), built and placed.
  static Control* Create(Ui& ui, int panel, QWidget* parent, const QJsonObject& def);
  // Only for the kinds' own classes; everybody else goes through Create.
  Control(Ui& ui, int panel, QWidget* parent, const QJsonObject& def);
  ~Control() override;

  const QString& name() const { return name_; }
  Kind kind() const { return kind_; }
  const QString& callbackName() const { return callback_; }
  const QString& help() const { return help_; }
  const QString& helpTitle() const { return helpTitle_; }
  QWidget* body() const { return body_; }
  QLabel* labelWidget() const { return label_; }

  // A kind without a number ignores setNumber and reads 0; a kind without a text of its own
  // takes and gives its number as text.
  virtual void setNumber(double v);
  virtual double number() const;
  virtual void setText(const QString& s);
  virtual QString text() const;
  void setAttr(Attr a, const QVariant& v);
  QVariant attr(Attr a) const;

  // What only some kinds have; null or nothing for the others.
  virtual QComboBox* combo() const { return nullptr; }  // rings and combo boxes
  virtual QTableWidget* table() const { return nullptr; }
  virtual QLineEdit* lineEdit() const { return nullptr; }
  virtual GraphState* graph() const { return nullptr; }
  virtual void convertToPassword(int maxLength, QChar mask);
  virtual void convertToCombo() {}
  virtual bool isCombo() const { return false; }
  // Tables: (column, row) the operator last changed; (0, 0) = none.
  virtual QPoint lastEditedCell() const { return {}; }
  void setImage(const QString& file, bool* ok);
  // Double click and right-click arrive through this filter on the body and its children.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void fire(Event e);

 protected:
  // The kind's own widget, parented to `parent`; the shared part places and decorates it.
  virtual QWidget* buildBody(QWidget* parent, const QJsonObject& def) = 0;
  // After the body got its size (for kinds that lay out inner widgets).
  virtual void layoutBody() {}
  // Buttons and text messages show their label as their own text, not beside the body.
  virtual bool labelIsBody() const { return false; }
  // An attribute the kind handles itself; false leaves it to the shared part.
  virtual bool setOwnAttr(Attr a, const QVariant& v);
  virtual bool ownAttr(Attr a, QVariant* v) const;
  // The kind's last word on its palette before it is set; true spreads it to the body's children.
  virtual bool adjustPalette(QPalette& pal) const;

  void setFontAttr(Attr a, const QVariant& v);
  void placeLabel();
  void watch(QWidget* w);
  void applyPalette();
  QString formatNumber(double v) const;
  Ui& ui() const { return ui_; }
  int panelHandle() const { return panel_; }

  QWidget* body_ = nullptr;
  QLabel* label_ = nullptr;
  int precision_ = 0;
  QVariant textColor_, bgColor_, frameColor_, buttonColor_;

 private:
  void build(QWidget* parent, const QJsonObject& def);

  Ui& ui_;
  int panel_;
  QString name_;
  Kind kind_ = Kind::TextMessage;
  QString callback_, help_, helpTitle_, labelPos_;
};

}  // namespace ui
