#include "core/link/sensor_link.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>
#ifdef Q_OS_UNIX
#include <poll.h>
#endif
#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

#include "core/files/serial_port_map.h"
#include "core/link/link_errors.h"
#include "core/model/command_frames.h"

namespace tavolux {

SensorLink::SensorLink() = default;

SensorLink::~SensorLink() {
  // An exchange still running tells nobody: its caller is going with the link.
  stage_ = Stage::Idle;
  done_ = nullptr;
  triggeredWatch_ = nullptr;
  exchangeTimer_.reset();
  quietTimer_.reset();
  restNotifier_.reset();
#ifdef Q_OS_LINUX
  if (restFd_ >= 0) ::close(restFd_);
#endif
  CloseSerialPort();
  if (tcp_) {
    for (const auto& c : tcpConnections_) QObject::disconnect(c);
    tcp_->abort();
    delete tcp_;
  }
  for (QTcpSocket* s : retiredSockets_) delete s;
}

int SensorLink::BaudRateOfIndex(int index) {
  switch (index) {
    case 0: return 9600;
    case 2: return 38400;
    case 3: return 57600;
    case 4: return 115200;
    default: return 19200;
  }
}

void SensorLink::BuildFrame(uint16_t command, uint16_t index, uint16_t value, uint16_t count,
                            const uint16_t* extra, int extraSize) {
  static const ParameterBlock kEmpty{};
  LastCommand = command;
  tavolux::BuildFrame(TxFrame, Image ? *Image : kEmpty, command, index, value, count, extra, extraSize,
                      SensorAddress);
}

bool SensorLink::TcpOpen() const {
  return tcp_ && tcp_->state() == QAbstractSocket::ConnectedState;
}

bool SensorLink::SerialPortOpen() const { return serial_ && serial_->isOpen(); }

int SensorLink::SerialBaudRate() const { return SerialPortOpen() ? serial_->baudRate() : 0; }

QString SensorLink::SerialDevice() const { return SerialDeviceName(ComPort, SerialPortsFile); }

void SensorLink::SetStatus(const QString& text) {
  if (Observer) Observer->LinkStatus(text);
}

// ---------------------------------------------------------------------------------------------
// Exchange

void SensorLink::FlushSerial() {
  if (Interface == 0 && SerialPortOpen()) serial_->clear(QSerialPort::AllDirections);
}

void SensorLink::WriteFrame() {
  const char* bytes = reinterpret_cast<const char*>(TxFrame.data());
  if (Interface == 0) {
    if (!SerialPortOpen()) return;
    serial_->write(bytes, kFrameBytes);
    serial_->flush();  // hand the bytes to the driver now, not on the next event-loop pass
  } else {
    if (!TcpOpen()) return;
    tcp_->write(bytes, kFrameBytes);
    tcp_->flush();
  }
}

void SensorLink::WaitUntil(double timeoutS, const std::function<bool()>& done) {
  QEventLoop loop;
  if (timeoutS < 0) {
    while (!done()) loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    return;
  }
  QElapsedTimer clock;
  clock.start();
  const qint64 limitNs = static_cast<qint64>(timeoutS * 1e9);
  auto remainingMs = [&] {
    return static_cast<int>(std::max<qint64>(0, (limitNs - clock.nsecsElapsed()) / 1000000)) + 1;
  };
  // The deadline wakes the loop when nothing else does; it carries no slot of its own.
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.setTimerType(Qt::PreciseTimer);
  deadline.start(remainingMs());
  while (!done() && clock.nsecsElapsed() <= limitNs) {
    loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (!deadline.isActive()) deadline.start(remainingMs());
  }
  // A long callback (a first paint, a popup) can use up the time while the answer already sits
  // in the driver: one last look without waiting, so such an answer still counts.
  if (!done()) loop.processEvents(QEventLoop::AllEvents);
}

void SensorLink::AwaitAnswer() { AwaitAnswerWithin(AnswerTimeoutS); }

bool SensorLink::ConnectionLost() const { return Interface == 0 ? !SerialPortOpen() : !TcpOpen(); }

// The blocking calls are waits on the exchange: the frame, the deadline, the counting of the
// answer bytes and the acknowledgement check are those of StartExchange.
void SensorLink::Blocking(const Exchange& request, bool send, bool givesUp, const std::function<bool()>& abandon) {
  bool finished = false;
  while (stage_ != Stage::Idle) GiveUpExchange();
  if (send) {
    TxFrame = request.frame;
    if (request.flush) FlushSerial();
    WriteFrame();
  }
  ++blockingWaits_;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{blockingWaits_};
  Arm(request, [&finished](const ExchangeOutcome&) { finished = true; }, true);
  if (finished) return;
  if (givesUp) {
    WaitUntil(-1, [&] { return finished || ConnectionLost() || (abandon && abandon()) || (Abandon && Abandon()); });
  } else {
    WaitUntil(-1, [&] { return finished; });
  }
  if (!finished) GiveUpExchange();
}

Exchange SensorLink::RequestFor(uint16_t command, uint16_t index, uint16_t value, uint16_t count, int ackWords) {
  BuildFrame(command, index, value, count);
  Exchange e;
  e.frame = TxFrame;
  e.timeoutS = AnswerTimeoutS;
  e.ackWords = ackWords;
  return e;
}

void SensorLink::AwaitAnswerWithin(double timeoutS, const std::function<bool()>& abandon) {
  Exchange e;
  e.timeoutS = timeoutS;
  Blocking(e, false, true, abandon);
}

void SensorLink::ExchangeFrame(const std::function<bool()>& abandon) {
  Exchange e;
  e.frame = TxFrame;
  e.timeoutS = AnswerTimeoutS;
  Blocking(e, true, true, abandon);
}

void SensorLink::AwaitAck(int len) {
  Exchange e;
  e.timeoutS = AnswerTimeoutS;
  e.ackWords = len;
  Blocking(e, false, true);
  LinkOk = outcome_.acknowledged ? 1 : 0;
  if (BytesMissing != 0 || LinkOk == 0) HandleTimeout();
}

void SensorLink::StartExchange(const Exchange& request, ExchangeCompletion done) {
  // Its completion may start another, which goes the same way.
  while (stage_ != Stage::Idle) GiveUpExchange();
  TxFrame = request.frame;
  if (request.flush) FlushSerial();
  WriteFrame();
  Arm(request, std::move(done), false);
}

QTimer& SensorLink::OwnTimer(std::unique_ptr<QTimer>& timer, void (SensorLink::*slot)()) {
  // Made on first use, on the thread that drives the link (a timer only runs on its own thread).
  if (!timer || timer->thread() != QThread::currentThread()) {
    timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this, slot] { (this->*slot)(); });
  }
  return *timer;
}

