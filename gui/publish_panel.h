#pragma once
// The PLANT NETWORK part of the connection panel: starts the session's publisher from the
// settings folder's Publish.cfg and shows its state and counters.
#include "ui/ui.h"

namespace tavolux {

struct AppContext;
class Publisher;

class PublishPanel {
 public:
  PublishPanel(AppContext& ctx, Publisher& publisher);
  void RegisterCallbacks(ui::CallbackRegistry& reg);
  // A damaged Publish.cfg is reported in an ATTENTION! popup naming the file and the line, and
  // publishing stays off; nothing else changes.
  void Start();

 private:
  void ShowState();
  void ShowCounts();

  AppContext& ctx_;
  Publisher& publisher_;
};

}  // namespace tavolux
