#include "core/session/session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <cmath>

#include "core/files/record_file.h"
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

void Session::TellLinkLost() {
  if (lossTold_) return;
  lossTold_ = true;
  emit LinkLost();
}

void Session::LinkTimedOut() {
  Running = 0;
  if (link.ConnectionLost()) TellLinkLost();
  if (FrontEnd) FrontEnd->LinkTimedOut();
}

void Session::LinkReopening() {
  Running = 0;
  if (FrontEnd) FrontEnd->LinkReopening();
}

void Session::ServerClosed() {
  TellLinkLost();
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
  if (link.OpenResult >= 0) {
    lossTold_ = false;
    return {};
  }
  Running = 0;
  link.LinkOk = 0;
  OperationResult r;
  r.kind = OperationResult::Kind::OpenFailed;
  r.why = link.LinkErrorText;
  return r;
}

OperationResult Session::ReadIdentification() {
  link.StopTriggeredSending();  // a sensor left sending on its trigger would drown the answer
  link.Pause(static_cast<int>(std::lround(link.IdentPauseS * 1000.0)));

  link.BuildFrame(kCmdIdentify, 0, 0, 0);
  link.FlushSerial();
  link.WriteFrame();
  link.AwaitAnswerWithin(link.Interface == kTcpIp ? link.IdentTimeoutS : link.AnswerTimeoutS);
  if (link.BytesMissing != 0) {
    OperationResult r = Failed(OperationResult::Kind::NoAnswer, 1, 1);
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
  if (b[0] != kAnswerMark || b[1] != command || b[2] != index) {
    ++WrongAnswers;
  } else if (command == kCmdReadParams && (index == 1 || index == 2)) {
    const size_t first = index == 1 ? 0 : 15;
    for (size_t k = 0; k < 15; ++k) received_[first + k] = b[static_cast<int>(3 + k)];
  } else if (command == kCmdReadRow && index < kTeachRowCount) {
    const size_t first = kTeachBase + size_t{kTeachRowWords} * index;
    for (size_t k = 0; k < kTeachRowWords; ++k) received_[first + k] = b[static_cast<int>(3 + k)];
  }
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
  // From the working copy, whatever the block's first words hold now (after a GET: the last
  // answer).
  PackParameterBlock(image);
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

OperationResult Session::ChangeBaudRate(uint16_t baudIndex, const std::function<void()>& acknowledged) {
  link.BaudIndex = baudIndex;
  // Sent at the old rate; the sensor switches after its acknowledgement.
  link.FlushSerial();
  link.BuildFrame(kCmdChangeBaud, 0, link.BaudIndex, 0);
  link.WriteFrame();
  link.AwaitAck(3);
  if (link.LinkOk != 1) return Failed(OperationResult::Kind::NoAnswer, 1, 1);  // HandleTimeout has run
  if (acknowledged) acknowledged();
  link.OpenSerialPort();
  if (link.OpenResult >= 0) {
    lossTold_ = false;
    return {};
  }
  OperationResult r;
  r.kind = OperationResult::Kind::OpenFailed;
  r.why = link.LinkErrorText;
  return r;
}

// ---------------------------------------------------------------------------------------------
// Live frames

void Session::RunFrameLoop(const std::function<void()>& frameStep) {
  link.FlushSerial();
  Running = 1;
  if (StopsAtRequest && *StopsAtRequest != stops_) Running = 0;  // STOP came first
  QElapsedTimer sinceAnswer;
  while (Running == 1) {
    link.BuildFrame(kCmdLiveData, 0, 0, 0);
    if (onRequest) onRequest();
    link.ExchangeFrame();
    sinceAnswer.start();
    if (onAnswer) onAnswer();
    if (link.BytesMissing != 0)
      link.HandleTimeout();
    else if (frameStep)
      frameStep();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The pause is counted from the answer, so showing the frame (and painting it) happens
    // inside it: the sensor still rests at least 10 ms between an answer and the next request,
    // and the display work never makes the pass longer.
    link.PauseNs(kPassPauseMs * 1000000LL - sinceAnswer.nsecsElapsed());
  }
}

void Session::TakeLiveFrame() {
  DecodeLiveFrame(link.RxFrame, image.block);
  CopyLiveValues();
}

void Session::CopyLiveValues() {
  const ParameterBlock& b = image.block;
  auto word = [&b](int i) { return b[kLiveWords + i]; };
  MeasurementFrame& f = frame;
  f.Red = word(2);
  f.Green = word(3);
  f.Blue = word(4);
  f.X = word(5);
  f.Y = word(6);
  f.Int = word(7);
  f.ColourNo = word(8);
  f.RawRed = word(9);
  f.RawGreen = word(10);
  f.RawBlue = word(11);
  f.Temperature = word(12);
  f.Group = word(13);
  f.TriggerState = word(14);
  f.DeltaC = static_cast<int16_t>(word(15));  // signed on the wire: 0xFFFF is -1, no hit
  emit FrameTaken();
}

// ---------------------------------------------------------------------------------------------
// Recording

bool Session::StartRecordFile(QString* error) {
  if (tavolux::StartRecordFile(RecordFile, error)) {
    fileLines_ = 1;
    countedPath_ = RecordFile;
    return true;
  }
  fileLines_ = -1;
  return false;
}

bool Session::AppendRecordLine() {
  ++linesTried_;
  QString error;
  const QDateTime now = QDateTime::currentDateTime();
  const QString path = RecordFile;
  if (!AppendRecordLineToFile(path, RecordLineOf(frame, now), &error, RecordTrust, HeaderOnNewRecordFile)) {
    ++LinesLost;
    LostReason = error;
    return false;
  }
  qint64 line = -1;
  if (CountRecordLines) {
    // The file may hold lines of earlier runs: counted once, then followed.
    if (fileLines_ < 0 || countedPath_ != path) {
      fileLines_ = CountFileLines(path);
      countedPath_ = path;
    } else {
      ++fileLines_;
    }
    line = fileLines_;
  } else {
    fileLines_ = -1;
  }
  emit RecordLineWritten(line, path, now.toMSecsSinceEpoch());
  return true;
}

void Session::BeginRecording(int linesAsked) {
  LinesLost = 0;
  linesTried_ = 0;
  LostReason.clear();
  outcome_ = RecordingOutcome();
  outcome_.linesAsked = linesAsked;
}

const RecordingOutcome& Session::Outcome() {
  outcome_.linesTried = linesTried_;
  outcome_.linesLost = LinesLost;
  outcome_.lostReason = LostReason;
  outcome_.file = RecordFile;
  return outcome_;
}

void Session::RunIntervalRecording(int intervalS, const std::function<void()>& beforeLine,
                                   const std::function<void()>& afterLine) {
  Running = 1;
  QElapsedTimer clock;
  clock.start();
  while (Running == 1) {
    const qint64 t0 = clock.nsecsElapsed();
    link.BuildFrame(kCmdLiveData, 0, 0, 0);
    if (onRequest) onRequest();
    link.ExchangeFrame();
    if (link.BytesMissing != 0) {
      // Ends the recording; no line, since nothing was measured.
      link.HandleTimeout();
      outcome_.end = link.InterfaceOpen() ? RecordingEnd::Timeout : RecordingEnd::ConnectionLost;
      continue;
    }
    if (IsMeasurement(link.RxFrame.data())) {
      TakeLiveFrame();
      if (beforeLine) beforeLine();
      AppendRecordLine();
      if (afterLine) afterLine();
    } else {
      // A garbage answer measured nothing: counted and reported, no line, not one of the set number.
      ++outcome_.answersUnmarked;
      if (onUnmarkedAnswer) onUnmarkedAnswer();
    }

    // The interval runs from request to request; STOP ends the wait at once.
    const double remainingS = intervalS - static_cast<double>(clock.nsecsElapsed() - t0) / 1e9;
    if (remainingS > 0 && Running == 1)
      link.WaitUntil(remainingS, [this] { return Running != 1; });
    else
      QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
}

void Session::RunTriggeredRecording(const std::function<void()>& beforeLine,
                                    const std::function<void()>& afterLine) {
  // Frames come on the sensor's own account from now on: keep every byte of them.
  link.BeginTriggeredReception();
  link.BuildFrame(kCmdTriggeredSending, 0, 1, 0);
  link.WriteFrame();
  Running = 1;
  while (Running == 1) {
    // No time-out: a sensor that is not triggered sends nothing, and that is no failure.
    if (!link.AwaitTriggeredFrame([this] { return Running != 1; })) {
      // No trigger is no failure, but a link that is gone sends no frame ever again.
      if (Running == 1 && !link.InterfaceOpen()) {
        outcome_.end = RecordingEnd::ConnectionLost;
        Running = 0;
      }
      continue;
    }
    DecodeLiveFrame(link.RxFrame, image.block);
    if (image.block[kLiveWords] != kAnswerMark) continue;  // not a measurement
    CopyLiveValues();
    if (beforeLine) beforeLine();
    AppendRecordLine();
    if (afterLine) afterLine();
    // Frames may queue up faster than they are shown: STOP still gets its turn.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  link.StopTriggeredSending();
  link.EndTriggeredReception();
  outcome_.framesDropped = link.Triggered.FramesDropped;
  outcome_.framesDamaged = link.Triggered.FramesDamaged;
  outcome_.framesSkipped = link.Triggered.FramesSkipped;
  outcome_.bytesSkipped = link.Triggered.BytesSkipped;
  outcome_.realignments = link.Triggered.Realignments;
}

}  // namespace tavolux
