#pragma once
// Saving a graph: a PNG picture of what it shows, and the data behind it as CSV (strip charts,
// and the graphs whose owner registered a table source, see CallbackRegistry::AddGraphTable).
//
// The operator reaches both from the graph itself without giving up right-click help: PNG and
// CSV buttons in its top right corner, shown while the pointer is on the graph or the graph has
// the keyboard focus, and the keys Ctrl+S (picture) and Ctrl+Shift+S (data) on a focused graph.
#include <QByteArray>
#include <QString>

#include "ui/ui.h"

class QCustomPlot;

namespace ui {

// The graph as drawn now, at its size on the screen; empty when it cannot be drawn.
QByteArray GraphPng(Ui& ui, int panel, const QString& name);
// Strip charts and graphs with a table source have data to save as CSV.
bool HasGraphTable(Ui& ui, int panel, const QString& name);
// The data behind the graph now; no columns when it has none.
GraphTable GraphTableNow(Ui& ui, int panel, const QString& name);
// A header row naming the columns, then one row per point: '.' decimals, plain commas.
QByteArray FormatCsv(const GraphTable& table);

// What the buttons and keys do: take the picture or the data as it is at that moment, ask for a
// file, and save it whole. A failure says which file and why; an old file stays as it was.
void SaveGraphPng(Ui& ui, int panel, const QString& name);
void SaveGraphCsv(Ui& ui, int panel, const QString& name);

// Gives a graph's plot its save buttons and keys and makes it a Tab stop (the graph control
// calls it when it builds the plot).
void InstallGraphExport(Ui& ui, int panel, const QString& name, QCustomPlot* plot, bool strip);

}  // namespace ui
