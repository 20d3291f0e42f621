#include "core/session/session.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>

#include "core/model/command_frames.h"

namespace tavolux {

namespace {
constexpr int kTcpIp = 1;
}

Session::Session() {
  link.Image = &image.block;
  link.Observer = this;
  SetLinkWordDefaults(image.block);
}

Session::~Session() = default;

void Session::LinkStatus(const QString& text) {
  if (FrontEnd) FrontEnd->LinkStatus(text);
}

void Session::LinkTimedOut() {
  Running = 0;
  if (link.ConnectionLost()) emit LinkLost();
  if (FrontEnd) FrontEnd->LinkTimedOut();
}

void Session::LinkReopening() {
  Running = 0;
  if (FrontEnd) FrontEnd->LinkReopening();
}

void Session::ServerClosed() {
  emit LinkLost();
  if (FrontEnd) FrontEnd->ServerClosed();
}

void Session::LinkBusy(bool busy) {
  if (FrontEnd) FrontEnd->LinkBusy(busy);
}

OperationResult Session::Failed(OperationResult::Kind kind, int frame, int frames) const {
  OperationResult r;
  r.kind = link.ConnectionLost() && kind == OperationResult::Kind::NoAnswer ? OperationResult::Kind::LinkLost : kind;
  r.frame = frame;
  r.frames = frames;
  r.command = static_cast<uint16_t>(WordAt(link.TxFrame.data(), 1));
  r.word2 = static_cast<uint16_t>(WordAt(link.TxFrame.data(), 2));
  return r;
}

OperationResult Session::OpenInterface() {
  if (link.Interface == kTcpIp) {
    link.ConnectTcpServer();
  } else if (link.Interface == 0) {
    link.OpenSerialPort();
  } else {
    link.OpenResult = -1;
    link.LinkErrorText = QStringLiteral("Unknown interface %1").arg(link.Interface);
    LinkStatus(link.LinkErrorText);
  }
  if (link.OpenResult >= 0) return {};
  Running = 0;
  link.LinkOk = 0;
  OperationResult r;
  r.kind = OperationResult::Kind::OpenFailed;
  r.why = link.LinkErrorText;
  return r;
}

OperationResult Session::ReadIdentification() {
  link.StopTriggeredSending();  // a sensor left sending on its trigger would drown the answer
  link.Pause(static_cast<int>(link.IdentPauseS * 1000.0 + 0.5));

  link.BuildFrame(kCmdIdentify, 0, 0, 0);
  link.FlushSerial();
  link.WriteFrame();
  link.AwaitAnswerWithin(link.Interface == kTcpIp ? link.IdentTimeoutS : link.AnswerTimeoutS);
  if (link.BytesMissing != 0) {
    const OperationResult r = Failed(OperationResult::Kind::NoAnswer, 1, 1);
    link.HandleTimeout();
    return r;
  }
  std::copy(link.RxFrame.begin(), link.RxFrame.begin() + kIdentBytes, ident_.begin());
  ident_[kIdentBytes] = 0;
  LinkStatus(IdentificationText());
  emit Identified(IdentificationText());
  return {};
}

QString Session::IdentificationText() const {
  return QString::fromLatin1(reinterpret_cast<const char*>(ident_.data()));
}

void Session::ParameterAnswerExchange(uint16_t command, uint16_t index) {
  link.BuildFrame(command, index, 0, 0);
  link.ExchangeFrame();
  if (link.BytesMissing != 0) {
    link.HandleTimeout();
    return;
  }
  DecodeAnswerFrame(link.RxFrame, image.block);
  const ParameterBlock& b = image.block;
  if (b[0] != kAnswerMark || b[1] != command || b[2] != index) ++WrongAnswers;
  ApplyParameterAnswer(image);
}

OperationResult Session::ReadImage(uint16_t target) {
  Running = 0;
  link.LinkOk = 1;
  WrongAnswers = 0;
  link.FlushSerial();

  const bool eeprom = target == kTargetEeprom;
  const int frames = (eeprom ? 1 : 0) + 2 + kTeachRowCount;
  int at = 0;
  // Every failure below runs HandleTimeout, which clears LinkOk. A failed half goes on to the
  // next frame, as the sensor has always seen it; a failed row ends the read.
  OperationResult firstFailure;
  if (eeprom) {
    ++at;
    link.BuildFrame(kCmdLoadEeprom, 0, 0, 0);
    link.WriteFrame();
    link.AwaitAck(2);
    if (!link.LinkOk) return Failed(OperationResult::Kind::NoAnswer, at, frames);
  }
  for (uint16_t half : {1, 2}) {
    ++at;
    const uint16_t before = link.LinkOk;
    ParameterAnswerExchange(kCmdReadParams, half);
    if (before && !link.LinkOk) firstFailure = Failed(OperationResult::Kind::NoAnswer, at, frames);
  }
  for (uint16_t r = 0; r < kTeachRowCount; ++r) {
    ++at;
    ParameterAnswerExchange(kCmdReadRow, r);
    if (!link.LinkOk) return firstFailure.ok() ? Failed(OperationResult::Kind::NoAnswer, at, frames) : firstFailure;
  }
  if (!firstFailure.ok()) return firstFailure;
  emit ImageTransferred(QStringLiteral("GET"), target);
  return {};
}

OperationResult Session::WriteImage(uint16_t target) {
  const bool eeprom = target == kTargetEeprom;
  const int frames = 2 + kTeachRowCount + (eeprom ? 1 : 0);
  int at = 0;
  link.FlushSerial();
  for (uint16_t half : {1, 2}) {
    ++at;
    link.BuildFrame(kCmdWriteParams, half, 0, 0);
    link.WriteFrame();
    link.AwaitAck(18);
    if (!link.LinkOk) return Failed(OperationResult::Kind::NoAnswer, at, frames);
  }
  for (uint16_t r = 0; r < kTeachRowCount; ++r) {
    ++at;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    link.BuildFrame(kCmdWriteRow, r, 0, 0);
    link.WriteFrame();
    // The hold word is not compared: the acknowledgement repeats command, row, values and group.
    link.AwaitAck(9);
    if (!link.LinkOk) return Failed(OperationResult::Kind::NoAnswer, at, frames);
  }
  if (eeprom) {
    ++at;
    link.BuildFrame(kCmdStoreEeprom, 0, 0, 0);
    link.WriteFrame();
    link.AwaitAck(2);
    // The sensor is busy writing its EEPROM, acknowledged or not; give it the time.
    link.Pause(kEepromStorePauseMs);
    if (!link.LinkOk) return Failed(OperationResult::Kind::NoAnswer, at, frames);
  }
  emit ImageTransferred(QStringLiteral("SEND"), target);
  return {};
}

}  // namespace tavolux
