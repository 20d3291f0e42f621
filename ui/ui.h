#pragma once
// The user-interface service layer: panels, controls, popups, tables, lists, graphs and the
// event loop, on Qt Widgets. Panels come from the panel file (see resources/PANEL_FILE.md);
// code addresses a control by its panel handle and its name.
//
// Two rules every caller may rely on:
//  - setting a value, attribute, cell or list from code never fires a callback;
//  - operator actions fire callback(panel, control, event); a right-click first shows the
//    control's help text from the panel file.
#include <QColor>
#include <QHash>
#include <QJsonObject>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <vector>

class QWidget;
class QJsonDocument;

namespace ui {

enum class Event { Commit, ValueChanged, DoubleClick, RightClick, RightDoubleClick, Close };

// A control callback gets the control's name; a panel callback gets an empty name.
using Callback = std::function<void(int panel, const QString& control, Event event)>;

// The data behind a graph, for saving it as CSV: the column names and the values, row after row
// (cells.size() is a multiple of columns.size()).
struct GraphTable {
  QStringList columns;
  std::vector<double> cells;
};
using GraphTableSource = std::function<GraphTable()>;

// Callbacks by the name the panel file uses ("CBF_ButtonSend").
class CallbackRegistry {
 public:
  void Add(const QString& name, Callback cb) { map_.insert(name, std::move(cb)); }
  // What a graph control (by its name) saves as CSV. Strip charts need none: they save their
  // traces; a graph without a source is saved as a picture only.
  void AddGraphTable(const QString& control, GraphTableSource source) {
    tables_.insert(control, std::move(source));
  }
  GraphTableSource GraphTableOf(const QString& control) const { return tables_.value(control); }
  // A callback whose action is the help convention alone (right-click handled by the layer).
  void AddHelpOnly(const QString& name) { map_.insert(name, Callback()); }
  bool Contains(const QString& name) const { return map_.contains(name); }
  Callback Get(const QString& name) const { return map_.value(name); }
  QStringList Names() const { return map_.keys(); }

 private:
  QHash<QString, Callback> map_;
  QHash<QString, GraphTableSource> tables_;
};

// How a file dialog is used: to open a file, to save one (the dialog asks before an existing
// file is replaced), or to save one where the caller asks its own question about an existing file.
enum class FileDialog { Open, Save, SaveCallerAsks };

// Every message, question and file dialog goes through here, so tests can script answers.
class Popups {
 public:
  virtual ~Popups() = default;
  virtual void Message(const QString& title, const QString& text) = 0;
  virtual bool Confirm(const QString& title, const QString& text) = 0;
  // 0 = cancelled, 1 = an existing file was chosen, 2 = a new file name was chosen.
  virtual int FileSelect(const QString& defaultDir, const QString& defaultName,
                         const QString& filter, const QString& title, FileDialog mode,
                         QString* path) = 0;
};

class QtPopups : public Popups {
 public:
  void Message(const QString& title, const QString& text) override;
  bool Confirm(const QString& title, const QString& text) override;
  int FileSelect(const QString& defaultDir, const QString& defaultName, const QString& filter,
                 const QString& title, FileDialog mode, QString* path) override;
};

// Answers from queues and records everything shown. An empty queue answers "yes" / "cancel".
class ScriptedPopups : public Popups {
 public:
  struct Shown {
    QString kind, title, text;
  };
  void Message(const QString& title, const QString& text) override;
  bool Confirm(const QString& title, const QString& text) override;
  int FileSelect(const QString& defaultDir, const QString& defaultName, const QString& filter,
                 const QString& title, FileDialog mode, QString* path) override;

