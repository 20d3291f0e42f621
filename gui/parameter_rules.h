#pragma once
// The rules of the parameter panels PARAP1 and PARAP2: which controls apply in which mode,
// values a mode forces, the TRIGGER entries that external teach allows, the column headings of
// the calculation modes, the active teach rows and the warnings about combinations the sensor
// cannot serve. The panels are the state: every rule reads its controls afresh.
#include <cstdint>

#include "core/model/image_rules.h"  // the codes of the PARAP1 selections
#include "ui/ui.h"

namespace tavolux {

struct AppContext;

// Dark green and red row labels: evaluated and not evaluated teach rows.
constexpr uint32_t kActiveRowColor = 0x008000;
constexpr uint32_t kInactiveRowColor = 0xFF0000;

extern const char* const kMaxColNoTooHighText;
extern const char* const kFiveGroupsText;
extern const char* const kResetTableQuestion;

class ParameterRules {
 public:
  explicit ParameterRules(AppContext& ctx) : ctx_(ctx) {}
  void RegisterCallbacks(ui::CallbackRegistry& reg);

  void ApplyPowerModeRule();
  void ApplyExteachRule();
  void ApplyTriggerRule();
  void ApplyEvalModeRule();
  void ApplyCalcModeLabels();
  void ApplyColorGroupsRule();
  void ApplyActiveRowsRule();
  void ApplyParameterRules();

  // Group-grid edit: warns about a group above 4 in the DIRECT output modes.
  void CheckGroup();
  void ResetGroupTable();  // confirmation, then every group 0
  void ResetHoldTable();   // confirmation, then every hold cell = EditResetHold
  // Commit of CALCMODE: the table rearranged for the new mode and everything sent to RAM.
  void CalcModeChanged();

  // The PARAP1 / PARAP2 control of a parameter word, read and written as the word.
  uint16_t Param(int word) const;
  void SetParam(int word, uint16_t value);

 private:
  void SetParamDimmed(int word, bool dimmed);
  void SetDynWinDimmed(bool dimmed);

  AppContext& ctx_;
};

}  // namespace tavolux
