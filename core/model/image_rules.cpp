/*
 * Builds a table of what the words of a parameter image may hold and brings a working copy into
 * line with it. One pass does the work: each value is first shaped by its own rule, then settings
 * that depend on one another are forced, so the forcing rules compare shaped values.
 * NormaliseImage runs the pass on the caller's working copy; FindImageChanges runs it on a private
 * copy and collects the changes.
 */
#include "core/model/image_rules.h"

#include <QStringList>
#include <algorithm>

#include "core/model/teach_table.h"

namespace tavolux {

namespace {

ValueRule Range(const char* panel, const char* control, uint16_t min, uint16_t max, int column = 0) {
  ValueRule r;
  r.panel = panel;
  r.control = control;
  r.column = column;
  r.kind = ValueKind::Range;
  r.min = min;
  r.max = max;
  return r;
}

// The first entry is also the fallback: Shaped replaces an unlisted value by it, so the order of
// values is part of the rule.
ValueRule List(const char* control, std::vector<uint16_t> values) {
  ValueRule r;
  r.panel = "PARAP1";
  r.control = control;
  r.kind = ValueKind::List;
  r.values = std::move(values);
  return r;
}

ValueRule Switch(const char* panel, const char* control) {
  ValueRule r;
  r.panel = panel;
  r.control = control;
  r.kind = ValueKind::Switch;
  r.min = 0;
  r.max = 1;
  return r;
}

// Indexed by k - 17, so there must be one name for each word from 17 up to kParameterWordCount -
// 1; raising that count needs more names here.
constexpr const char* kHiddenNames[] = {"word 17", "word 18", "word 19", "word 20", "word 21",
                                        "word 22", "word 23", "word 24", "word 25", "word 26",
                                        "word 27", "word 28", "word 29"};

ImageRules MakePanelImageRules() {
  ImageRules r;
  auto numeric = [](const char* control) { return Range("PARAP1", control, 0, 0xFFFF); };
  r.params[kPower] = {"POWER", Range("PARAP1", "SlidePower", 0, 1000)};
  r.params[kPmode] = {"PMODE", List("EditPmode", {kPmodeStat, kPmodeDyn})};
  r.params[2] = {"AVERAGE", numeric("EditAverage")};
  r.params[kEvalmode] = {"EVALMODE", List("Evalmode", {kEvalFirstHit, kEvalBestHit, kEvalMinDist, kEvalCol5})};
  r.params[kHold] = {"HOLD", Range("PARAP2", "EditGridHold", 0, 0xFFFF, 1)};
  r.params[5] = {"INTEGRAL", numeric("EditIntegral")};
  r.params[kMaxColNo] = {"MAXCOL-No", Range("PARAP1", "EditMaxcolNo", 0, kMaxColNoLimit)};
  // Binary comes first, so an unlisted 7 becomes 1 and not 0.
  r.params[kOutmode] = {"OUTMODE", List("EditOutmode", {kOutmodeBinary, 0, 2})};
  r.params[kTrigger] = {"TRIGGER", List("EditTrigger", {kTriggerCont, kTriggerSelf, kTriggerExt1, kTriggerExt2,
                                                       kTriggerExt3, kTriggerExt3Cal, kTriggerExt4})};
  r.params[kExteach] = {"EXTEACH", List("EditExteach", {kExteachOff, kExteachOn, kExteachStat1, kExteachDyn1})};
  r.params[kCalcmode] = {"CALCMODE", List("Calcmode", {kCalcXyInt, kCalcSiM, kCalcXyInt3, kCalcSiM3})};
  r.params[kDynWin1] = {"DYN WIN LO", numeric("EditDynWinLo")};
  r.params[kDynWin2] = {"DYN WIN HI", numeric("EditDynWinHi")};
  r.params[kColorGroups] = {"COLOR GROUPS", Switch("PARAP2", "EditColorGroups")};
  r.params[kLedMode] = {"LED MODE", List("EditLedMode", {kLedDc, kLedAc, kLedPulse, kLedOff})};
  r.params[15] = {"GAIN", numeric("EditGain")};
  r.params[16] = {"INTLIM", numeric("EditIntlim")};
  // A default ValueRule is of kind Free, so these words pass unchanged and give no finding.
  for (int k = 17; k < kParameterWordCount; ++k) r.params[static_cast<size_t>(k)] = {kHiddenNames[k - 17], ValueRule{}};
  for (int c = 0; c < kTeachValueCount; ++c)
    r.teach[static_cast<size_t>(c)] = Range("TTP", "GridCtt", 0, 0xFFFF, c + 1);
  r.group = Range("PARAP2", "EditGridGroups", 0, 0xFFFF, 1);
  r.hold = Range("PARAP2", "EditGridHold", 0, 0xFFFF, 1);
  return r;
}

bool Lists(const ValueRule& rule, uint16_t v) {
  return std::find(rule.values.begin(), rule.values.end(), v) != rule.values.end();
}

// What the control makes of a value set from code.
uint16_t Shaped(const ValueRule& rule, uint16_t v) {
  switch (rule.kind) {
    case ValueKind::Free:
      return v;
    case ValueKind::Range:
      return std::clamp(v, rule.min, rule.max);
    case ValueKind::List:
      // The || binds tighter than ?:, so a listed value and one under an empty list both stay;
      // front() is reached only when there is an entry to take.
      return Lists(rule, v) || rule.values.empty() ? v : rule.values.front();
    case ValueKind::Switch:
      return v != 0 ? 1 : 0;
  }
  return v;
}

// The image being normalised and, when asked, the record of each change and why.
class Normaliser {
 public:
  Normaliser(WorkingCopy& wc, const ImageRules& rules, std::vector<ImageFinding>* findings)
      : wc_(wc), rules_(rules), findings_(findings) {}

