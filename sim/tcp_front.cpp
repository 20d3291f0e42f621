/*
 * Accepts TCP connections, ties the current one to the simulated sensor, and turns a HOST:PORT
 * text into an address to listen on. Each accepted socket gets its own LinkSession, which is fed
 * the bytes that arrive and answers through a sink of callbacks. The sessions share one sensor and
 * one fault plan by reference, so both must outlive this object and are not made anew for the next
 * client.
 */
#include "sim/tcp_front.h"

#include <cstdio>

namespace tavolux::sim {

bool ParseHostPort(const QString& text, QHostAddress* address, quint16* port, QString* error) {
  const int colon = text.lastIndexOf(QLatin1Char(':'));
  if (colon < 0) {
    *error = QStringLiteral("\"%1\": expected HOST:PORT").arg(text);
    return false;
  }
  QString host = text.left(colon);
  // The split is at the last colon, so "[::1]:4000" gives the host "[::1]", which becomes "::1"
  // here.
  if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) host = host.mid(1, host.size() - 2);
  bool ok = false;
  const uint p = text.mid(colon + 1).toUInt(&ok);
  // p is still a full uint, so 70000 is refused here instead of being cut to 4464 by the cast.
  if (!ok || p > 65535) {
    *error = QStringLiteral("\"%1\": port must be 0 to 65535").arg(text);
    return false;
  }
  *port = static_cast<quint16>(p);
  if (host.isEmpty() || host == QLatin1String("*") || host.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0)
    *address = QHostAddress::Any;
  else if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
    *address = QHostAddress::LocalHost;
  else if (!address->setAddress(host)) {
    *error = QStringLiteral("\"%1\": not an IP address").arg(host);
    return false;
  }
  return true;
}

TcpFront::TcpFront(SimSensor& sensor, FaultPlan& faults, FrameLog* log, int triggerPeriodMs,
                   QObject* parent)
    : QObject(parent), sensor_(sensor), faults_(faults), log_(log), triggerPeriodMs_(triggerPeriodMs) {
  connect(&server_, &QTcpServer::newConnection, this, &TcpFront::acceptClients);
}

bool TcpFront::listen(const QHostAddress& address, quint16 port, QString* error) {
  if (!server_.listen(address, port)) {
    *error = server_.errorString();
    return false;
  }
  return true;
}

void TcpFront::acceptClients() {
  // One signal may stand for several waiting connections; each replaces the one before, so the
  // last one stays.
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    if (client_) {
      std::fprintf(stderr, "tavolux-sim: new client, closing the previous one\n");
      client_->abort();
      client_->deleteLater();
    }
    client_ = socket;
    // Answers go out at once; Nagle's delay would cost each exchange tens of milliseconds.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);

    LinkSession::Sink sink;
    sink.write = [socket](const QByteArray& b) { socket->write(b); };
    sink.disconnect = [socket] { socket->disconnectFromHost(); };
    sink.setBaud = [](int index) {
      std::fprintf(stderr, "tavolux-sim: baud-rate index %d (no effect on TCP)\n", index);
    };
    // The socket is the session's parent, so the session and the callbacks holding the raw socket
    // pointer are deleted with it.
    auto* session = new LinkSession(sensor_, faults_, log_, std::move(sink), triggerPeriodMs_, socket);
    connect(socket, &QTcpSocket::readyRead, session, [socket, session] {
      session->receive(socket->readAll());
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  }
}

}  // namespace tavolux::sim