QTimer& SensorLink::ExchangeTimer() { return OwnTimer(exchangeTimer_, &SensorLink::OnExchangeTimer); }

void SensorLink::Arm(const Exchange& request, ExchangeCompletion done, bool mayEndNow) {
  request_ = request;
  request_.answerBytes = std::clamp(request.answerBytes, 0, kRxBufferBytes);
  done_ = std::move(done);
  outcome_ = ExchangeOutcome();
  outcome_.ackWords = request_.ackWords;
  stage_ = Stage::Answer;
  const int expected = request_.answerBytes;
  if (Interface != 0 && expected > 0) {
    BytesExpected = expected;
    BytesMissing = expected;
  }
  exchangeClock_.start();
  exchangeLimitNs_ = static_cast<qint64>(std::max(0.0, request_.timeoutS) * 1e9);
  // Nothing to wait for: no answer comes, none can come, or it is here already.
  const bool endsNow = expected == 0 || ConnectionLost() ||
                       (Interface == 0 && serial_->bytesAvailable() >= expected);
  QTimer& timer = ExchangeTimer();
  if (endsNow && mayEndNow) {
    timer.stop();
    Conclude();
  } else if (endsNow) {
    stage_ = Stage::Verdict;
    timer.start(0);
  } else {
    timer.start(DeadlineMs());
  }
}

// The whole milliseconds left, one more; the time-out holds only once more than the limit has
// passed, and a timer that wakes a little early is started again.
int SensorLink::DeadlineMs() const {
  const qint64 leftNs = exchangeLimitNs_ - exchangeClock_.nsecsElapsed();
  return static_cast<int>(std::max<qint64>(0, leftNs / 1000000)) + 1;
}

