// The core's image rules without panels: what NormaliseImage makes of odd values and what the
// findings of a parameter file say, line by line.
#include <QStringList>
#include <functional>
#include <gtest/gtest.h>
#include <map>

#include "core/model/image_rules.h"
#include "params_test_util.h"

using namespace tavolux;

namespace {

// Block words of a rule-stable image (the file's lines are these words + 1).
ParameterBlock StableImage() {
  WorkingCopy wc = tavolux::test::RuleStableValues();
  PackParameterBlock(wc);
  return wc.block;
}

// The shipped rules with a ring that has a gap and a narrower teach column, as a panel file
// might have them.
ImageRules NarrowRules() {
  ImageRules r = PanelImageRules();
  r.params[kPmode].rule.values = {0, 2, 5};
  r.teach[0].max = 1000;
  r.group.max = 30;
  return r;
}

struct Case {
  const char* name;
  std::map<int, uint16_t> odd;      // block words changed from StableImage
  std::vector<const char*> texts;   // the findings, in word order
  std::map<int, uint16_t> becomes;  // block words after NormaliseImage, where they differ from odd
  bool narrow = false;
};

const int kRow0 = kTeachBase;

const Case kCases[] = {
    {"RuleStableImagePasses", {}, {}, {}},
    {"SliderAboveItsRange", {{kPower, 1001}}, {"line 1: POWER 1001 is outside 0 to 1000"}, {{kPower, 1000}}},
    {"NumericsTakeEveryWord", {{2, 65535}, {kDynWin2, 0}, {16, 65535}, {29, 65535}}, {}, {}},
    {"MaxColNoFifty", {{kMaxColNo, 50}}, {"line 7: MAXCOL-No 50 is outside 0 to 31"}, {{kMaxColNo, 31}}},
    {"RingValueNotListed", {{kEvalmode, 9}}, {"line 4: EVALMODE 9 is not one of 0, 1, 2, 3"}, {{kEvalmode, 0}}},
    {"RingListedOutOfOrderBecomesItsFirstEntry", {{kOutmode, 7}}, {"line 8: OUTMODE 7 is not one of 0, 1, 2"},
     {{kOutmode, 1}}},
    {"SwitchAboveOne", {{kColorGroups, 2}}, {"line 14: COLOR GROUPS 2 is not one of 0, 1"}, {{kColorGroups, 1}}},
    {"ExteachWithAnExtTrigger", {{kExteach, 1}, {kTrigger, 4}},
     {"line 9: TRIGGER 4 is not one of 0, 1 while EXTEACH is 1"}, {{kTrigger, 0}}},
    {"ExtTriggerWithExteachOffStays", {{kTrigger, 6}}, {}, {}},
    {"LedOffForcesPmodePowerAndDyn1",
     {{kLedMode, 3}, {kExteach, 3}, {kPmode, 1}, {kTrigger, 1}},
     {"line 1: POWER 777 is not 0 while LED MODE is 3", "line 2: PMODE 1 is not 0 while LED MODE is 3",
      "line 10: EXTEACH 3 is not one of 0, 1, 2 while LED MODE is 3"},
     {{kPower, 0}, {kPmode, 0}, {kExteach, 0}}},
    {"PmodeDynZeroesWordFive", {{kPmode, 1}}, {"line 6: INTEGRAL 6 is not 0 while PMODE is 1"}, {{5, 0}}},
    {"Dyn1KeepsWordFive", {{kPmode, 1}, {kExteach, 3}, {kTrigger, 0}},
     {"line 2: PMODE 1 is not 0 while EXTEACH is 3"}, {{kPmode, 0}}},
    {"Col5TakesOverOutputs", {{kEvalmode, 3}, {kOutmode, 2}},
     {"line 7: MAXCOL-No 17 is not 5 while EVALMODE is 3", "line 8: OUTMODE 2 is not 1 while EVALMODE is 3",
      "line 14: COLOR GROUPS 1 is not 0 while EVALMODE is 3"},
     {{kMaxColNo, 5}, {kOutmode, 1}, {kColorGroups, 0}}},
    // The first reason is the one reported; the value is the final one.
    {"OutOfRangeAndForcedReportsTheRange", {{kPower, 5000}, {kLedMode, 3}},
     {"line 1: POWER 5000 is outside 0 to 1000"}, {{kPower, 0}}},
    {"RingWithAGap", {{kPmode, 3}}, {"line 2: PMODE 3 is not one of 0, 2, 5"}, {{kPmode, 0}}, true},
    {"TeachCellOutOfRange", {{kRow0 + 7 * 4, 1500}, {kRow0 + 7 * 4 + 5, 31}, {kRow0 + 7 * 4 + 6, 65535}},
     {"line 59: teach row 4 Value1 1500 is outside 0 to 1000", "line 64: group of teach row 4 31 is outside 0 to 30"},
     {{kRow0 + 7 * 4, 1000}, {kRow0 + 7 * 4 + 5, 30}},
     true},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ImageRulesTable : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(ImageRulesTable, FindingsNameTheLineAndNormaliseImageMakesTheSame) {
  const Case& c = GetParam();
  const ImageRules rules = c.narrow ? NarrowRules() : PanelImageRules();
  ParameterBlock odd = StableImage();
  for (const auto& [word, value] : c.odd) odd[word] = value;

  const std::vector<ImageFinding> findings = FindImageChanges(odd, rules);
  QStringList texts, want;
  for (const ImageFinding& f : findings) texts << ImageFindingText(f);
  for (const char* t : c.texts) want << QString::fromUtf8(t);
  EXPECT_EQ(texts, want);

  WorkingCopy wc;
  wc.block = odd;
  UnpackParameterBlock(wc);
  NormaliseImage(wc, rules);
  PackParameterBlock(wc);
  ParameterBlock expected = odd;
  for (const auto& [word, value] : c.becomes) expected[word] = value;
  for (int i = 0; i < kParamFileWordCount; ++i) EXPECT_EQ(wc.block[i], expected[i]) << "line " << i + 1;
  for (const ImageFinding& f : findings) {
    EXPECT_EQ(f.value, odd[f.word]);
    EXPECT_EQ(f.becomes, expected[f.word]) << f.line();
  }

  // Normalising again changes nothing: what the panels send, they take back as it is.
  EXPECT_TRUE(FindImageChanges(wc.block, rules).empty());
}

INSTANTIATE_TEST_SUITE_P(Image, ImageRulesTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageRules, EveryParameterWordHasANameAndTheTablesTheirColumns) {
  const ImageRules& r = PanelImageRules();
  for (int k = 0; k < kParameterWordCount; ++k) {
    EXPECT_NE(r.params[static_cast<size_t>(k)].name, nullptr) << k;
    EXPECT_EQ(r.params[static_cast<size_t>(k)].rule.panel == nullptr, k >= 17) << k;
  }
  EXPECT_EQ(r.params[kMaxColNo].rule.max, kMaxColNoLimit);
  for (int c = 0; c < kTeachValueCount; ++c) EXPECT_EQ(r.teach[static_cast<size_t>(c)].column, c + 1);
}
