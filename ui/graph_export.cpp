#include "ui/graph_export.h"

#include <QBuffer>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPixmap>
#include <QPointer>
#include <QStandardPaths>
#include <QToolButton>
#include <charconv>
#include <qcustomplot.h>

#include "core/files/whole_file.h"
#include "ui/control.h"
#include "ui/graph_state.h"

namespace ui {

namespace {

GraphState* StateOf(Ui& ui, int panel, const QString& name) {
  Control* c = ui.Find(panel, name);
  return c ? c->graph() : nullptr;
}

// The samples the chart shows, oldest first, with the x at which each is drawn.
GraphTable StripTable(const GraphState& g) {
  GraphTable t;
  const int traces = std::min<int>(static_cast<int>(g.traces.size()), g.plot->graphCount());
  t.columns << QStringLiteral("sample");
  for (int i = 0; i < traces; ++i) {
    const QString n = g.plot->graph(i)->name();
    t.columns << (n.isEmpty() ? QStringLiteral("trace %1").arg(i + 1) : n);
  }
  // The ring may hold a sample or two left of the axis; the file holds what the chart shows.
  const QCPRange shown = g.plot->xAxis->range();
  const int start = g.filled < g.points ? 0 : g.head;
  t.cells.reserve(static_cast<size_t>(g.filled) * static_cast<size_t>(traces + 1));
  for (int i = 0; i < g.filled; ++i) {
    if (i < shown.lower || i > shown.upper) continue;
    t.cells.push_back(i);
    for (int tr = 0; tr < traces; ++tr)
      t.cells.push_back(g.traces[static_cast<size_t>(tr)][static_cast<size_t>((start + i) % g.points)]);
  }
  return t;
}

// Where the next file dialog starts: the folder of the last graph saved in this run, like a file
// dialog's own memory; at first the user's documents.
QString& LastFolder() {
  static QString folder;
  return folder;
}

QString StartFolder() {
  if (!LastFolder().isEmpty() && QFileInfo(LastFolder()).isDir()) return LastFolder();
  const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return !docs.isEmpty() && QFileInfo(docs).isDir() ? docs : QDir::homePath();
}

void SaveAs(Ui& ui, const QString& name, const QByteArray& bytes, const QString& suffix,
            const QString& filter, const QString& title, const QString& emptyReason) {
  QString path;
  const QString base = name.startsWith(QLatin1String("Graph")) ? name.mid(5) : name;
  if (ui.popups().FileSelect(StartFolder(), base + suffix, filter, title, FileDialog::Save, &path) == 0)
    return;
  if (QFileInfo(path).suffix().isEmpty()) {
    // The dialog asked about the name as typed; the file gets the suffix, so ask about that one.
    path += suffix;
    if (QFileInfo::exists(path) &&
        !ui.ConfirmPopup(QStringLiteral("ATTENTION!"),
                         QStringLiteral(" %1 already exists. \n Do you want to replace it?")
                             .arg(QDir::toNativeSeparators(path))))
      return;
  }
  QString error = emptyReason;
  if (!bytes.isEmpty() && tavolux::SaveWholeFile(path, bytes, &error)) {
    LastFolder() = QFileInfo(path).absolutePath();
    return;
  }
  ui.MessagePopup(QStringLiteral("ATTENTION!"), tavolux::SaveFailedText(path, error));
}

// The PNG and CSV buttons in the graph's corner, and its two keys. The buttons show only while
// the pointer is on the graph or the graph has the focus, so they hide no data the rest of the
// time and never appear in a picture of the screen taken from afar.
class GraphSaveButtons : public QObject {
 public:
  GraphSaveButtons(Ui& ui, int panel, const QString& name, QCustomPlot* plot, bool csv)
      : QObject(plot), ui_(ui), panel_(panel), name_(name), plot_(plot) {
    png_ = Button(QStringLiteral("PNG"), QStringLiteral("Save the graph as a PNG picture (Ctrl+S)"));
    connect(png_, &QToolButton::clicked, this, [this] { SaveGraphPng(ui_, panel_, name_); });
    if (csv) {
      csv_ = Button(QStringLiteral("CSV"), QStringLiteral("Save the data of the graph as CSV (Ctrl+Shift+S)"));
      connect(csv_, &QToolButton::clicked, this, [this] { SaveGraphCsv(ui_, panel_, name_); });
    }
    // A Tab stop like any control, so the keys work without a mouse.
    plot->setFocusPolicy(Qt::StrongFocus);
    plot->installEventFilter(this);
    Place();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != plot_) return false;
    switch (e->type()) {
      case QEvent::Enter: hovered_ = true; Show(); break;
      case QEvent::Leave: hovered_ = false; Show(); break;
      case QEvent::FocusIn:
      case QEvent::FocusOut: Show(); break;
      case QEvent::Resize: Place(); break;
      case QEvent::ShortcutOverride:
        // The graph's own keys come before any shortcut of the window.
        if (Key(static_cast<QKeyEvent*>(e)) != 0) {
          e->accept();
          return true;
        }
        break;
      case QEvent::KeyPress: {
        const int key = Key(static_cast<QKeyEvent*>(e));
        if (key == 0) break;
        if (key == 1)
          SaveGraphPng(ui_, panel_, name_);
        else
          SaveGraphCsv(ui_, panel_, name_);
        return true;
      }
      default: break;
    }
    return false;
  }

