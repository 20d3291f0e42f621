#pragma once
// The one link to the sensor: RS-232 or TCP/IP, one frame out and one answer back.
#include <QString>
#include <cstdint>

#include "link/frame_codec.h"

namespace tavolux {

struct AppContext;

class SensorLink {
 public:
  explicit SensorLink(AppContext& ctx);
  ~SensorLink();

  uint16_t Interface = 1;  // 0 RS-232, 1 TCP/IP
  uint16_t ComPort = 1;
  uint16_t BaudIndex = 4;
  QString ServerName;
  QString PortText;
  int32_t PortNumber = 0;
  uint16_t TcpConnected = 0;
  int16_t OpenResult = 0;
  TxBuffer TxFrame{};
  RxBuffer RxFrame{};
  int32_t BytesExpected = kFrameBytes;
  int32_t BytesMissing = 0;
  int32_t LastReadCount = 0;
  QString LinkErrorText;

  void HandleTimeout();
  void DisconnectTcpServer();

 private:
  AppContext& ctx_;
};

}  // namespace tavolux
