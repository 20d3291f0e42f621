/*
 * Compares each rule of the parameter image with the definition of the control it names and
 * reports the first difference as text. CheckImageRules walks the rules and adds panel and control
 * names to the message; Disagreement does the comparison for one control. An empty string means
 * agreement throughout, so each helper's result can be passed on directly. Nothing is changed in
 * the panels or the rules.
 */
#include "gui/image_rules_check.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include "ui/ui.h"

namespace tavolux {

namespace {

QString Join(const std::vector<uint16_t>& values) {
  QStringList parts;
  for (uint16_t v : values) parts << QString::number(v);
  return parts.join(QStringLiteral(", "));
}

// What is wrong with one control, or nothing. `name` is the word's name in the core's messages:
// it must be what the panel labels the control.
QString Disagreement(const ui::Ui& u, const ValueRule& rule, const char* name) {
  const QJsonObject def = u.ControlDefinition(QLatin1String(rule.panel), QLatin1String(rule.control));
  // An empty definition is how an unknown panel or control shows up here, so it is reported before
  // any property is read.
  if (def.isEmpty()) return QStringLiteral("missing; the parameter image needs it");
  const QString kind = def.value("kind").toString();
  const QString theImage = QStringLiteral("; the parameter image allows ");

  // Missing limits count as 0 and 65535, the full span of a 16-bit word. For a rule of 0 to 100, a
  // control with min 0 and no max is reported as "range 0 to 65535".
  auto range = [&](const QJsonObject& where, const QString& what) -> QString {
    if (where.value("precision").toInt(0) != 0) return what + QStringLiteral("has decimals; a parameter word is whole");
    const double lo = where.value("min").toDouble(0), hi = where.value("max").toDouble(65535);
    if (lo == rule.min && hi == rule.max) return {};
    return what + QStringLiteral("range %1 to %2").arg(lo).arg(hi) + theImage + AllowedValues(rule);
  };

  // Columns count from 1, and 0 marks an ordinary control. Table rules return from this block, so
  // they are checked as ranges whatever their kind and never reach the label test.
  if (rule.column > 0) {
    if (kind != QLatin1String("table")) return QStringLiteral("is a %1; the parameter image needs a table").arg(kind);
    const QJsonArray columns = def.value("columns").toArray();
    if (rule.column > columns.size()) return QStringLiteral("has no column %1").arg(rule.column);
    const QJsonObject col = columns.at(rule.column - 1).toObject();
    const QString what = QStringLiteral("column %1: ").arg(rule.column);
    if (col.value("type").toString(QStringLiteral("numeric")) != QLatin1String("numeric"))
      return what + QStringLiteral("is not numeric");
    return range(col, what);
  }

  if (name && def.value("label").toString() != QLatin1String(name))
    return QStringLiteral("label \"%1\"; the parameter image calls it \"%2\"")
        .arg(def.value("label").toString(), QLatin1String(name));
  switch (rule.kind) {
    // A free word needs only an existing control with the right label.
    case ValueKind::Free:
      return {};
    case ValueKind::Range:
      if (kind != QLatin1String("numeric") && kind != QLatin1String("slider"))
        return QStringLiteral("is a %1; the parameter image needs a numeric or a slider").arg(kind);
      return range(def, QString());
    case ValueKind::Switch:
      if (kind != QLatin1String("binarySwitch"))
        return QStringLiteral("is a %1; the parameter image needs a binarySwitch").arg(kind);
      return {};
    case ValueKind::List: {
      if (kind != QLatin1String("ring")) return QStringLiteral("is a %1; the parameter image needs a ring").arg(kind);
      std::vector<uint16_t> entries;
      bool whole = true;
      for (const QJsonValue& it : def.value("items").toArray()) {
        const double v = it.toObject().value("value").toDouble(-1);
        // An entry without a value reads as -1, and one of 2.5 would be cut to 2 in entries. Both
        // clear whole, so such a ring cannot match even if the converted numbers do.
        whole = whole && v >= 0 && v <= 65535 && v == static_cast<uint16_t>(v);
        entries.push_back(static_cast<uint16_t>(v));
      }
      // The order counts too: a value the ring does not list shows as its first entry.
      if (whole && entries == rule.values) return {};
      // Built from the unconverted numbers, so the message shows 2.5 and not the 2 held in
      // entries.
      QStringList shown;
      for (const QJsonValue& it : def.value("items").toArray()) shown << QString::number(it.toObject().value("value").toDouble());
      return QStringLiteral("entries %1; the parameter image allows %2 in this order")
          .arg(shown.join(QStringLiteral(", ")), Join(rule.values));
    }
  }
  return {};
}

}  // namespace

QString CheckImageRules(const ui::Ui& u, const ImageRules& rules) {
  auto check = [&u](const ValueRule& rule, const char* name) -> QString {
    // A rule without a panel has no control to compare and passes.
    if (!rule.panel) return {};
    const QString why = Disagreement(u, rule, name);
    if (why.isEmpty()) return {};
    return QStringLiteral("panel %1, control %2: %3").arg(QLatin1String(rule.panel), QLatin1String(rule.control), why);
  };
  for (const WordRule& w : rules.params) {
    if (QString why = check(w.rule, w.name); !why.isEmpty()) return why;
  }
  // Teach, group and hold rules carry no word name; nullptr skips the label comparison.
  for (const ValueRule& c : rules.teach) {
    if (QString why = check(c, nullptr); !why.isEmpty()) return why;
  }
  if (QString why = check(rules.group, nullptr); !why.isEmpty()) return why;
  return check(rules.hold, nullptr);
}

}  // namespace tavolux
