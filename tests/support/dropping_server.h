#pragma once
// A loopback server that accepts every connection and drops it at once: a sensor that is there
// and gone again on every attempt.
#include <QTcpServer>
#include <QTcpSocket>

namespace tavolux::test {

class DroppingServer {
 public:
  DroppingServer() {
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* s = server_.nextPendingConnection()) {
        s->abort();
        delete s;
        ++dropped;
      }
    });
  }
  bool Listen() { return server_.listen(QHostAddress::LocalHost); }
  quint16 Port() const { return server_.serverPort(); }
  int dropped = 0;

 private:
  QTcpServer server_;
};

}  // namespace tavolux::test
