// The sensor's course: connect, identify, read the image, the live loop or the triggered
// recording, "down" with the reason, and the growing pause before the next try.
#include "serve/sensor_worker.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/model/parameter_block.h"
#include "core/protocol/frame_codec.h"
#include "core/session/session.h"

namespace tavolux {

namespace {

// Answers in a row without the answer mark before the link counts as broken.
constexpr int kGarbledLimit = 3;
// How often a triggered recording looks for garbage (it has no answers to count).
constexpr int kGarbleWatchMs = 250;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void SensorWorker::ConfigureLink() {
  SensorLink& l = session_->link;
  l.Interface = sensor_.interface;
  l.ServerName = sensor_.host;
  l.PortNumber = sensor_.port;
  l.PortText = QString::number(sensor_.port);
  l.ComPort = sensor_.comPort;
  l.BaudIndex = sensor_.baudIndex;
  l.SerialPortsFile = head_.serialPorts;
  l.AnswerTimeoutS = head_.answerTimeoutS;
  // The identification takes longer over TCP/IP (5 s against 3 s by default).
  l.IdentTimeoutS = head_.answerTimeoutS * 5.0 / 3.0;
  l.ConnectTimeoutMs = static_cast<int>(std::lround(head_.connectTimeoutS * 1000.0));
  l.Abandon = [this] { return abandon_; };
  l.onTimeout = [this] { failedMissing_ = session_->link.BytesMissing; };
}

QString SensorWorker::LinkLostText() const {
  if (session_->link.Interface == 0)
    return QStringLiteral("the serial device %1 is gone").arg(session_->link.SerialDevice());
  return QStringLiteral("the server closed the connection");
}

QString SensorWorker::Where() const {
  if (sensor_.interface == 1) return QStringLiteral("%1:%2").arg(sensor_.host).arg(sensor_.port);
  return QStringLiteral("COM %1 (%2)").arg(sensor_.comPort).arg(session_->link.SerialDevice());
}

QString SensorWorker::FailureText(const QString& what) const {
  if (session_->link.ConnectionLost() || serverClosed_) return QStringLiteral("%1: %2").arg(what, LinkLostText());
  QString how;
  if (failedMissing_ == kFrameBytes)
    how = QStringLiteral("no answer");
  else if (failedMissing_ == 0)
    how = QStringLiteral("wrong answer");
  else if (failedMissing_ > 0)
    how = QStringLiteral("%1 of %2 answer bytes").arg(kFrameBytes - failedMissing_).arg(kFrameBytes);
  else
    how = QStringLiteral("%1 bytes more than an answer").arg(-failedMissing_);
  return QStringLiteral("%1: %2 (TIMEOUT)").arg(what, how);
}

bool SensorWorker::ConnectSensor(QString* why) {
  SensorLink& l = session_->link;
  l.DisconnectTcpServer();
  l.CloseSerialPort();
  serverClosed_ = false;
  failedMissing_ = 0;
  const OperationResult opened = session_->OpenInterface();
  if (!opened.ok()) {
    // The link's own text, as the window shows it (three of them end in a blank).
    *why = QStringLiteral("cannot connect to %1: %2").arg(Where(), opened.why.trimmed());
    return false;
  }
  if (stopping_) return false;
  const OperationResult ident = session_->ReadIdentification();
  if (!ident.ok()) {
    *why = FailureText(QStringLiteral("no identification"));
    return false;
  }
  ident_ = session_->IdentificationText().trimmed();
  if (stopping_) return false;
  // The image tells what the frames mean (CALCMODE); it is published retained.
  const OperationResult image = session_->ReadImage(kTargetRam);
  if (!image.ok()) {
    *why = FailureText(QStringLiteral("the parameters could not be read"));
    return false;
  }
  if (session_->WrongAnswers > 0) {
    *why = QStringLiteral("garbled answers: %1 of %2 parameter answers were not the ones asked for")
               .arg(session_->WrongAnswers)
               .arg(2 + kTeachRowCount);
    return false;
  }
  imageRead_ = true;
  if (havePosition_) {
    pending_.calcmode = PositionCalcmode(pending_.file, pending_.line);
    SavePosition();
  }
  return true;
}

void SensorWorker::FrameStep() {
  // An answer without its mark is no measurement: a sensor that keeps sending such is broken.
  if (WordAt(session_->link.RxFrame.data(), 0) != kAnswerMark) {
    if (++garbled_ >= kGarbledLimit) {
      endReason_ = QStringLiteral("garbled answers: %1 in a row without the answer mark").arg(garbled_);
      session_->Running = 0;
    }
    return;
  }
  garbled_ = 0;
  session_->TakeLiveFrame();
  if (sensor_.record.isEmpty() || sensor_.trigger) return;
  const int64_t now = NowNs();
  if (now < nextLineNs_) return;
  const auto step = static_cast<int64_t>(sensor_.intervalS * 1e9);
  // The pace holds from line to line; after a stall it starts again from now, with no lines
  // made up for the frames that did not come.
  nextLineNs_ = nextLineNs_ + step > now ? nextLineNs_ + step : now + step;
  WriteRecordLine();
}

QString SensorWorker::RunLoop() {
  if (stopping_) return {};
  endReason_.clear();
  garbled_ = 0;
  failedMissing_ = 0;
  session_->onRequest = [this] {
    if (stopping_) session_->Running = 0;
  };
  if (sensor_.trigger) {
    session_->RecordFile = CurrentRecordFile();
    session_->BeginRecording(0);
    linesLostSeen_ = 0;
    // A triggered sensor answers nothing, so what it sends is the only sign of garbage: frames
    // damaged or out of step, or noise a few frames long, with no good frame between them.
    const auto badSoFar = [this] {
      const TriggeredFrames& t = session_->link.Triggered;
      return t.FramesDamaged + t.FramesSkipped + t.BytesSkipped / kFrameBytes;
    };
    uint64_t badAtLastLine = 0;
    QTimer watch;
    watch.setInterval(kGarbleWatchMs);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      const uint64_t bad = badSoFar() - badAtLastLine;
      if (bad >= kGarbledLimit && session_->Running == 1) {
        endReason_ = QStringLiteral("garbled frames: %1 in a row damaged or out of step").arg(bad);
        session_->Running = 0;
      }
    });
    watch.start();
    session_->RunTriggeredRecording(
        [this] {
          const QString file = CurrentRecordFile();
          session_->RecordFile = meetWarning_.isEmpty() ? file : QString();
        },
        [&] {
          badAtLastLine = badSoFar();
          AfterLine();
        });
  } else {
    nextLineNs_ = 0;  // the first frame makes a line at once
    linesLostSeen_ = session_->LinesLost;
    session_->RunFrameLoop([this] { FrameStep(); });
  }
  session_->onRequest = nullptr;
  if (stopping_) return {};
  if (!endReason_.isEmpty()) return endReason_;
  if (!session_->link.InterfaceOpen() || serverClosed_) return LinkLostText();
  return FailureText(QStringLiteral("the sensor stopped answering"));
}

