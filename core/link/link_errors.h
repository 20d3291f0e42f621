#pragma once
// The error codes of a failed port open or server connect, their texts, and how the errors of
// Qt's serial port and socket map onto them.
#include <QAbstractSocket>
#include <QSerialPort>
#include <QString>

namespace tavolux {

// Codes of a failed serial open (0 = opened).
enum SerialOpenCode : int {
  kSerialUnknownSystemError = -1,
  kSerialInvalidPortNumber = -2,
  kSerialPortNotOpen = -3,
  kSerialIoError = -4,
  kSerialNoPortFound = -6,
  kSerialCannotOpen = -7,
  kSerialTimeout = -99,
};

// Codes of a failed server connect (0 = connected).
enum TcpConnectCode : int {
  kTcpUnableToEstablishConnection = -2,
  kTcpFailedToConnect = -4,
  kTcpServerNotRegistered = -5,
  kTcpTooManyConversations = -6,
  kTcpInvalidParameter = -9,
  kTcpTimeOut = -11,
  kTcpGeneralIoError = -13,
  kTcpConnectionClosed = -14,
  kTcpNetworkNotReady = -17,
  kTcpConnectionFailed = -100,  // no text of its own
};

QString SerialOpenErrorText(int code);
QString TcpConnectErrorText(int code);

int SerialOpenCodeOf(QSerialPort::SerialPortError error);
int TcpConnectCodeOf(QAbstractSocket::SocketError error);

}  // namespace tavolux
