#pragma once
// One open link to the program (a TCP client or the pseudo-terminal): feeds the received bytes to
// a protocol engine and carries out its steps in order, pauses included, so a split answer is
// never overtaken by the next one. Also sends the triggered and unsolicited frames.
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>

#include "sim/protocol_engine.h"

namespace tavolux::sim {

class LinkSession : public QObject {
  Q_OBJECT
 public:
  struct Sink {
    std::function<void(const QByteArray&)> write;
    std::function<void()> disconnect;
    std::function<void(int baudIndex)> setBaud;
  };

  LinkSession(SimSensor& sensor, FaultPlan& faults, FrameLog* log, Sink sink,
              int triggerPeriodMs, QObject* parent = nullptr);

  void receive(QByteArrayView bytes);
  // After a disconnect step the session neither answers nor sends anything more.
  bool closed() const { return closed_; }
  ProtocolEngine& engine() { return engine_; }

 private:
  void push(Output steps);
  void drain();
  void followTriggeredSending();

  SimSensor& sensor_;
  ProtocolEngine engine_;
  Sink sink_;
  std::deque<OutputStep> pending_;
  QTimer pause_;
  QTimer trigger_;
  QTimer unsolicited_;
  bool closed_ = false;
};

}  // namespace tavolux::sim
