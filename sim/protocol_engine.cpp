/*
 * Cuts incoming bytes into frames, has the sensor handle them and expresses the answers as a list
 * of steps. feed() buffers the bytes and calls answer() for each full frame, which takes one frame
 * number and asks the fault plan about its faults with that same number. Nothing is sent or waited
 * for here: the caller has to carry out the steps in the order given.
 */
#include "sim/protocol_engine.h"

namespace tavolux::sim {

bool FrameLog::open(const QString& path, QString* error) {
  file_.setFileName(path);
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
    *error = file_.errorString();
    return false;
  }
  return true;
}

void FrameLog::logReceived(const Frame& frame) {
  if (!file_.isOpen()) return;
  QByteArray line = "rx";
  for (uint16_t w : frame) line += ' ' + QByteArray::number(w, 16).rightJustified(4, '0');
  line += '\n';
  file_.write(line);
  file_.flush();  // tests read the log while the simulator runs
}

ProtocolEngine::ProtocolEngine(SimSensor& sensor, FaultPlan& faults, FrameLog* log)
    : sensor_(sensor), faults_(faults), log_(log) {}

Output ProtocolEngine::feed(QByteArrayView bytes) {
  buffer_.append(bytes.data(), bytes.size());
  Output out;
  int used = 0;
  // Frames are cut by length alone: 80 buffered bytes give two frames of 36, and the last 8 stay
  // for the next call.
  while (buffer_.size() - used >= kFrameBytes) {
    answer(UnpackFrame(buffer_.constData() + used), out);
    used += kFrameBytes;
  }
  buffer_.remove(0, used);
  return out;
}

void ProtocolEngine::answer(const Frame& request, Output& out) {
  // Drawn for each frame, answered or not, so fault numbers follow the order in which frames
  // arrive.
  const uint64_t n = faults_.nextFrame();
  if (log_) log_->logReceived(request);
  // The command takes effect even when its answer is then lost or mangled on the way.
  const SensorAnswer a = sensor_.handle(request);
  auto has = [&](FaultKind k) { return faults_.applies(k, n); };

  QByteArray bytes;
  if (a.kind != SensorAnswer::Kind::None && !has(FaultKind::NoAnswer)) {
    if (has(FaultKind::Garbage)) {
      bytes = faults_.randomBytes(kFrameBytes);
      if (static_cast<uint8_t>(bytes[1]) == kAnswerMark) bytes[1] = 0x55;  // never a valid mark
    } else if (a.kind == SensorAnswer::Kind::Text) {
      bytes = a.text;
    } else {
      Frame f = a.frame;
      if (has(FaultKind::BadAck)) {
        // Spoil the last word the program compares: the one a too-short check would miss.
        if (a.kind == SensorAnswer::Kind::Ack && a.ackWords >= 2)
          f[static_cast<size_t>(a.ackWords - 1)] ^= 0x0001;
        else
          f[0] = kAnswerMark + 1;
      }
      if (has(FaultKind::BadMark)) f[0] = 0x0100 | kAnswerMark;
      bytes = PackFrame(f);
    }
    if (has(FaultKind::Short)) bytes.chop(1);
    // Together with the short fault this keeps the length and replaces the last byte by 0x55.
    if (has(FaultKind::Long)) bytes.append('\x55');
  }

  if (!bytes.isEmpty()) {
    if (has(FaultKind::Split)) {
      // The last piece takes the remainder: 36 bytes go out as 12, 12 and 12, a long answer of 37
      // as 12, 12 and 13.
      const int third = static_cast<int>(bytes.size()) / 3;
      out.push_back({OutputStep::Kind::Write, bytes.left(third), 0});
      out.push_back({OutputStep::Kind::Pause, {}, kSplitPauseMs});
      out.push_back({OutputStep::Kind::Write, bytes.mid(third, third), 0});
      out.push_back({OutputStep::Kind::Pause, {}, kSplitPauseMs});
      out.push_back({OutputStep::Kind::Write, bytes.mid(2 * third), 0});
    } else {
      out.push_back({OutputStep::Kind::Write, bytes, 0});
    }
  }
  // Queued behind the writes, so the acknowledgement still leaves at the old speed. It is queued
  // even when the answer is lost, since the sensor has already switched.
  if (a.newBaudIndex >= 0) out.push_back({OutputStep::Kind::SetBaud, {}, a.newBaudIndex});
  if (has(FaultKind::Disconnect)) out.push_back({OutputStep::Kind::Disconnect, {}, 0});
}

Output ProtocolEngine::triggeredFrame() {
  QByteArray bytes;
  for (const Frame& f : sensor_.triggeredFrames()) {
    const uint64_t n = faults_.nextTriggeredFrame();
    QByteArray frame = PackFrame(f);
    // Removed before the stray byte is added: with both faults the frame keeps its length, but
    // what followed the lost byte sits one place early.
    if (faults_.applies(FaultKind::LostByte, n)) frame.remove(kLostByteAt, 1);
    if (faults_.applies(FaultKind::StrayByte, n)) frame += kStrayByte;
    bytes += frame;
  }
  return {{OutputStep::Kind::Write, bytes, 0}};
}

Output ProtocolEngine::unsolicited() {
  return {{OutputStep::Kind::Write, faults_.randomBytes(kUnsolicitedBytes), 0}};
}

}  // namespace tavolux::sim
