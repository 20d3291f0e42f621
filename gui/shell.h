#pragma once
// The main window's two panel areas, the busy state and the navigation buttons: the services
// that most parts are handed when they are built.
#include <QString>
#include <optional>

#include "core/session/session.h"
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
  // True while a SensorOperation is held.
  bool SensorOperationRunning() const;

 private:
  friend class SensorOperation;
  AppContext& ctx_;
};

// The window's side of the session's one operation at a time: holding one holds the session's
// guard and is the busy state (SetBusy on, then off at the end), so a start that gets past the
// dimming (a key, a queued click, a callback run inside a wait) does nothing.
class SensorOperation {
 public:
  explicit SensorOperation(Shell& shell);
  ~SensorOperation();
  SensorOperation(const SensorOperation&) = delete;
  SensorOperation& operator=(const SensorOperation&) = delete;
  // False when another operation runs: the caller starts nothing and changes nothing.
  explicit operator bool() const { return guard_.has_value(); }

 private:
  Shell& shell_;
  std::optional<Session::Guard> guard_;
};

}  // namespace tavolux
