#pragma once
// The main window's two panel areas, the busy state and the navigation buttons: the services
// every subsystem reaches through AppContext::shell.
#include <QString>

#include "ui/ui.h"

namespace tavolux {

struct AppContext;

class Shell {
 public:
  explicit Shell(AppContext& ctx) : ctx_(ctx) {}
  void RegisterCallbacks(ui::CallbackRegistry& reg);

  void ShowSettingsPanel(int index);
  void ShowViewPanel(int index);
  void SetBusy(bool on);

  // Settings panel in front (1..8), 0 when none; the navigation button marked, or "".
  int CurrentSettingsPanel() const;
  QString MarkedNavigationButton() const;

 private:
  AppContext& ctx_;
};

}  // namespace tavolux