void SensorLink::OnExchangeTimer() {
  switch (stage_) {
    case Stage::Idle:
      return;
    case Stage::Answer: {
      if (exchangeClock_.nsecsElapsed() <= exchangeLimitNs_) {
        ExchangeTimer().start(DeadlineMs());
        return;
      }
      // A long callback can use up the time while the answer already sits in the system: one
      // last look without waiting, so such an answer still counts.
      LastLook();
      if (stage_ == Stage::Answer) Conclude();
      return;
    }
    case Stage::Verdict:
      Conclude();
      return;
    case Stage::Pause:
      Complete();
      return;
  }
}

void SensorLink::LastLook() {
  QIODevice* d = nullptr;
  int fd = -1;
  if (Interface == 0 && SerialPortOpen()) {
    d = serial_.get();
    fd = serial_->handle();
  } else if (Interface != 0 && TcpOpen()) {
    d = tcp_;
    fd = static_cast<int>(tcp_->socketDescriptor());
  }
  if (!d) return;
#ifdef Q_OS_UNIX
  // Only when something is there: an empty look would report itself as a failed wait.
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0 || p.revents == 0) return;
#else
  (void)fd;
#endif
  d->waitForReadyRead(0);  // its bytes arrive through the usual notice
}

void SensorLink::OnSerialBytes() {
  if (stage_ == Stage::Answer && Interface == 0 && !collecting_ && serial_->bytesAvailable() >= request_.answerBytes)
    Conclude();
}

// The connection went while an answer was awaited: the verdict comes on the next pass, not from
// inside the code that closed it.
void SensorLink::LinkGone() {
  if (triggeredWatch_) OwnTimer(quietTimer_, &SensorLink::OfferTriggeredFrames).start(0);
  if (stage_ != Stage::Answer) return;
  stage_ = Stage::Verdict;
  ExchangeTimer().start(0);
}

void SensorLink::Conclude() {
  if (stage_ != Stage::Answer && stage_ != Stage::Verdict) return;
  const int expected = request_.answerBytes;
  bool whole = expected == 0;
  if (expected > 0 && Interface == 0) {
    const qint64 waiting = SerialPortOpen() ? serial_->bytesAvailable() : 0;
    // Every waiting byte leaves the queue; the buffer keeps the first 1024 of them.
    const qint64 kept = std::min<qint64>(waiting, kRxBufferBytes);
    if (kept > 0) serial_->read(reinterpret_cast<char*>(RxFrame.data()), kept);
    if (waiting > kept) serial_->skip(waiting - kept);
    BytesMissing = static_cast<int32_t>(std::max<qint64>(expected - waiting, INT32_MIN));
    whole = waiting >= expected;
  } else if (expected > 0) {
    whole = BytesMissing <= 0;
  }
  ExchangeOutcome& o = outcome_;
  o.end = whole ? ExchangeEnd::Answer : ConnectionLost() ? ExchangeEnd::LinkLost : ExchangeEnd::Timeout;
  o.bytesMissing = expected > 0 ? BytesMissing : 0;
  const int got = expected - o.bytesMissing;
  o.received = std::clamp(std::min(got, expected), 0, kFrameBytes);
  std::copy_n(RxFrame.begin(), o.received, o.answer.begin());
  if (request_.ackWords > 0 && o.bytesMissing == 0) {
    bool ok = RxFrame[0] == 0x00 && RxFrame[1] == 0xAA;
    const int last = std::min(2 * request_.ackWords, kFrameBytes);
    for (int i = 2; i < last; ++i) {
      if (RxFrame[static_cast<size_t>(i)] != TxFrame[static_cast<size_t>(i)]) ok = false;
    }
    o.acknowledged = ok;
  }
  if (request_.pauseAfterMs > 0) {
    stage_ = Stage::Pause;
    ExchangeTimer().start(request_.pauseAfterMs);
    return;
  }
  Complete();
}

void SensorLink::Complete() {
  stage_ = Stage::Idle;
  if (exchangeTimer_) exchangeTimer_->stop();
  ExchangeCompletion done = std::exchange(done_, nullptr);
  if (done) done(outcome_);
}

void SensorLink::GiveUpExchange() {
  if (stage_ == Stage::Idle) return;
  if (stage_ == Stage::Pause) {
    Complete();
    return;
  }
  request_.pauseAfterMs = 0;
  Conclude();
}

