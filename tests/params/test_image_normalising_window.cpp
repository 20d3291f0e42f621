// What the window makes of an odd image: a parameter file loaded with GET (FILE) and saved
// again with SEND (FILE) through the real panels, compared word for word with what the core's
// NormaliseImage makes of it and with what the validation of the file reports.
#include <QDir>
#include <gtest/gtest.h>
#include <map>
#include <set>

#include "core/files/parameter_file.h"
#include "core/model/image_rules.h"
#include "gui/parameter_transfer.h"
#include "params_test_util.h"
#include "support/app_fixture.h"

using namespace tavolux;
using tavolux::test::AppFixture;

namespace {

// The panels' state before each odd file: rings on entries other than their first, so a value
// that a ring does not list can be told from "keeps what it showed".
ParameterFileWords PriorWords() {
  WorkingCopy wc = tavolux::test::RuleStableValues();
  wc.params[kOutmode] = 2;  // DIRECT HI
  for (int r = 0; r < kTeachRowCount; ++r) wc.groups[r] = static_cast<uint16_t>(r % 5);
  PackParameterBlock(wc);
  return FileWordsOf(wc.block);
}

struct OddImage {
  const char* name;
  std::map<int, uint16_t> odd;   // file words changed from PriorWords
  std::map<int, uint16_t> sent;  // what SEND then writes where it differs from the odd file
};

constexpr int kTeach0 = kTeachBase;  // first word of teach row 0

const OddImage kOddImages[] = {
    {"RuleStable", {}, {}},
    {"SliderAboveItsRange", {{kPower, 2000}}, {{kPower, 1000}}},
    {"MaxColNoFifty", {{kMaxColNo, 50}}, {{kMaxColNo, 31}}},
    {"EvalmodeTheRingDoesNotList", {{kEvalmode, 9}}, {{kEvalmode, 0}}},
    {"OutmodeInTheRingsGap", {{kOutmode, 3}}, {{kOutmode, 1}}},
    {"CalcmodeTheRingDoesNotList", {{kCalcmode, 4}}, {{kCalcmode, 0}}},
    {"LedModeTheRingDoesNotList", {{kLedMode, 7}}, {{kLedMode, 0}}},
    {"TriggerTheRingDoesNotList", {{kTrigger, 9}}, {{kTrigger, 0}}},
    {"ColorGroupsSwitchAboveOne", {{kColorGroups, 5}}, {{kColorGroups, 1}}},
    {"ExteachOnWithAnExtTrigger", {{kExteach, 1}, {kTrigger, 3}}, {{kTrigger, 0}}},
    {"Stat1ForcesPmodeStat", {{kExteach, 2}, {kPmode, 1}}, {{kPmode, 0}, {kTrigger, 0}}},
    {"PmodeDynZeroesWordFive", {{kPmode, 1}}, {{5, 0}}},
    {"LedOffWithDyn1", {{kLedMode, 3}, {kExteach, 3}, {kPmode, 1}},
     {{kExteach, 0}, {kPmode, 0}, {kPower, 0}, {kTrigger, 0}}},
    {"Col5TakesOverOutputs", {{kEvalmode, 3}},
     {{kColorGroups, 0}, {kMaxColNo, 5}, {kOutmode, 1}}},
    {"TablesAndHiddenWordsPassAsTheyAre",
     {{kTeach0 + 2, 65535}, {kTeach0 + 5, 40}, {kTeach0 + 6, 65535}, {kHold, 65535}, {29, 65535}},
     {}},
};

void PrintTo(const OddImage& c, std::ostream* os) { *os << c.name; }

class WindowNormalising : public AppFixture, public ::testing::WithParamInterface<OddImage> {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    Start(true);
    app->transfer().ApplySelector(kTargetFile, true);
  }
  QString File(const char* name) { return QDir(dir()).filePath(QString::fromLatin1(name)); }
  void Get(const QString& path) {
    popups.fileAnswers = {path};
    u().Fire(p().MAINP, "ButtonGet", ui::Event::Commit);
  }
  ParameterFileWords Send() {
    popups.fileAnswers = {File("sent.ini")};
    u().Fire(p().MAINP, "ButtonSend", ui::Event::Commit);
    ParameterFileWords words{};
    EXPECT_TRUE(ReadParameterFile(File("sent.ini"), words, nullptr));
    return words;
  }
};

}  // namespace

TEST_P(WindowNormalising, SendAfterGetIsWhatNormaliseImageMakesOfTheFile) {
  const OddImage& c = GetParam();
  ASSERT_TRUE(WriteParameterFile(File("prior.ini"), PriorWords(), nullptr));
  Get(File("prior.ini"));
  ParameterFileWords odd = PriorWords();
  for (const auto& [word, value] : c.odd) odd[static_cast<size_t>(word)] = value;
  ASSERT_TRUE(WriteParameterFile(File("odd.ini"), odd, nullptr));
  Get(File("odd.ini"));
  const ParameterFileWords sent = Send();

  ParameterFileWords want = odd;
  for (const auto& [word, value] : c.sent) want[static_cast<size_t>(word)] = value;
  for (int i = 0; i < kParamFileWordCount; ++i)
    EXPECT_EQ(sent[static_cast<size_t>(i)], want[static_cast<size_t>(i)]) << "file line " << i + 1;

  // The core says the same, and its findings name exactly the words the window changed.
  WorkingCopy wc;
  StoreFileWords(odd, wc.block);
  const std::vector<ImageFinding> findings = FindImageChanges(wc.block);
  UnpackParameterBlock(wc);
  NormaliseImage(wc);
  PackParameterBlock(wc);
  EXPECT_EQ(FileWordsOf(wc.block), sent);
  std::set<int> changed, found;
  for (int i = 0; i < kParamFileWordCount; ++i)
    if (sent[static_cast<size_t>(i)] != odd[static_cast<size_t>(i)]) changed.insert(i);
  for (const ImageFinding& f : findings) {
    found.insert(f.word);
    EXPECT_EQ(f.value, odd[static_cast<size_t>(f.word)]) << f.word;
    EXPECT_EQ(f.becomes, sent[static_cast<size_t>(f.word)]) << f.word;
  }
  EXPECT_EQ(found, changed);
}

INSTANTIATE_TEST_SUITE_P(Odd, WindowNormalising, ::testing::ValuesIn(kOddImages),
                         [](const auto& info) { return std::string(info.param.name); });
