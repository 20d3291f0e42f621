/*
 * On a timeout, acquisition stops and the link-ok word is cleared before both panels show TIMEOUT
 * and the settings panel opens; disconnecting only resets the connected flag.
 */
#include "link/sensor_link.h"

#include "app/context.h"
#include "app/shell.h"
#include "app/ui/ui.h"

namespace tavolux {

SensorLink::SensorLink(AppContext& ctx) : ctx_(ctx) {}
SensorLink::~SensorLink() = default;

void SensorLink::HandleTimeout() {
  ctx_.AcquisitionRunning = 0;
  ctx_.wc.block[kLinkOk] = 0;
  ctx_.ui.SetCtrlVal(ctx_.p.DATAP, "DispStatus", "TIMEOUT");
  ctx_.ui.SetCtrlVal(ctx_.p.INTERFACEP, "DispLinkStatus", "TIMEOUT");
  ctx_.shell->ShowSettingsPanel(1);
}

void SensorLink::DisconnectTcpServer() { TcpConnected = 0; }

}  // namespace tavolux