  QVector<bool> confirmAnswers;
  QVector<QString> fileAnswers;  // "" = cancel
  std::vector<Shown> shown;
  std::function<void(const Shown&)> onShown;  // lets a test act while a popup is "up"
  int Count(const QString& text) const;
  QString LastText() const { return shown.empty() ? QString() : shown.back().text; }
  QString LastTitle() const { return shown.empty() ? QString() : shown.back().title; }
};

enum class Attr {
  Dimmed, Visible, Label, Top, Left, Width, Height, TextColor, TextBgColor, FrameColor,
  CmdButtonColor, Min, Max, Precision, PointSize, Bold, ReadOnly, FontName, LabelBgColor,
};

enum class Axis { X, Y };
enum class PlotStyle { Line, FatLine, Dots, Scatter, Circles, Squares, Cross };

class Control;
class Panel;
struct GraphState;

class Ui {
 public:
  explicit Ui(CallbackRegistry& registry);
  ~Ui();
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;

  // --- panel file and panels -----------------------------------------------------------------
  // Reads and checks the panel file; false (with an error text) when it is missing or invalid.
  bool OpenPanelFile(const QString& path, QString* error = nullptr);
  bool OpenPanelDocument(const QJsonDocument& doc, QString* error = nullptr);
  // A control's entry in the open panel file as written there; empty when there is none.
  QJsonObject ControlDefinition(const QString& panel, const QString& control) const;
  // Handle > 0, negative on failure (file not open, panel missing, unknown callback).
  int LoadPanel(int parent, const QString& name);
  int PanelHandle(const QString& name) const;
  QString PanelName(int panel) const;
  QWidget* PanelWidget(int panel) const;
  void SetPanelPos(int panel, int top, int left);
  void DisplayPanel(int panel);
  // Displays a top-level panel; the first time, it is placed beside the window of `owner` on its
  // screen, clear of `keepClear` (screen coordinates), or where nothing better fits inside the
  // owner left of it (see window_placement.h). Later it opens where the operator left it.
  void DisplayPanelClearOf(int panel, int owner, const QRect& keepClear);
  // A control's body in screen coordinates (shown or not).
  QRect CtrlScreenRect(int panel, const QString& name) const;
  void HidePanel(int panel);
  bool IsPanelVisible(int panel) const;
  void DiscardPanel(int panel);
  void InstallPopup(int panel);  // modal until RemovePopup; returns at once
  void RemovePopup(int panel);
  bool IsPopupInstalled(int panel) const;
  QString LastError() const { return lastError_; }
  void SetLastError(const QString& error) { lastError_ = error; }

  // --- event loop ----------------------------------------------------------------------------
  int RunUserInterface();
  void QuitUserInterface();
  // True once the main loop was asked to end: a long operation running inside a callback
  // stops at its next step instead of starting new work.
  bool QuitRequested() const { return quitRequested_; }
  static void ProcessSystemEvents();
  void SetWaitCursor(bool on);

  // --- popups --------------------------------------------------------------------------------
  void SetPopups(Popups* popups) { popups_ = popups; }
  Popups& popups() { return *popups_; }
  void MessagePopup(const QString& title, const QString& text) { popups_->Message(title, text); }
  bool ConfirmPopup(const QString& title, const QString& text) {
    return popups_->Confirm(title, text);
  }

  // --- controls ------------------------------------------------------------------------------
  Control* Find(int panel, const QString& name) const;  // nullptr when absent
  Control& Ctrl(int panel, const QString& name) const;  // aborts on a name the file lacks
  bool HasCtrl(int panel, const QString& name) const { return Find(panel, name) != nullptr; }
  QStringList ControlNames(int panel) const;

  void SetCtrlVal(int panel, const QString& name, double value);
  void SetCtrlVal(int panel, const QString& name, const QString& text);
  double GetCtrlNum(int panel, const QString& name) const;
  int GetCtrlInt(int panel, const QString& name) const;
  QString GetCtrlString(int panel, const QString& name) const;
  void SetCtrlAttribute(int panel, const QString& name, Attr attr, const QVariant& value);
  QVariant GetCtrlAttribute(int panel, const QString& name, Attr attr) const;
  void SetDimmed(int panel, const QString& name, bool dimmed) {
    SetCtrlAttribute(panel, name, Attr::Dimmed, dimmed);
  }
  bool IsDimmed(int panel, const QString& name) const {
    return GetCtrlAttribute(panel, name, Attr::Dimmed).toBool();
  }
  void SetActiveCtrl(int panel, const QString& name);
  // Background of a control's label; 0xFFFFFFFF while the label has none of its own.
  // Text message created at run time (branding lines); returns its generated name.
  QString NewTextMessage(int panel, int top, int left, const QString& text);
  bool DisplayImageFile(int panel, const QString& name, const QString& file);

