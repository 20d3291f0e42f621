#pragma once
// The rules of the parameter panels PARAP1 and PARAP2: which controls apply in which mode,
// values a mode forces, the TRIGGER entries that external teach allows, the column headings of
// the calculation modes, the active teach rows and the warnings about combinations the sensor
// cannot serve. The panels are the state: every rule reads its controls afresh.
#include <cstdint>
#include <functional>

#include "core/model/image_rules.h"  // the codes of the PARAP1 selections
#include "ui/ui.h"

namespace tavolux {

struct AppContext;
class Shell;
class ParameterPanels;
class TeachOperations;
class TeachGraphs;
class SignalHistory;
class TeachAssistants;

// Dark green and red row labels: evaluated and not evaluated teach rows.
constexpr uint32_t kActiveRowColor = 0x008000;
constexpr uint32_t kInactiveRowColor = 0xFF0000;

extern const char* const kMaxColNoTooHighText;
extern const char* const kFiveGroupsText;
extern const char* const kResetTableQuestion;

class ParameterRules {
 public:
  // sendToRam: RAM selected and everything sent, for the CALCMODE commit. The transfer is built
  // on these rules (a received image goes through them), so it comes in as a call.
  ParameterRules(AppContext& ctx, Shell& shell, ParameterPanels& params, TeachOperations& teach,
                 TeachGraphs& graphs, SignalHistory& history, TeachAssistants& assistants,
                 std::function<void()> sendToRam);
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

 private:
  uint16_t Param(int word) const;
  void SetParam(int word, uint16_t value);
  void SetParamDimmed(int word, bool dimmed);
  void SetDynWinDimmed(bool dimmed);

  AppContext& ctx_;
  Shell& shell_;
  ParameterPanels& params_;
  TeachOperations& teach_;
  TeachGraphs& graphs_;
  SignalHistory& history_;
  TeachAssistants& assistants_;
  std::function<void()> sendToRam_;
};

}  // namespace tavolux