void SensorLink::HandleTimeout() {
  ++Timeouts;
  if (onTimeout) onTimeout();
  LinkOk = 0;
  SetStatus(QStringLiteral("TIMEOUT"));
  if (Observer) Observer->LinkTimedOut();
}

void SensorLink::StopTriggeredSending() {
  BuildFrame(kCmdTriggeredSending, 0, 0, 0);
  FlushSerial();
  WriteFrame();
}

QIODevice* SensorLink::TriggeredDevice() const {
  if (Interface == 0) return SerialPortOpen() ? serial_.get() : nullptr;
  return TcpOpen() ? tcp_ : nullptr;
}

bool SensorLink::InterfaceOpen() const { return TriggeredDevice() != nullptr; }

// Everything that has arrived moves on at once, on every data-ready notice too, so bytes never
// pile up in the port (whose overflow would lose arbitrary bytes, not whole frames). A socket
// the server has closed still holds what arrived before the close: that is read as well.
void SensorLink::PumpTriggeredBytes() {
  QIODevice* d = Interface == 0 ? TriggeredDevice() : tcp_;
  if (!d) return;
  char chunk[4096];
  for (;;) {
    const qint64 n = d->read(chunk, sizeof chunk);
    if (n <= 0) break;
    Triggered.Append(chunk, n);
    lastArrival_.start();
  }
}

// How long the line must stay silent behind a frame before it counts as the last of its burst:
// a few character times on a serial line, a little on TCP/IP. Long enough that a frame still
// under way is not cut off, short enough that the operator sees no delay.
qint64 SensorLink::TriggeredQuietNs() const {
  constexpr qint64 kMinNs = 2'000'000;
  if (Interface != 0 || !serial_) return kMinNs;
  const qint64 baud = std::max<qint64>(serial_->baudRate(), 1);
  return std::max<qint64>(kMinNs, qint64{4} * 10 * 1'000'000'000 / baud);
}

void SensorLink::BeginTriggeredReception() {
  Triggered = TriggeredFrames();
  // The tail of a frame from an earlier recording, or anything else that waited, is no frame
  // of this one; TCP/IP drops such bytes as they come, a serial port keeps them queued.
  if (Interface == 0 && SerialPortOpen()) serial_->clear(QSerialPort::Input);
  if (tcp_) DropTcpBytes();
  lastArrival_.start();
  collecting_ = true;
  if (serial_)
    serialPump_ = QObject::connect(serial_.get(), &QIODevice::readyRead, serial_.get(), [this] {
      if (!collecting_ || Interface != 0) return;
      PumpTriggeredBytes();
      if (triggeredWatch_) OfferTriggeredFrames();
    });
}

bool SensorLink::AwaitTriggeredFrame(const std::function<bool()>& stop) {
  bool got = false;
  bool gone = false;
  // One frame a call: the watch ends with it, and the bytes behind it stay for the next call.
  triggeredWatch_ = [&](bool frame) {
    if (frame) {
      got = true;
      triggeredWatch_ = nullptr;
    } else {
      gone = true;
    }
  };
  OfferTriggeredFrames();
  if (triggeredWatch_) WaitUntil(-1, [&] { return got || gone || stop() || !InterfaceOpen(); });
  // A last look, so a frame that came with the stop (or before the close) still counts.
  if (triggeredWatch_) OfferTriggeredFrames();
  triggeredWatch_ = nullptr;
  if (quietTimer_) quietTimer_->stop();
  BytesMissing = got ? 0 : kFrameBytes - std::min(Triggered.BufferedBytes(), kFrameBytes);
  return got;
}

void SensorLink::WatchTriggeredFrames(std::function<void(bool)> frame) {
  triggeredWatch_ = std::move(frame);
  OwnTimer(quietTimer_, &SensorLink::OfferTriggeredFrames).start(0);  // what is here already
}

void SensorLink::OfferTriggeredFrames() {
  if (offering_) return;  // a frame's callback ran events: the loop below goes on with them
  offering_ = true;
  while (triggeredWatch_) {
    PumpTriggeredBytes();
    const bool open = InterfaceOpen();
    const qint64 leftNs = TriggeredQuietNs() - lastArrival_.nsecsElapsed();
    if (Triggered.TakeFrame(RxFrame.data(), leftNs <= 0 || !open)) {
      BytesMissing = 0;
      const auto tell = triggeredWatch_;  // the callback may end the reception
      tell(true);
      continue;
    }
    if (!open) {
      BytesMissing = kFrameBytes - std::min(Triggered.BufferedBytes(), kFrameBytes);
      std::exchange(triggeredWatch_, nullptr)(false);
      break;
    }
    if (leftNs > 0 && Triggered.BufferedBytes() > 0)
      OwnTimer(quietTimer_, &SensorLink::OfferTriggeredFrames).start(static_cast<int>(leftNs / 1'000'000) + 1);
    break;
  }
  offering_ = false;
}

void SensorLink::EndTriggeredReception() {
  triggeredWatch_ = nullptr;
  if (quietTimer_) quietTimer_->stop();
  collecting_ = false;
  QObject::disconnect(serialPump_);
  Triggered.Clear();
  // Left queued, these bytes would be taken for the next answer, or put the next triggered
  // recording out of step.
  if (Interface == 0 && SerialPortOpen()) serial_->clear(QSerialPort::Input);
  if (tcp_) {
    // The socket only knows of bytes an event has fetched; fetch, without waiting, what the
    // system already holds, so that goes too.
    while (TcpOpen() && tcp_->waitForReadyRead(0)) DropTcpBytes();
    DropTcpBytes();
  }
}

void SensorLink::Pause(int ms) {
  if (stage_ != Stage::Idle) {
    // Inside another exchange's wait (a callback run by it): a plain wait, which leaves that be.
    WaitUntil(ms / 1000.0, [] { return false; });
    return;
  }
  // An exchange that sends nothing and expects nothing: only its rest.
  Exchange e;
  e.answerBytes = 0;
  e.pauseAfterMs = std::max(ms, 0);
  if (ms <= 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);  // still one pass of the loop
    return;
  }
  Blocking(e, false, false);
}

