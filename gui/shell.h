#pragma once
// The main window's two panel areas, the busy state and the navigation buttons: the services
// that most parts are handed when they are built.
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
  // True while a SensorOperation is held.
  bool SensorOperationRunning() const { return operation_; }

 private:
  friend class SensorOperation;
  AppContext& ctx_;
  bool operation_ = false;
};

// One sensor operation at a time. Every operation that talks to the sensor holds one for its
// length: holding it is the busy state (SetBusy on, then off at the end), and while one is held
// no other is granted, so a start that gets past the dimming (a key, a queued click, a callback
// run inside a wait) does nothing. A nested operation would put its requests between the
// running one's and take its answers.
class SensorOperation {
 public:
  explicit SensorOperation(Shell& shell);
  ~SensorOperation();
  SensorOperation(const SensorOperation&) = delete;
  SensorOperation& operator=(const SensorOperation&) = delete;
  // False when another operation runs: the caller starts nothing and changes nothing.
  explicit operator bool() const { return granted_; }

 private:
  Shell& shell_;
  bool granted_ = false;
};

}  // namespace tavolux