  // --- tables (column and row from 1) ---------------------------------------------------------
  void SetTableCellVal(int panel, const QString& name, int col, int row, double value);
  void SetTableCellVal(int panel, const QString& name, int col, int row, const QString& text);
  double GetTableCellNum(int panel, const QString& name, int col, int row) const;
  QString GetTableCellString(int panel, const QString& name, int col, int row) const;
  void SetTableCellBgColor(int panel, const QString& name, int col, int row, uint32_t rgb);
  uint32_t GetTableCellBgColor(int panel, const QString& name, int col, int row) const;
  QPoint GetActiveTableCell(int panel, const QString& name) const;  // (col, row)
  void SetActiveTableCell(int panel, const QString& name, int col, int row);
  int GetNumTableRows(int panel, const QString& name) const;
  int GetNumTableColumns(int panel, const QString& name) const;
  void SetTableColumnLabel(int panel, const QString& name, int col, const QString& label);
  QString GetTableColumnLabel(int panel, const QString& name, int col) const;
  void SetTableRowLabel(int panel, const QString& name, int row, const QString& label);
  void SetTableColumnDimmed(int panel, const QString& name, int col, bool dimmed);
  // Row-label text colour; 0x000000 until one is set.
  void SetTableRowLabelColor(int panel, const QString& name, int row, uint32_t rgb);
  uint32_t GetTableRowLabelColor(int panel, const QString& name, int row) const;
  // A hidden column heading keeps its text; SetTableColumnLabel changes the text only.
  void SetTableColumnLabelVisible(int panel, const QString& name, int col, bool visible);
  bool IsTableColumnLabelVisible(int panel, const QString& name, int col) const;
  // (column, row) of the cell the operator last changed, (0, 0) before any change.
  QPoint GetLastEditedTableCell(int panel, const QString& name) const;

  // --- lists (rings) ---------------------------------------------------------------------------
  int GetNumListItems(int panel, const QString& name) const;
  QVariant GetValueFromIndex(int panel, const QString& name, int index) const;
  QString GetLabelFromIndex(int panel, const QString& name, int index) const;
  int GetIndexFromValue(int panel, const QString& name, const QVariant& value) const;
  void InsertListItem(int panel, const QString& name, int index, const QString& label,
                      const QVariant& value);  // index -1 = at the end
  void DeleteListItem(int panel, const QString& name, int index, int count);  // -1 = to end
  void ReplaceListItem(int panel, const QString& name, int index, const QString& label,
                       const QVariant& value);
  int GetCtrlIndex(int panel, const QString& name) const;
  void SetCtrlIndex(int panel, const QString& name, int index);

  // --- password field and combo box --------------------------------------------------------------
  void PasswordCtrl_ConvertFromString(int panel, const QString& name, int maxLength = 20,
                                      QChar mask = QLatin1Char('*'));
  void Combo_NewComboBox(int panel, const QString& name);
  void Combo_InsertComboItem(int panel, const QString& name, int index, const QString& text);
  void Combo_DeleteComboItem(int panel, const QString& name, int index, int count);
  int Combo_GetIndexFromValue(int panel, const QString& name, const QString& text) const;
  int Combo_GetNumItems(int panel, const QString& name) const;
  QString Combo_GetItem(int panel, const QString& name, int index) const;
  void Combo_SetColor(int panel, const QString& name, uint32_t rgb);

