#pragma once
// The connection panel INTERFACEP and its two settings files.
#include "app/ui/ui.h"

namespace tavolux {

struct AppContext;

class ConnectionPanel {
 public:
  explicit ConnectionPanel(AppContext& ctx) : ctx_(ctx) {}
  void RegisterCallbacks(ui::CallbackRegistry& reg);

  void LoadServerList();
  void ReadComSettings();
  void ApplyInterfaceVisibility();
  void TryToConnect();

 private:
  AppContext& ctx_;
};

}  // namespace tavolux
