#include "core/link/link_errors.h"

namespace tavolux {

QString SerialOpenErrorText(int code) {
  switch (code) {
    case -1: return QStringLiteral("Unknown system error");
    case -2: return QStringLiteral("Invalid port number");
    case -3: return QStringLiteral("Port is not open");
    case -4: return QStringLiteral("Unknown I/0 error");
    case -6: return QStringLiteral("No serial port found");
    case -7: return QStringLiteral("Cannot open port");
    case -99: return QStringLiteral("Timeout");
    default: return QStringLiteral("RS-232 error!");
  }
}

QString TcpConnectErrorText(int code) {
  // Three of these end in a blank; operators have seen them that way for years.
  switch (code) {
    case -1: return QStringLiteral("UnableToRegisterService");
    case -2: return QStringLiteral("UnableToEstablishConnection");
    case -3: return QStringLiteral("ExistingServer");
    case -4: return QStringLiteral("FailedToConnect");
    case -5: return QStringLiteral("ServerNotRegistered");
    case -6: return QStringLiteral("TooManyConversations");
    case -7: return QStringLiteral("ReadFailed");
    case -8: return QStringLiteral("WriteFailed");
    case -9: return QStringLiteral("InvalidParameter");
    case -10: return QStringLiteral("OutOfMemory");
    case -11: return QStringLiteral("TimeOutError ");
    case -12: return QStringLiteral("NoConnectionEstablished ");
    case -13: return QStringLiteral("GeneralIOErr");
    case -14: return QStringLiteral("ConnectionClosed");
    case -15: return QStringLiteral("UnableToLoadWinsockDLL");
    case -16: return QStringLiteral("IncorrectWinsockDLLVersion");
    case -17: return QStringLiteral("NetworkSubsystemNotReady ");
    case -18: return QStringLiteral("ConnectionsStillOpen");
    case -19: return QStringLiteral("DisconnectPending");
    case -20: return QStringLiteral("InfoNotAvailable");
    default: return QStringLiteral("Connection to server failed");
  }
}

// Serial open:
//   device missing                         -> -6 "No serial port found"
//   no rights, in use (lock), already open,
//   not a terminal / settings refused      -> -7 "Cannot open port"
//   I/O failure while opening              -> -4 "Unknown I/0 error"
//   time-out                               -> -99 "Timeout"
//   operation on a port that is not open   -> -3 "Port is not open"
//   anything else                          -> -1 "Unknown system error"
// A COM number that names no device is -2 "Invalid port number" (decided before Qt is asked).
int SerialOpenCodeOf(QSerialPort::SerialPortError error) {
  switch (error) {
    case QSerialPort::NoError: return 0;
    case QSerialPort::DeviceNotFoundError: return kSerialNoPortFound;
    case QSerialPort::PermissionError:
    case QSerialPort::OpenError:
    case QSerialPort::UnsupportedOperationError: return kSerialCannotOpen;
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::WriteError: return kSerialIoError;
    case QSerialPort::TimeoutError: return kSerialTimeout;
    case QSerialPort::NotOpenError: return kSerialPortNotOpen;
    default: return kSerialUnknownSystemError;
  }
}

// Server connect:
//   nobody listens at the port (refused)   -> -2 "UnableToEstablishConnection"
//   host name unknown                      -> -5 "ServerNotRegistered"
//   no answer within the connect time-out  -> -11 "TimeOutError "
//   network down or unreachable            -> -17 "NetworkSubsystemNotReady "
//   out of sockets                         -> -6 "TooManyConversations"
//   address kind not supported             -> -9 "InvalidParameter" (also a port outside
//                                             1..65535 or an empty name, decided before Qt)
//   server closed while connecting         -> -14 "ConnectionClosed"
//   proxy failures                         -> -4 "FailedToConnect"
//   socket access denied, other I/O        -> -13 "GeneralIOErr"
//   anything else                          -> "Connection to server failed"
int TcpConnectCodeOf(QAbstractSocket::SocketError error) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return kTcpUnableToEstablishConnection;
    case QAbstractSocket::HostNotFoundError: return kTcpServerNotRegistered;
    case QAbstractSocket::SocketTimeoutError: return kTcpTimeOut;
    case QAbstractSocket::NetworkError: return kTcpNetworkNotReady;
    case QAbstractSocket::SocketResourceError: return kTcpTooManyConversations;
    case QAbstractSocket::UnsupportedSocketOperationError:
    case QAbstractSocket::AddressInUseError:
    case QAbstractSocket::SocketAddressNotAvailableError: return kTcpInvalidParameter;
    case QAbstractSocket::RemoteHostClosedError: return kTcpConnectionClosed;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError: return kTcpFailedToConnect;
    case QAbstractSocket::SocketAccessError:
    case QAbstractSocket::OperationError:
    case QAbstractSocket::TemporaryError: return kTcpGeneralIoError;
    default: return kTcpConnectionFailed;
  }
}

}  // namespace tavolux
