/*
 * Plays the engine's output steps onto a link through one queue. Answers, trigger ticks and
 * unsolicited ticks all go through push(), and drain() carries the steps out until the queue is
 * empty or a pause step stops it; the pause timer then calls it again. The trigger timer follows
 * the sensor's sending flag, which is looked at after each receive and at each tick. A disconnect
 * step drops whatever is queued and ends the session for good.
 */
#include "sim/link_session.h"

namespace tavolux::sim {

LinkSession::LinkSession(SimSensor& sensor, FaultPlan& faults, FrameLog* log, Sink sink,
                         int triggerPeriodMs, QObject* parent)
    : QObject(parent), sensor_(sensor), engine_(sensor, faults, log), sink_(std::move(sink)) {
  pause_.setSingleShot(true);
  connect(&pause_, &QTimer::timeout, this, &LinkSession::drain);

  trigger_.setInterval(std::max(1, triggerPeriodMs));
  connect(&trigger_, &QTimer::timeout, this, [this] {
    // The sensor is shared, so another link may have switched sending off since the last tick.
    if (!sensor_.triggeredSending()) {
      trigger_.stop();
      return;
    }
    push(engine_.triggeredFrame());
  });
  // A sensor left sending by an earlier connection goes on sending to a new one.
  followTriggeredSending();

  if (faults.unsolicitedPeriodMs() > 0) {
    unsolicited_.setInterval(faults.unsolicitedPeriodMs());
    connect(&unsolicited_, &QTimer::timeout, this, [this] { push(engine_.unsolicited()); });
    unsolicited_.start();
  }
}

void LinkSession::receive(QByteArrayView bytes) {
  if (closed_) return;
  push(engine_.feed(bytes));
  followTriggeredSending();
}

void LinkSession::followTriggeredSending() {
  if (sensor_.triggeredSending() && !trigger_.isActive()) trigger_.start();
  if (!sensor_.triggeredSending()) trigger_.stop();
}

void LinkSession::push(Output steps) {
  if (closed_) return;
  for (auto& s : steps) pending_.push_back(std::move(s));
  // While a pause runs, new steps just queue up behind it.
  if (!pause_.isActive()) drain();
}

void LinkSession::drain() {
  while (!pending_.empty() && !closed_) {
    OutputStep step = std::move(pending_.front());
    pending_.pop_front();
    switch (step.kind) {
      case OutputStep::Kind::Write:
        if (sink_.write) sink_.write(step.bytes);
        break;
      case OutputStep::Kind::Pause:
        pause_.start(step.value);
        return;
      case OutputStep::Kind::SetBaud:
        if (sink_.setBaud) sink_.setBaud(step.value);
        break;
      case OutputStep::Kind::Disconnect:
        // Set before the callback, so that a call back into push() or receive() does nothing.
        closed_ = true;
        pending_.clear();
        trigger_.stop();
        unsolicited_.stop();
        if (sink_.disconnect) sink_.disconnect();
        return;
    }
  }
}

}  // namespace tavolux::sim