void SensorLink::PauseNs(int64_t ns) {
  if (ns <= 0) return;
#ifdef Q_OS_LINUX
  // Qt's timers count whole milliseconds: rounding the live loop's rest up would cost up to a
  // millisecond a pass, rounding it down would shorten the sensor's rest.
  if (restFd_ < 0) {
    restFd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (restFd_ >= 0) {
      restNotifier_ = std::make_unique<QSocketNotifier>(restFd_, QSocketNotifier::Read);
      restNotifier_->setEnabled(false);
    }
  }
  if (restFd_ >= 0) {
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
    due.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    if (timerfd_settime(restFd_, 0, &due, nullptr) == 0) {
      QEventLoop loop;
      const auto woke = QObject::connect(restNotifier_.get(), &QSocketNotifier::activated, &loop,
                                         &QEventLoop::quit);
      restNotifier_->setEnabled(true);
      loop.exec();
      restNotifier_->setEnabled(false);
      QObject::disconnect(woke);
      uint64_t expirations = 0;
      [[maybe_unused]] const ssize_t got = ::read(restFd_, &expirations, sizeof expirations);
      return;
    }
  }
#endif
  Pause(static_cast<int>(std::ceil(static_cast<double>(ns) / 1e6)));
}

// ---------------------------------------------------------------------------------------------
// RS-232

void SensorLink::OpenSerialPort() {
  if (Observer) Observer->LinkReopening();
  CloseSerialPort();

  const QString device = SerialDevice();
  int code = 0;
  if (device.isEmpty()) {
    code = kSerialInvalidPortNumber;
  } else {
    serial_ = std::make_unique<QSerialPort>();
    serial_->setPortName(device);
    serial_->setBaudRate(BaudRateOfIndex(BaudIndex));
    serial_->setDataBits(QSerialPort::Data8);
    serial_->setParity(QSerialPort::NoParity);
    serial_->setStopBits(QSerialPort::OneStop);
    serial_->setFlowControl(QSerialPort::NoFlowControl);  // no CTS handshake
    if (serial_->open(QIODevice::ReadWrite)) {
      QObject::connect(serial_.get(), &QSerialPort::errorOccurred, serial_.get(),
                       [this](QSerialPort::SerialPortError e) { OnSerialError(e); });
      QObject::connect(serial_.get(), &QIODevice::readyRead, serial_.get(), [this] { OnSerialBytes(); });
      // The sensor's line: 8 data bits, no parity, 1 stop bit, no handshake, as set above.
      serial_->clear(QSerialPort::AllDirections);
    } else {
      code = SerialOpenCodeOf(serial_->error());
      if (code == 0) code = kSerialUnknownSystemError;
      serial_.reset();
    }
  }
  OpenResult = static_cast<int16_t>(code);
  if (code < 0) {
    LinkErrorText = SerialOpenErrorText(code);
    SetStatus(LinkErrorText);
  }
}

