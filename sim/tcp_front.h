#pragma once
// The sensor's network side: a TCP server that serves one client at a time. A new client takes
// over from the previous one, whose connection is closed, as a serial-to-network sensor does.
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include "sim/link_session.h"

namespace tavolux::sim {

class TcpFront : public QObject {
  Q_OBJECT
 public:
  TcpFront(SimSensor& sensor, FaultPlan& faults, FrameLog* log, int triggerPeriodMs,
           QObject* parent = nullptr);

  bool listen(const QHostAddress& address, quint16 port, QString* error);
  quint16 port() const { return server_.serverPort(); }

 private:
  void acceptClients();

  SimSensor& sensor_;
  FaultPlan& faults_;
  FrameLog* log_;
  int triggerPeriodMs_;
  QTcpServer server_;
  QPointer<QTcpSocket> client_;
};

// Splits "HOST:PORT" ("[::1]:PORT" for IPv6; "*" or "any" for every interface).
bool ParseHostPort(const QString& text, QHostAddress* address, quint16* port, QString* error);

}  // namespace tavolux::sim
