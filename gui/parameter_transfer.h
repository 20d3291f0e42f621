#pragma once
// SEND and GET: all parameters and the whole teach table between the panels and the sensor's
// RAM or EEPROM, or a parameter file; the RAM / EEPROM / FILE selector on the main panel.
#include <QString>
#include <cstdint>

#include "core/session/session.h"
#include "ui/ui.h"

namespace tavolux {

struct AppContext;
class Shell;
class ParameterPanels;
class ParameterRules;

class ParameterTransfer {
 public:
  ParameterTransfer(AppContext& ctx, Shell& shell, ParameterPanels& params, ParameterRules& rules)
      : ctx_(ctx), shell_(shell), params_(params), rules_(rules) {}
  void RegisterCallbacks(ui::CallbackRegistry& reg);

  void SendParameters();
  void GetParameters();
  void SaveParameterFile();
  void LoadParameterFile();

  // The selector rule: `target` switched on or off by the operator.
  void ApplySelector(uint16_t target, bool on);
  // RAM selected, EEPROM and FILE not (the CALCMODE change sends to RAM).
  void SelectRam();

  // Default folder of both file dialogs and the path last chosen in either; the program
  // folder until the first choice.
  QString ParameterFilePath;

  static constexpr int kEepromStorePauseMs = Session::kEepromStorePauseMs;

 private:
  // GET step 6: the working copy onto the panels, then the panel rules.
  void ShowReceivedParameters();
  bool ChooseParameterFile(bool save);

  AppContext& ctx_;
  Shell& shell_;
  ParameterPanels& params_;
  ParameterRules& rules_;
};

}  // namespace tavolux