// Never called from inside one of the port's own notifications (the waits poll the port, and
// errors only schedule a close), so the port can go at once.
void SensorLink::CloseSerialPort() {
  if (!serial_) return;
  if (serial_->isOpen()) serial_->close();
  serial_.reset();
  if (Interface == 0) LinkGone();
}

// A device that vanished (adapter unplugged, pseudo-terminal closed) reports its failed reads
// again on every event-loop pass; close it, and the exchange in progress runs into its time-out.
void SensorLink::OnSerialError(int error) {
  switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::PermissionError:
      // The port must not be torn down inside its own read notification; the next pass does it.
      QTimer::singleShot(0, serial_.get(), [this] {
        if (serial_ && serial_->isOpen()) serial_->close();
        if (Interface == 0) LinkGone();
      });
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// TCP/IP

void SensorLink::ReleaseTcpSocket() {
  if (!tcp_) return;
  for (const auto& c : tcpConnections_) QObject::disconnect(c);
  tcpConnections_.clear();
  QTcpSocket* socket = std::exchange(tcp_, nullptr);
  socket->abort();  // the descriptor closes now
  if (Interface == 1) LinkGone();
  if (inSocketNotice_ == 0) {
    delete socket;
    return;
  }
  // A front end that connects anew while it tells of the server's close does so from inside
  // the old socket's own notice.
  retiredSockets_.push_back(socket);
}

void SensorLink::DeleteRetiredSockets() {
  if (inSocketNotice_ > 0) return;  // the end of that notice comes back here
  for (QTcpSocket* s : std::exchange(retiredSockets_, {})) delete s;
}

void SensorLink::SocketNotice(int handle, TcpEvent event) {
  ++inSocketNotice_;
  TcpEventCallback(handle, event);
  if (Interface == 1 && !TcpOpen()) LinkGone();
  if (--inSocketNotice_ > 0 || retiredSockets_.empty()) return;
  // Queued, so it runs once the socket's own code has returned too, on whatever loop turns next.
  if (!reaper_) reaper_ = std::make_unique<QObject>();
  QMetaObject::invokeMethod(reaper_.get(), [this] { DeleteRetiredSockets(); }, Qt::QueuedConnection);
}

void SensorLink::DisconnectTcpServer() {
  if (tcp_) {
    for (const auto& c : tcpConnections_) QObject::disconnect(c);
    tcpConnections_.clear();
    tcp_->disconnectFromHost();
  }
  ReleaseTcpSocket();
  TcpHandle = 0;
  TcpConnected = 0;
}

void SensorLink::ConnectTcpServer() {
  if (TcpConnected) DisconnectTcpServer();
  ReleaseTcpSocket();  // what a closed connection left behind

  if (Observer) Observer->LinkBusy(true);
  int code = 0;
  const QString host = ServerName.trimmed();
  if (host.isEmpty() || PortNumber < 1 || PortNumber > 65535) {
    code = kTcpInvalidParameter;
  } else {
    auto* socket = new QTcpSocket;
    bool failed = false;
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    const QMetaObject::Connection watch = QObject::connect(
        socket, &QAbstractSocket::errorOccurred, [&](QAbstractSocket::SocketError e) {
          if (!failed) error = e;
          failed = true;
        });
    socket->connectToHost(host, static_cast<quint16>(PortNumber));
    // Waits in a nested loop, not in waitForConnected, so the panels stay alive meanwhile.
    WaitUntil(ConnectTimeoutMs / 1000.0, [&] {
      return failed || socket->state() == QAbstractSocket::ConnectedState || (Abandon && Abandon());
    });
    QObject::disconnect(watch);
    if (socket->state() == QAbstractSocket::ConnectedState) {
      // Answers go out at once; Nagle's delay would cost each exchange tens of milliseconds.
      socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      // A triggered sensor may be silent for hours, and a pulled cable behind a converter sends
      // no close: the system probes the idle connection, so such a link shows as lost within
      // half a minute instead of never.
      socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#ifdef Q_OS_LINUX
      const int fd = static_cast<int>(socket->socketDescriptor());
      const int idleS = 10, intervalS = 5, probes = 3;
      ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleS, sizeof idleS);
      ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalS, sizeof intervalS);
      ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#endif
      tcp_ = socket;
      TcpHandle = ++lastHandle_;
      const int handle = TcpHandle;
      tcpConnections_.push_back(QObject::connect(socket, &QIODevice::readyRead, socket, [this, handle] {
        SocketNotice(handle, TcpEvent::DataReady);
      }));
      tcpConnections_.push_back(QObject::connect(socket, &QAbstractSocket::disconnected, socket,
                                                 [this, handle] { SocketNotice(handle, TcpEvent::Disconnect); }));
    } else {
      code = failed ? TcpConnectCodeOf(error) : kTcpTimeOut;
      if (code == 0) code = kTcpConnectionFailed;
      // No notice of this socket is running (the wait above has returned), and after a refused
      // connect only its deletion closes its descriptor: abort() leaves an unconnected one open.
      delete socket;
    }
  }
  if (Observer) Observer->LinkBusy(false);

  OpenResult = static_cast<int16_t>(code);
  if (code < 0) {
    LinkErrorText = TcpConnectErrorText(code);
    SetStatus(LinkErrorText);
    TcpConnected = 0;
  } else {
    TcpConnected = 1;
  }
}