  // --- graphs and strip charts ---------------------------------------------------------------
  // Handles are > 0; -1 in DeleteGraphPlot deletes every plot of the graph.
  int PlotXY(int panel, const QString& name, const double* xs, const double* ys, int n,
             PlotStyle style, uint32_t rgb);
  int PlotPoint(int panel, const QString& name, double x, double y, PlotStyle style,
                uint32_t rgb);
  // Ellipse inside the rectangle (x1, y1)-(x2, y2).
  int PlotArc(int panel, const QString& name, double x1, double y1, double x2, double y2,
              uint32_t rgb, uint32_t fillRgb = 0xFFFFFFFFu, int penWidth = 1);
  int PlotRectangle(int panel, const QString& name, double x1, double y1, double x2, double y2,
                    uint32_t rgb, uint32_t fillRgb = 0xFFFFFFFFu);
  int PlotText(int panel, const QString& name, double x, double y, const QString& text,
               uint32_t rgb);
  // Extends a line plot by n points at its end, so a trace that grows by a point per frame stays
  // one plot instead of one plot per segment. With maxPoints > 0 the oldest points beyond that
  // many are dropped, so a long recording holds bounded memory.
  void AppendPlotXY(int panel, const QString& name, int plot, const double* xs, const double* ys,
                    int n, int maxPoints = 0);
  // The points of a plot in drawing order; empty for an unknown handle or an item.
  QVector<QPointF> GetPlotPoints(int panel, const QString& name, int plot) const;
  void DeleteGraphPlot(int panel, const QString& name, int plot);
  int GetNumGraphPlots(int panel, const QString& name) const;
  void SetAxisScalingMode(int panel, const QString& name, Axis axis, bool autoscale, double min,
                          double max);
  void GetAxisRange(int panel, const QString& name, Axis axis, double* min, double* max) const;
  void SetAxisLabel(int panel, const QString& name, Axis axis, const QString& label);
  void SetGraphCursor(int panel, const QString& name, int cursor, double x, double y);
  void GetGraphCursor(int panel, const QString& name, int cursor, double* x, double* y) const;
  // Strip charts: the values are dealt to the traces in turn (trace 1, 2, .., 1, 2, ..), so
  // count = traces appends one sample and count = k * traces appends k; the newest sample is at
  // the right end. Only the last points-per-screen samples are kept, so the work is bounded.
  void PlotStripChart(int panel, const QString& name, const double* values, int count);
  // Samples per screen; a change empties the chart.
  void SetStripChartPoints(int panel, const QString& name, int points);
  int GetStripChartPoints(int panel, const QString& name) const;
  void ClearStripChart(int panel, const QString& name);
  void SetTraceAttributes(int panel, const QString& name, int trace, uint32_t rgb, bool visible,
                          const QString& label = QString());
  // Point cloud: any number of single dots as one series of the graph, drawn incrementally, so
  // adding a dot costs the same at the 60000th as at the first. Cursors snap to its dots;
  // DeleteGraphPlot(-1) empties it (keeping its capacity).
  void ConfigurePointCloud(int panel, const QString& name, int capacity, uint32_t rgb);
  void PlotCloudPoint(int panel, const QString& name, double x, double y);
  int GetNumCloudPoints(int panel, const QString& name) const;
  // Redraws of all graphs are coalesced and paced to the screen (about 60 per second); hidden
  // graphs are drawn when they are shown again.
  void RefreshGraph(int panel, const QString& name);

  // --- events --------------------------------------------------------------------------------
  // Delivers an operator event as if the operator had caused it (used by the widgets and by
  // tests that drive callbacks).
  void Fire(int panel, const QString& control, Event event);
  void FirePanel(int panel, Event event);
  // Help popup for a control: what a right-click shows.
  void ShowHelp(int panel, const QString& control);

  CallbackRegistry& registry() { return registry_; }

 private:
  friend class Control;
  friend class Panel;
  friend struct UiInternal;
  Panel* panelAt(int handle) const;
  Control& need(int panel, const QString& name) const;

  CallbackRegistry& registry_;
  std::unique_ptr<QtPopups> qtPopups_;
  Popups* popups_;
  QHash<QString, QJsonObject> panelDefs_;
  std::vector<std::unique_ptr<Panel>> panels_;  // index = handle - 1
  QString lastError_;
  bool quitRequested_ = false;
  int runtimeTextCount_ = 0;
  int quiet_ = 0;  // > 0 while code sets values: widgets then fire no callbacks
};

}  // namespace ui
