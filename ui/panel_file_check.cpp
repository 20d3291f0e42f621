/*
 * Checks a parsed panel document and returns the first problem found as text, or an empty string
 * when the tests pass. CheckPanelDocument walks the panels and their controls, CheckControl takes
 * one control, and CheckNumbers holds the fields of one object to a table of ranges. The outer
 * levels put the place in front of the message from below, as in: panel Main, control Gain: "min"
 * 5 is above "max" 1. Keys that no test asks about are passed over without a message.
 */
#include "ui/panel_file_check.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <cmath>

#include "ui/control_kind.h"

namespace ui {

namespace {

// Ranges wide enough for any panel a person would design and narrow enough that nothing built
// from them runs out of memory or time: a strip chart holds points x traces doubles, a table
// rows x columns cells.
struct Range {
  const char* key;
  double min, max;
  bool whole;  // must be an integer
};

constexpr double kCoord = 10000;   // pixels, either way
// 1e9 is below the int limit of 2147483647, so the casts in the numeric controls cannot overflow.
constexpr double kValue = 1e9;     // values, ranges and steps of numerics (they become ints)
constexpr double kAxis = 1e12;     // graph axes

const Range kPanelNumbers[] = {
    {"width", 1, kCoord, true}, {"height", 1, kCoord, true},
    {"top", -kCoord, kCoord, true}, {"left", -kCoord, kCoord, true},
};

// One table serves every kind, so a key is held to its range even on a control that makes no use
// of it. The largest strip chart, 100000 points by 16 traces, comes to 1.6 million doubles, about
// 13 MB.
const Range kControlNumbers[] = {
    {"top", -kCoord, kCoord, true},      {"left", -kCoord, kCoord, true},
    {"width", 0, kCoord, true},          {"height", 0, kCoord, true},
    {"value", -kValue, kValue, false},   {"min", -kValue, kValue, false},
    {"max", -kValue, kValue, false},     {"step", 0, kValue, false},
    {"precision", 0, 15, true},          {"fontSize", 1, 500, true},
    {"maxLength", 0, 32767, true},       {"rows", 0, 1000, true},
    {"rowHeight", 1, 1000, true},        {"rowLabelWidth", 0, kCoord, true},
    {"rowLabelStart", -kValue, kValue, true},
    {"points", 2, 100000, true},         {"traces", 1, 16, true},
    {"cursors", 0, 2, true},
};

const Range kColumnNumbers[] = {
    {"width", 0, kCoord, true},      {"value", -kValue, kValue, true},
    {"min", -kValue, kValue, true},  {"max", -kValue, kValue, true},
    {"maxLength", 0, 32767, true},
};

const Range kAxisNumbers[] = {{"min", -kAxis, kAxis, false}, {"max", -kAxis, kAxis, false}};
const Range kItemNumbers[] = {{"value", -kValue, kValue, false}};

// With at most 1000 rows, the largest table has 100000 cells.
constexpr int kMaxColumns = 100;
constexpr int kMaxItems = 1000;
constexpr int kMaxControls = 5000;

QString Quoted(const QString& key) { return QLatin1Char('"') + key + QLatin1Char('"'); }

// Twelve digits keep a near miss readable: 1000000001 against a limit of 1000000000, where the
// default six would print both as 1e+09.
QString Number(double v) { return QString::number(v, 'g', 12); }

// What is wrong with the numbers of one object, or empty. `where` prefixes nested objects
// ("column 3 ").
template <size_t N>
QString CheckNumbers(const QJsonObject& o, const Range (&ranges)[N], const QString& where = {}) {
  for (const Range& r : ranges) {
    const QString key = QLatin1String(r.key);
    // No number is required here; the controls fall back on defaults, such as 65535 for a
    // numeric's max.
    if (!o.contains(key)) continue;
    const QJsonValue v = o.value(key);
    if (v.isString() && key == QLatin1String("value")) continue;  // texts are initial values too
    if (!v.isDouble()) return where + Quoted(key) + QStringLiteral(" is not a number");
    const double d = v.toDouble();
    // NaN would pass both comparisons, so it needs a test of its own.
    if (!std::isfinite(d) || d < r.min || d > r.max)
      return where + QStringLiteral("%1 is %2, outside %3 to %4")
                         .arg(Quoted(key), Number(d), Number(r.min), Number(r.max));
    if (r.whole && d != std::floor(d))
      return where + QStringLiteral("%1 is %2, not a whole number").arg(Quoted(key), Number(d));
  }
  return {};
}

QString CheckArrayOfObjects(const QJsonObject& o, const QString& key, int maxSize) {
  if (!o.contains(key)) return {};
  // toArray() would turn a wrong type into an empty list and hide the mistake.
  if (!o.value(key).isArray()) return Quoted(key) + QStringLiteral(" is not a list");
  const QJsonArray a = o.value(key).toArray();
  if (a.size() > maxSize)
    return QStringLiteral("%1 holds %2 entries, at most %3").arg(Quoted(key)).arg(a.size()).arg(maxSize);
  for (int i = 0; i < a.size(); ++i) {
    if (!a.at(i).isObject())
      return QStringLiteral("entry %1 of %2 is not an object").arg(i + 1).arg(Quoted(key));
  }
  return {};
}

QString CheckControl(const QJsonObject& c) {
  const QString kindName = c.value("kind").toString();
  Kind kind;
  // A missing kind reads as an empty name, which is in no table row, so it is refused here too.
  if (!KindFromName(kindName, &kind))
    return QStringLiteral("unknown kind '%1'").arg(PrintableText(kindName));
  QString why = CheckNumbers(c, kControlNumbers);
  if (!why.isEmpty()) return why;
  if (c.contains("min") && c.contains("max") && c.value("min").toDouble() > c.value("max").toDouble())
    return QStringLiteral("\"min\" %1 is above \"max\" %2")
        .arg(Number(c.value("min").toDouble()), Number(c.value("max").toDouble()));
  for (const char* key : {"columns", "items"}) {
    // The first letter picks the limit: c for columns, otherwise items. Another key in this loop
    // starting with c would get the column limit.
    why = CheckArrayOfObjects(c, QLatin1String(key), key[0] == 'c' ? kMaxColumns : kMaxItems);
    if (!why.isEmpty()) return why;
  }
  for (const char* key : {"rowLabelTexts", "traceColors", "traceNames"}) {
    if (c.contains(QLatin1String(key)) && !c.value(QLatin1String(key)).isArray())
      return Quoted(QLatin1String(key)) + QStringLiteral(" is not a list");
    if (c.value(QLatin1String(key)).toArray().size() > kMaxItems)
      return Quoted(QLatin1String(key)) + QStringLiteral(" holds more than %1 entries").arg(kMaxItems);
  }
  const QJsonArray columns = c.value("columns").toArray();
  for (int i = 0; i < columns.size(); ++i) {
    // The entries are known to be objects by now; otherwise toObject() would give an empty one,
    // which passes every number test.
    why = CheckNumbers(columns.at(i).toObject(), kColumnNumbers,
                       QStringLiteral("column %1: ").arg(i + 1));
    if (!why.isEmpty()) return why;
  }
  for (const QJsonValue& item : c.value("items").toArray()) {
    why = CheckNumbers(item.toObject(), kItemNumbers, QStringLiteral("ring entry: "));
    if (!why.isEmpty()) return why;
  }
  for (const char* axis : {"xAxis", "yAxis"}) {
    const QString key = QLatin1String(axis);
    if (!c.contains(key)) continue;
    if (!c.value(key).isObject()) return Quoted(key) + QStringLiteral(" is not an object");
    why = CheckNumbers(c.value(key).toObject(), kAxisNumbers, Quoted(key) + QStringLiteral(": "));
    if (!why.isEmpty()) return why;
  }
  return {};
}

}  // namespace

// Keeps a name from the file from breaking a message into lines. Control characters become hex
// codes of at least two digits: a newline gives \x0a, U+2028 gives \x2028.
QString PrintableText(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::LineSeparator ||
        c == QChar::ParagraphSeparator)
      out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

QString CheckPanelDocument(const QJsonDocument& doc) {
  if (!doc.isObject() || !doc.object().value("panels").isArray())
    return QStringLiteral("the panel file holds no panel list");
  QSet<QString> panelNames;
  const QJsonArray panels = doc.object().value("panels").toArray();
  for (int i = 0; i < panels.size(); ++i) {
    if (!panels.at(i).isObject()) return QStringLiteral("panel entry %1 is not an object").arg(i + 1);
    const QJsonObject p = panels.at(i).toObject();
    const QString name = p.value("name").toString();
    if (name.isEmpty()) return QStringLiteral("panel entry %1 has no name").arg(i + 1);
    const QString panel = QStringLiteral("panel ") + PrintableText(name);
    // Compares the raw names, case included, since PrintableText can make two different names look
    // alike.
    if (panelNames.contains(name)) return panel + QStringLiteral(": the name is used twice");
    panelNames.insert(name);
    QString why = CheckNumbers(p, kPanelNumbers);
    if (!why.isEmpty()) return panel + QStringLiteral(": ") + why;
    if (p.contains("controls") && !p.value("controls").isArray())
      return panel + QStringLiteral(": \"controls\" is not a list");
    const QJsonArray controls = p.value("controls").toArray();
    if (controls.size() > kMaxControls)
      return panel + QStringLiteral(": %1 controls, at most %2").arg(controls.size()).arg(kMaxControls);
    // A new set for each panel: a control name must be unique in its panel but may return in
    // another.
    QSet<QString> controlNames;
    for (int k = 0; k < controls.size(); ++k) {
      if (!controls.at(k).isObject())
        return panel + QStringLiteral(": control entry %1 is not an object").arg(k + 1);
      const QJsonObject c = controls.at(k).toObject();
      const QString cname = c.value("name").toString();
      if (cname.isEmpty()) return panel + QStringLiteral(": control entry %1 has no name").arg(k + 1);
      const QString where = panel + QStringLiteral(", control ") + PrintableText(cname) + QStringLiteral(": ");
      if (controlNames.contains(cname)) return where + QStringLiteral("the name is used twice");
      controlNames.insert(cname);
      // Runs after the name tests, so its message can say which control is meant.
      why = CheckControl(c);
      if (!why.isEmpty()) return where + why;
    }
  }
  return {};
}

}  // namespace ui