void SensorWorker::RunCourse() {
  const int minMs = std::max(1, static_cast<int>(std::lround(head_.retryMinS * 1000.0)));
  const int maxMs = std::max(minMs, static_cast<int>(std::lround(head_.retryMaxS * 1000.0)));
  int backoffMs = minMs;
  bool tried = false;
  while (!stopping_) {
    QString why;
    const bool up = ConnectSensor(&why);
    if (stopping_) break;
    if (up) {
      backoffMs = minMs;
      Log(QStringLiteral("%1 %2: %3").arg(everOnline_ ? QStringLiteral("back on") : QStringLiteral("connected to"),
                                          Where(), ident_));
      everOnline_ = true;
      lastLoggedDown_.clear();
      SetStatus(QStringLiteral("online"), QString());
      if (!tried) {
        tried = true;
        emit Tried(sensor_.name);
      }
      why = RunLoop();
      if (stopping_) break;
    }
    SetStatus(QStringLiteral("down"), why);
    if (why != lastLoggedDown_) {
      Log(QStringLiteral("down: %1; trying again in %2 s").arg(why).arg(backoffMs / 1000.0));
      lastLoggedDown_ = why;
    }
    if (!tried) {
      tried = true;
      emit Tried(sensor_.name);
    }
    session_->link.DisconnectTcpServer();
    session_->link.CloseSerialPort();
    session_->link.WaitUntil(backoffMs / 1000.0, [this] { return stopping_; });
    backoffMs = std::min(backoffMs * 2, maxMs);
  }
}

}  // namespace tavolux