void SensorLink::TcpEventCallback(int handle, TcpEvent event) {
  if (handle != TcpHandle || handle == 0) return;  // a connection that is gone already
  switch (event) {
    case TcpEvent::Disconnect:
      if (Observer) Observer->ServerClosed();
      // The operator may have connected anew while the message was up; that connection stays.
      if (TcpHandle == handle) {
        TcpHandle = 0;
        TcpConnected = 0;
      }
      break;
    case TcpEvent::DataReady:
      // Only a running wait takes bytes. A late answer that trickles in after its wait timed
      // out is dropped, so none of it can end up in front of the next answer.
      if (collecting_ && Interface == 1) {
        PumpTriggeredBytes();
        if (triggeredWatch_) OfferTriggeredFrames();
        break;
      }
      if (stage_ == Stage::Answer && Interface == 1 && BytesMissing > 0)
        ReadTcpAnswer();
      else
        DropTcpBytes();
      break;
  }
}

// Reads take what has arrived and never block: the answer's next piece comes with the next
// data-ready event, and the waiting operation keeps its own time-out.
void SensorLink::ReadTcpAnswer() {
  const int handle = TcpHandle;
  while (BytesMissing > 0 && tcp_ && TcpHandle == handle) {
    const int offset = BytesExpected - BytesMissing;
    if (offset < 0 || offset + BytesMissing > kRxBufferBytes) break;  // never past the buffer
    const qint64 n = tcp_->read(reinterpret_cast<char*>(RxFrame.data()) + offset, BytesMissing);
    LastReadCount = static_cast<int32_t>(n);
    if (n <= 0) break;
    BytesMissing -= static_cast<int32_t>(n);
    // A blocking wait lets the operator's events in between the pieces of an answer, as it
    // always has; the event-driven exchange does not nest a pass.
    if (blockingWaits_ > 0) QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  // Bytes beyond the answer are late or unsolicited: drop them now, as the next data-ready
  // event would, so they cannot slip into the next answer.
  if (BytesMissing <= 0 && TcpHandle == handle && stage_ == Stage::Answer) {
    DropTcpBytes();
    Conclude();
  }
}

void SensorLink::DropTcpBytes() {
  if (!tcp_) return;
  char scratch[kRxBufferBytes];
  for (;;) {
    const qint64 n = tcp_->read(scratch, sizeof scratch);
    if (n <= 0) break;
    DroppedBytes += static_cast<uint64_t>(n);
  }
}

}  // namespace tavolux