 private:
  // 1 = Ctrl+S, 2 = Ctrl+Shift+S, 0 = neither.
  static int Key(const QKeyEvent* k) {
    if (k->key() != Qt::Key_S) return 0;
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier) return 1;
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier)) return 2;
    return 0;
  }

  QToolButton* Button(const QString& text, const QString& tip) {
    auto* b = new QToolButton(plot_);
    b->setObjectName(text);
    b->setText(text);
    b->setToolTip(tip);
    // Clicking it leaves the focus on the graph (and the keys with it).
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::ArrowCursor);
    QFont f = b->font();
    f.setPointSize(7);
    b->setFont(f);
    b->setFixedSize(30, 16);
    b->hide();
    return b;
  }

  void Place() {
    int right = plot_->width() - 3;
    for (QToolButton* b : {csv_, png_}) {
      if (!b) continue;
      b->move(right - b->width(), 3);
      right -= b->width() + 2;
    }
  }

  void Show() {
    const bool on = hovered_ || plot_->hasFocus();
    for (QToolButton* b : {png_, csv_}) {
      if (b && b->isVisible() != on) b->setVisible(on);
    }
  }

  Ui& ui_;
  const int panel_;
  const QString name_;
  QCustomPlot* plot_;
  QToolButton* png_ = nullptr;
  QToolButton* csv_ = nullptr;
  bool hovered_ = false;
};

void AppendNumber(QByteArray& out, double v) {
  char buf[32];
  // The shortest text that reads back as the same number, whatever the locale: 1234, 0.5, 1e+20.
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<int>(r.ptr - buf));
}

QByteArray CsvField(const QString& s) {
  QByteArray f = s.toUtf8();
  if (f.contains(',') || f.contains('"') || f.contains('\n') || f.contains('\r'))
    f = '"' + f.replace("\"", "\"\"") + '"';
  return f;
}

}  // namespace

QByteArray GraphPng(Ui& ui, int panel, const QString& name) {
  GraphState* g = StateOf(ui, panel, name);
  if (!g || !g->plot) return {};
  const QPixmap pixmap = g->plot->toPixmap(g->plot->width(), g->plot->height(), 1.0);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (pixmap.isNull() || !buffer.open(QIODevice::WriteOnly) || !pixmap.save(&buffer, "PNG")) return {};
  return bytes;
}

bool HasGraphTable(Ui& ui, int panel, const QString& name) {
  GraphState* g = StateOf(ui, panel, name);
  return g && (g->strip || ui.registry().GraphTableOf(name));
}

GraphTable GraphTableNow(Ui& ui, int panel, const QString& name) {
  GraphState* g = StateOf(ui, panel, name);
  if (!g) return {};
  if (const GraphTableSource source = ui.registry().GraphTableOf(name)) return source();
  return g->strip ? StripTable(*g) : GraphTable();
}

QByteArray FormatCsv(const GraphTable& table) {
  const QByteArray end = tavolux::TextLineEnd();
  QByteArray out;
  const size_t width = static_cast<size_t>(table.columns.size());
  out.reserve(static_cast<int>(64 + table.cells.size() * 8));
  for (int c = 0; c < table.columns.size(); ++c) {
    if (c > 0) out += ',';
    out += CsvField(table.columns[c]);
  }
  out += end;
  if (width == 0) return out;
  for (size_t i = 0; i + width <= table.cells.size(); i += width) {
    for (size_t c = 0; c < width; ++c) {
      if (c > 0) out += ',';
      AppendNumber(out, table.cells[i + c]);
    }
    out += end;
  }
  return out;
}

void SaveGraphPng(Ui& ui, int panel, const QString& name) {
  // The picture of the moment the operator asked, not of when the dialog closes: GO goes on
  // behind the dialog.
  const QByteArray png = GraphPng(ui, panel, name);
  SaveAs(ui, name, png, QStringLiteral(".png"), QStringLiteral("PNG picture (*.png)"),
         QStringLiteral("Save the graph as a PNG picture"), QStringLiteral("The graph could not be drawn."));
}

void SaveGraphCsv(Ui& ui, int panel, const QString& name) {
  if (!HasGraphTable(ui, panel, name)) {
    ui.MessagePopup(QStringLiteral("INFO!"),
                    QStringLiteral(" This graph has no data to save as CSV. \n Ctrl+S saves it as a picture."));
    return;
  }
  const QByteArray csv = FormatCsv(GraphTableNow(ui, panel, name));
  SaveAs(ui, name, csv, QStringLiteral(".csv"), QStringLiteral("CSV file (*.csv)"),
         QStringLiteral("Save the data of the graph as CSV"), QString());
}

void InstallGraphExport(Ui& ui, int panel, const QString& name, QCustomPlot* plot, bool strip) {
  new GraphSaveButtons(ui, panel, name, plot, strip || ui.registry().GraphTableOf(name));
}

}  // namespace ui
