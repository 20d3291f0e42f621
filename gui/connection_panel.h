#pragma once
// The connection panel INTERFACEP and its two settings files.
#include <array>
#include <cstdint>
#include <optional>

#include "ui/ui.h"

namespace tavolux {

struct AppContext;

constexpr int kIdentBytes = 36;

class ConnectionPanel {
 public:
  explicit ConnectionPanel(AppContext& ctx) : ctx_(ctx) {}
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
  // IdentText as shown: up to its first zero byte.
  QString IdentificationText() const;
  void ChangeBaudRate();
  // Shows in DispComDevice which device the selected COM number stands for.
  void ShowComDevice();

  // The sensor's 36-byte answer to the identification, always followed by a zero byte.
  std::array<uint8_t, kIdentBytes + 1> IdentText{};

 private:
  void ReadSettingControls();
  uint16_t InterfaceSetting() const;
  void ReadSensorParameters();
  void SetStatus(const QString& text);
  void DimAccept(bool alsoChangeBaudrate);

  AppContext& ctx_;
  // An interface number from ComSettings.cfg that the ring has no entry for. It stands (and no
  // port is opened) until the operator picks an entry, rather than a default nobody chose.
  std::optional<uint16_t> unknownInterface_;
};

}  // namespace tavolux
