#pragma once
// The connection panel INTERFACEP and its two settings files.
#include <array>
#include <cstdint>
#include <optional>

#include "core/link/link_observer.h"
#include "ui/ui.h"

namespace tavolux {

struct AppContext;
class Shell;
class ParameterTransfer;

// Also the window's view of the link: status in both status displays, the connection panel in
// front after a time-out, the closed server's message, the wait cursor during a connect.
class ConnectionPanel : public LinkObserver {
 public:
  ConnectionPanel(AppContext& ctx, Shell& shell, ParameterTransfer& transfer)
      : ctx_(ctx), shell_(shell), transfer_(transfer) {}
  void RegisterCallbacks(ui::CallbackRegistry& reg);

  void LoadServerList();
  void ReadComSettings();
  void SaveComSettings();
  void ApplyInterfaceVisibility();
  void RememberServer();
  void TryToConnect();
  void IdentifySensor();
  // The two halves of TryToConnect and IdentifySensor without the parameter read, for the
  // command line: open the chosen interface (false: the failure text is in LinkErrorText and the
  // status displays), then stop triggered sending and read the identification (false: timed out).
  bool OpenInterface();
  bool ReadIdentification();
  // The identification as shown: up to its first zero byte.
  QString IdentificationText() const;
  void ChangeBaudRate();
  // Shows in DispComDevice which device the selected COM number stands for.
  void ShowComDevice();

  void LinkStatus(const QString& text) override { SetStatus(text); }
  void LinkTimedOut() override;
  void ServerClosed() override;
  void LinkBusy(bool busy) override;

 private:
  void ReadSettingControls();
  uint16_t InterfaceSetting() const;
  void ReadSensorParameters();
  void SetStatus(const QString& text);
  void DimAccept(bool alsoChangeBaudrate);

  AppContext& ctx_;
  Shell& shell_;
  ParameterTransfer& transfer_;
  // An interface number from ComSettings.cfg that the ring has no entry for. It stands (and no
  // port is opened) until the operator picks an entry, rather than a default nobody chose.
  std::optional<uint16_t> unknownInterface_;
};

}  // namespace tavolux