  // The order decides who wins a conflict. External teach is checked before the EXT trigger rule
  // at the end, so EXTEACH 1 with TRIGGER 3 ends as EXTEACH 1 and TRIGGER 0; the other way round
  // the trigger would stay and EXTEACH would drop to 0.
  void Run() {
    for (int k = 0; k < kParameterWordCount; ++k) ShapeWord(k);
    for (int r = 0; r < kTeachRowCount; ++r) {
      // Row 3 starts at 30 + 7 * 3 = 51: its five values are words 51..55, its group 56 and its
      // hold 57.
      const int base = kTeachBase + kTeachRowWords * r;
      for (int c = 0; c < kTeachValueCount; ++c) {
        const QString what = QStringLiteral("teach row %1 Value%2").arg(r).arg(c + 1);
        Shape(base + c, wc_.teach.rows[static_cast<size_t>(r)].v[static_cast<size_t>(c)],
              rules_.teach[static_cast<size_t>(c)], what);
      }
      Shape(base + 5, wc_.groups[static_cast<size_t>(r)], rules_.group, QStringLiteral("group of teach row %1").arg(r));
      Shape(base + 6, wc_.hold[static_cast<size_t>(r)], rules_.hold, QStringLiteral("hold of teach row %1").arg(r));
    }

    // External teach and the EXT trigger modes share input IN0: the trigger list lacks them then.
    if (P(kExteach) != kExteachOff && P(kTrigger) >= kTriggerExt1)
      Force(kTrigger, kTriggerCont, Listing({kTriggerCont, kTriggerSelf}) + While(kExteach));

    // LED MODE, EXTEACH and PMODE.
    if (P(kLedMode) == kLedOff) {
      // With LED MODE 3, EXTEACH 3, PMODE 1 and POWER 700 the last three all end at 0; word 5
      // keeps its value, since only the other branch forces it.
      if (P(kExteach) == kExteachDyn1)
        Force(kExteach, kExteachOff, Listing({kExteachOff, kExteachOn, kExteachStat1}) + While(kLedMode));
      Force(kPmode, kPmodeStat, Only(kPmodeStat) + While(kLedMode));
      Force(kPower, 0, Only(0) + While(kLedMode));
    } else {
      // PMODE has to be settled before the next test reads it: EXTEACH 2 with PMODE 1 gives PMODE
      // 0, and word 5 then keeps its value instead of being cleared.
      if (P(kExteach) == kExteachStat1 || P(kExteach) == kExteachDyn1)
        Force(kPmode, kPmodeStat, Only(kPmodeStat) + While(kExteach));
      if (P(kExteach) != kExteachDyn1 && P(kPmode) == kPmodeDyn) Force(5, 0, Only(0) + While(kPmode));
    }

    // COL5: each output stands for one of rows 0..4; no colour number, no groups.
    if (P(kEvalmode) == kEvalCol5) {
      Force(kColorGroups, 0, Only(0) + While(kEvalmode));
      Force(kMaxColNo, kOutputCount, Only(kOutputCount) + While(kEvalmode));
      Force(kOutmode, kOutmodeBinary, Only(kOutmodeBinary) + While(kEvalmode));
    }

    // An EXT trigger switches external teach off.
    if (P(kTrigger) >= kTriggerExt1 && P(kTrigger) <= kTriggerExt4)
      Force(kExteach, kExteachOff, Only(kExteachOff) + While(kTrigger));
  }

 private:
  // Reads the working copy as it stands now, so a rule sees what earlier ones forced.
  uint16_t P(int word) const { return wc_.params[word]; }

