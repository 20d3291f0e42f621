#pragma once
// One control of a panel: its body widget, its label and the conversion between the widget and
// the numbers and texts that the program reads and writes. The widget is the master copy of
// the value.
#include <QJsonObject>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <memory>

#include "ui/ui.h"

class QLabel;
class QWidget;
class QLineEdit;
class QComboBox;
class QTableWidget;
class QCustomPlot;

namespace ui {

enum class Kind {
  Command, Toggle, Numeric, NumericDisplay, String, TextMessage, TextBox, Ring, Slider, Led,
  BinarySwitch, ColorNumeric, Table, Graph, StripChart, Picture, Decoration,
};

bool KindFromName(const QString& name, Kind* kind);

struct GraphState;

class Control : public QObject {
  Q_OBJECT
 public:
  Control(Ui& ui, int panel, QWidget* parent, const QJsonObject& def);
  ~Control() override;

  const QString& name() const { return name_; }
  Kind kind() const { return kind_; }
  const QString& callbackName() const { return callback_; }
  const QString& help() const { return help_; }
  const QString& helpTitle() const { return helpTitle_; }
  QWidget* body() const { return body_; }
  QLabel* labelWidget() const { return label_; }

  void setNumber(double v);
  double number() const;
  void setText(const QString& s);
  QString text() const;
  void setAttr(Attr a, const QVariant& v);
  QVariant attr(Attr a) const;

  // Rings and combo boxes.
  QComboBox* combo() const;
  QTableWidget* table() const;
  QLineEdit* lineEdit() const;
  GraphState* graph() const { return graph_.get(); }
  void convertToPassword(int maxLength, QChar mask);
  void convertToCombo();
  bool isCombo() const { return comboBody_ != nullptr; }
  void setImage(const QString& file, bool* ok);
  // Double click and right-click arrive through this filter on the body and its children.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void fire(Event e);

 private:
  void build(QWidget* parent, const QJsonObject& def);
  void buildGraph(const QJsonObject& def, bool strip);
  void placeLabel();
  void watch(QWidget* w);
  void applyPalette();
  QString formatNumber(double v) const;

  Ui& ui_;
  int panel_;
  QString name_;
  Kind kind_ = Kind::TextMessage;
  QString callback_, help_, helpTitle_, labelPos_;
  QWidget* body_ = nullptr;
  QLabel* label_ = nullptr;
  QComboBox* comboBody_ = nullptr;
  int precision_ = 0;
  double value_ = 0;  // LEDs, colour numerics and numeric displays keep their number here
  QPoint lastEditedCell_;  // tables: (column, row) the operator last changed; (0, 0) = none
  QColor onColor_, offColor_;
  QVariant textColor_, bgColor_, frameColor_, buttonColor_;
  std::unique_ptr<GraphState> graph_;
  friend class Ui;
};

}  // namespace ui
