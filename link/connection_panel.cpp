/*
 * Connecting is left to the link's own HandleTimeout, so TryToConnect needs ctx_.link to be set
 * beforehand.
 */
#include "link/connection_panel.h"

#include "app/context.h"
#include "link/sensor_link.h"

namespace tavolux {

void ConnectionPanel::RegisterCallbacks(ui::CallbackRegistry&) {}
void ConnectionPanel::LoadServerList() {}
void ConnectionPanel::ReadComSettings() {}
void ConnectionPanel::ApplyInterfaceVisibility() {}
void ConnectionPanel::TryToConnect() { ctx_.link->HandleTimeout(); }

}  // namespace tavolux
