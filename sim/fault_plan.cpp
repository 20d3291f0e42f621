/*
 * Turns a fault description into rules, each a kind with an inclusive range of frame numbers, and
 * answers whether a kind applies to a given frame. Parsing collects into locals and commits them
 * at the end, so an error halfway through the list leaves the plan as it was. Repeated calls
 * append rules, while the last unsolicited period given replaces the earlier one.
 */
#include "sim/fault_plan.h"

#include <QStringList>
#include <map>

namespace tavolux::sim {
namespace {

const std::map<QString, FaultKind>& KindTable() {
  static const std::map<QString, FaultKind> names{
      {QStringLiteral("noanswer"), FaultKind::NoAnswer}, {QStringLiteral("short"), FaultKind::Short},
      {QStringLiteral("long"), FaultKind::Long},         {QStringLiteral("badack"), FaultKind::BadAck},
      {QStringLiteral("badmark"), FaultKind::BadMark},   {QStringLiteral("split"), FaultKind::Split},
      {QStringLiteral("garbage"), FaultKind::Garbage},   {QStringLiteral("disconnect"), FaultKind::Disconnect},
      {QStringLiteral("straybyte"), FaultKind::StrayByte}, {QStringLiteral("lostbyte"), FaultKind::LostByte},
  };
  return names;
}

// Zero is refused because frames are counted from 1 and a period of 0 ms is not allowed. *value is
// overwritten even when parsing fails.
bool ParseCount(const QString& text, uint64_t* value) {
  bool ok = false;
  *value = text.toULongLong(&ok);
  return ok && *value > 0;
}

}  // namespace

QStringList FaultPlan::KindNames() {
  QStringList names;
  // The map is sorted by key, so the names come out in alphabetical order. "unsolicited" is not
  // among them, since it takes a period and makes no rule.
  for (const auto& [name, kind] : KindTable()) names << name;
  return names;
}

bool FaultPlan::add(const QString& faults, QString* error) {
  std::vector<Rule> added;
  int unsolicited = unsolicitedMs_;
  for (const QString& raw : faults.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString fault = raw.trimmed().toLower();
    const int colon = fault.indexOf(QLatin1Char(':'));
    const QString name = colon < 0 ? fault : fault.left(colon);
    const QString arg = colon < 0 ? QString() : fault.mid(colon + 1);
    // Without this check "short:" would pass for "short" and hit every frame.
    if (colon >= 0 && arg.isEmpty()) {
      *error = QStringLiteral("fault \"%1\": nothing after ':'").arg(raw);
      return false;
    }
    if (name == QLatin1String("unsolicited")) {
      uint64_t ms = kDefaultUnsolicitedMs;
      if (!arg.isEmpty() && (!ParseCount(arg, &ms) || ms > 600000)) {
        *error = QStringLiteral("fault \"%1\": period must be 1 to 600000 ms").arg(raw);
        return false;
      }
      unsolicited = static_cast<int>(ms);
      continue;
    }
    const auto kind = KindTable().find(name);
    if (kind == KindTable().end()) {
      *error = QStringLiteral("unknown fault \"%1\"").arg(raw);
      return false;
    }
    // Starts as every frame; an argument then narrows the range.
    Rule rule{kind->second, 1, kOpenEnd};
    if (!arg.isEmpty()) {
      const int dash = arg.indexOf(QLatin1Char('-'));
      bool ok;
      if (dash < 0) {
        ok = ParseCount(arg, &rule.first);
        rule.last = rule.first;
      } else {
        // "3-5" gives 3 to 5, and "3-" leaves last at kOpenEnd. "5-3" fails the order check, and
        // "-5" fails because nothing stands before the dash.
        ok = ParseCount(arg.left(dash), &rule.first) &&
             (dash == arg.size() - 1 || ParseCount(arg.mid(dash + 1), &rule.last)) &&
             rule.first <= rule.last;
      }
      if (!ok) {
        *error = QStringLiteral("fault \"%1\": frame numbers are N, N-M or N- counted from 1").arg(raw);
        return false;
      }
    } else if (rule.kind == FaultKind::Disconnect) {
      *error = QStringLiteral("fault \"%1\": disconnect needs a frame number").arg(raw);
      return false;
    }
    added.push_back(rule);
  }
  rules_.insert(rules_.end(), added.begin(), added.end());
  unsolicitedMs_ = unsolicited;
  return true;
}

// Rules of one kind may overlap, as one match is enough. The caller must pass the number from the
// counter that suits the kind, received or triggered frames.
bool FaultPlan::applies(FaultKind kind, uint64_t frame) const {
  for (const Rule& r : rules_)
    if (r.kind == kind && frame >= r.first && frame <= r.last) return true;
  return false;
}

QByteArray FaultPlan::randomBytes(int count) {
  // Drawn as int because the standard distribution does not support char types. Each call advances
  // rng_, so the bytes depend on the seed and on the calls made before.
  std::uniform_int_distribution<int> byte(0, 255);
  QByteArray out(count, '\0');
  for (char& c : out) c = static_cast<char>(byte(rng_));
  return out;
}

}  // namespace tavolux::sim