  static QString Only(uint16_t v) { return QString::number(v); }
  static QString Listing(std::vector<uint16_t> values) {
    ValueRule r;
    r.kind = ValueKind::List;
    r.values = std::move(values);
    return AllowedValues(r);
  }
  QString While(int word) const {
    return QStringLiteral(" while %1 is %2").arg(QLatin1String(rules_.params[static_cast<size_t>(word)].name)).arg(P(word));
  }

  void ShapeWord(int k) {
    const WordRule& w = rules_.params[static_cast<size_t>(k)];
    Shape(k, wc_.params[k], w.rule, QLatin1String(w.name));
  }

  void Shape(int word, uint16_t& value, const ValueRule& rule, const QString& what) {
    const uint16_t shaped = Shaped(rule, value);
    if (shaped == value) return;
    Note(word, value, shaped, rule.kind == ValueKind::Range ? FindingKind::OutOfRange : FindingKind::NotListed,
         what, AllowedValues(rule));
    value = shaped;
  }

  void Force(int word, uint16_t to, const QString& allowed) {
    uint16_t& value = wc_.params[word];
    if (value == to) return;
    Note(word, value, to, FindingKind::Rule, QLatin1String(rules_.params[static_cast<size_t>(word)].name), allowed);
    value = to;
  }

  // Keeps one finding per word. Under COL5 a MAXCOL-No of 50 is first cut to 31 and noted as out
  // of range, then forced to 5: the finding keeps value 50 and "0 to 31", and only becomes moves
  // from 31 to 5. The key is the block address, so parameter words 0..29 and grid words 30..246
  // cannot clash.
  void Note(int word, uint16_t from, uint16_t to, FindingKind kind, const QString& what, const QString& allowed) {
    if (!findings_) return;
    for (ImageFinding& f : *findings_) {
      if (f.word == word) {  // the first reason stands; the value is the last one
        f.becomes = to;
        return;
      }
    }
    findings_->push_back({word, from, to, kind, what, allowed});
  }

  WorkingCopy& wc_;
  const ImageRules& rules_;
  std::vector<ImageFinding>* findings_;
};

}  // namespace

// The local static is built once, on the first call, and the reference stays valid until the
// program ends.
const ImageRules& PanelImageRules() {
  static const ImageRules rules = MakePanelImageRules();
  return rules;
}

QString AllowedValues(const ValueRule& rule) {
  switch (rule.kind) {
    case ValueKind::Free:
      return QStringLiteral("any value");
    case ValueKind::Range:
      return QStringLiteral("%1 to %2").arg(rule.min).arg(rule.max);
    case ValueKind::Switch:
      return QStringLiteral("one of 0, 1");
    case ValueKind::List: {
      // Sorts a copy, because the rule's own order decides the fallback: the EditOutmode entries
      // 1, 0, 2 read "one of 0, 1, 2" here.
      std::vector<uint16_t> sorted = rule.values;
      std::sort(sorted.begin(), sorted.end());
      QStringList parts;
      for (uint16_t v : sorted) parts << QString::number(v);
      return QStringLiteral("one of ") + parts.join(QStringLiteral(", "));
    }
  }
  return {};
}

void NormaliseImage(WorkingCopy& wc) { NormaliseImage(wc, PanelImageRules()); }

void NormaliseImage(WorkingCopy& wc, const ImageRules& rules) { Normaliser(wc, rules, nullptr).Run(); }

std::vector<ImageFinding> FindImageChanges(const ParameterBlock& image) {
  return FindImageChanges(image, PanelImageRules());
}

std::vector<ImageFinding> FindImageChanges(const ParameterBlock& image, const ImageRules& rules) {
  WorkingCopy wc;
  wc.block = image;
  UnpackParameterBlock(wc);
  wc.params[kMaxColNo] = image[kMaxColNo];  // the unpacking's cut is one of the changes to report
  std::vector<ImageFinding> findings;
  Normaliser(wc, rules, &findings).Run();
  // Forced words are appended after the shaped ones, so block order has to be restored; no two
  // findings share a word, so there are no ties.
  std::sort(findings.begin(), findings.end(),
            [](const ImageFinding& a, const ImageFinding& b) { return a.word < b.word; });
  return findings;
}

QString ImageFindingText(const ImageFinding& f) {
  return QStringLiteral("line %1: %2 %3 is %4%5")
      .arg(f.line())
      .arg(f.what)
      .arg(f.value)
      .arg(f.kind == FindingKind::OutOfRange ? QStringLiteral("outside ") : QStringLiteral("not "), f.allowed);
}

}  // namespace tavolux
