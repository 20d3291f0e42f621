#pragma once
// The one link to the sensor: RS-232 or TCP/IP, one frame out and one answer back.
#include <QElapsedTimer>
#include <QMetaObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/link/link_observer.h"
#include "core/model/parameter_block.h"
#include "core/protocol/frame_codec.h"
#include "core/protocol/triggered_frames.h"

class QIODevice;
class QSerialPort;
class QTcpSocket;
class QSocketNotifier;
class QTimer;

namespace tavolux {

// One request to the sensor: a frame out, then a fixed number of answer bytes (or none) within a
// time. Every sensor operation is a chain of these.
struct Exchange {
  TxBuffer frame{};               // goes out as it stands, and becomes TxFrame
  bool flush = true;              // drop what waits on the serial line first
  int answerBytes = kFrameBytes;  // a frame, or the identification's 36 text bytes; 0: none comes
  double timeoutS = 3.0;          // the answer must be whole once more than this has passed
  // > 0: the answer must be an acknowledgement: 0x00AA, then words 1 to ackWords - 1 of the request.
  int ackWords = 0;
  // After the answer (or its time-out) nothing may go out for this long: the EEPROM store's rest.
  int pauseAfterMs = 0;
};

// What became of an exchange.
enum class ExchangeEnd {
  Answer,    // every byte asked for came (on RS-232 perhaps more: see bytesMissing)
  Timeout,   // not all of them in time, or given up
  LinkLost,  // not all of them, and the connection is gone: none can come any more
};

struct ExchangeOutcome {
  ExchangeEnd end = ExchangeEnd::Timeout;
  // As the link's BytesMissing: 0 whole, > 0 that many short, < 0 that many too many (RS-232,
  // where every waiting byte counts; TCP/IP drops bytes beyond the answer).
  int32_t bytesMissing = kFrameBytes;
  bool acknowledged = false;  // an acknowledgement was asked for and the answer is one
  int received = 0;           // answer bytes in `answer`, at most the frame's 36
  std::array<uint8_t, kFrameBytes> answer{};
  int ackWords = 0;
  // A whole answer of the asked length, and the acknowledgement where one was asked for.
  bool ok() const { return end == ExchangeEnd::Answer && bytesMissing == 0 && (ackWords == 0 || acknowledged); }
};

using ExchangeCompletion = std::function<void(const ExchangeOutcome&)>;

class SensorLink {
 public:
  SensorLink();
  ~SensorLink();
  SensorLink(const SensorLink&) = delete;
  SensorLink& operator=(const SensorLink&) = delete;

  uint16_t Interface = 0;  // 0 RS-232, 1 TCP/IP
  uint16_t ComPort = 1;
  uint16_t BaudIndex = 1;  // 0 9600, 1 19200, 2 38400, 3 57600, 4 115200
  QString ServerName;
  QString PortText;
  int32_t PortNumber = 0;
  int TcpHandle = 0;       // > 0 while a connection made by ConnectTcpServer stands
  uint16_t TcpConnected = 0;
  int16_t OpenResult = 0;
  // The image whose words the frames carry (see BuildFrame); set by the owner before use.
  const ParameterBlock* Image = nullptr;
  // Told of status, time-outs and a closed server; may be null.
  LinkObserver* Observer = nullptr;
  // SerialPorts.cfg: which device a COM number stands for.
  QString SerialPortsFile;
  uint16_t SensorAddress = kDefaultSensorAddress;
  uint16_t LastCommand = 1;
  // 1 after an acknowledgement that repeated the request, 0 after any failure.
  uint16_t LinkOk = 0;
  TxBuffer TxFrame{};
  RxBuffer RxFrame{};
  int32_t BytesExpected = kFrameBytes;
  int32_t BytesMissing = 0;
  int32_t LastReadCount = 0;
  QString LinkErrorText;
  // Bytes that arrived over TCP/IP while no answer was awaited, and were dropped.
  uint64_t DroppedBytes = 0;
  // How often HandleTimeout has run: tells an operation's own time-out from an operator's STOP,
  // which both lower the run flag.
  uint32_t Timeouts = 0;

  // Time-outs are settings of the link, so tests can shorten them. Writes never block: a frame
  // that cannot leave at once leaves while the answer is awaited, and a lost frame shows as a
  // missing answer, so the answer time-out bounds every exchange.
  double AnswerTimeoutS = 3.0;
  double IdentTimeoutS = 5.0;   // identification answer over TCP/IP
  int ConnectTimeoutMs = 5000;
  double IdentPauseS = 0.1;     // after stopping triggered sending, before identifying

  // Stores the code in LastCommand and builds the frame in TxFrame. `extra` carries the three
  // values of commands 30 and 31 and the table of command 182.
  void BuildFrame(uint16_t command, uint16_t index, uint16_t value, uint16_t count,
                  const uint16_t* extra = nullptr, int extraSize = 0);
  void FlushSerial();
  void WriteFrame();
  // Waits end early, with the answer incomplete, when the connection is gone (the server closed
  // it, the serial device vanished): no answer can come then.
  void AwaitAnswer();       // answer time-out
  // The same wait with another time-out (the identification over TCP/IP waits longer); it also
  // ends as soon as abandon() holds.
  void AwaitAnswerWithin(double timeoutS, const std::function<bool()>& abandon = {});
  // FlushSerial, WriteFrame, AwaitAnswer; caller checks BytesMissing. abandon() ends the wait.
  void ExchangeFrame(const std::function<bool()>& abandon = {});
  // The selected interface is not open: never opened, closed by the server, or the device failed.
  bool ConnectionLost() const;
  void AwaitAck(int len);   // result in LinkOk; HandleTimeout on failure

  // Sends the request's frame and returns at once; `done` runs exactly once, from the event loop
  // (never inside this call): on the whole answer, on the deadline or when the link is lost, after
  // the request's pause. The answer is in RxFrame and BytesMissing as after ExchangeFrame; the
  // caller decides what a failure means (the blocking calls above run HandleTimeout). One
  // exchange at a time: one started while another runs ends that one first, as given up. `done`
  // may start the next exchange. No event loop is nested and no timer made per exchange.
  void StartExchange(const Exchange& request, ExchangeCompletion done);
  // Ends the exchange in progress now, as its deadline would (no pause after it). Harmless when
  // none runs.
  void GiveUpExchange();
  bool ExchangeRunning() const { return stage_ != Stage::Idle; }
  // A request for command `command` as BuildFrame builds it, awaiting the link's answer time-out.
  Exchange RequestFor(uint16_t command, uint16_t index, uint16_t value, uint16_t count, int ackWords = 0);
  void HandleTimeout();
  // While it holds, a connection attempt and every answer wait end at once (a front end's stop
  // while connecting). Empty: they run their course.
  std::function<bool()> Abandon;
  // Told at the start of every HandleTimeout, while TxFrame still holds the frame that failed
  // (the command line names it).
  std::function<void()> onTimeout;
  void OpenSerialPort();
  void CloseSerialPort();   // harmless when the port is not open
  void ConnectTcpServer();
  void DisconnectTcpServer();
  void StopTriggeredSending();
  // A pause that processes events and burns no processor time (the EEPROM store's 0.5 s).
  void Pause(int ms);
  // The same to the nanosecond where the system allows (a timer descriptor on Linux, else
  // rounded up to whole milliseconds): the live loop's rest after each answer.
  void PauseNs(int64_t ns);
  // Runs events until done() holds or more than timeoutS have passed (a negative timeoutS
  // waits with no deadline); sleeps while nothing happens and wakes on arriving bytes, on the
  // deadline and on operator input.
  void WaitUntil(double timeoutS, const std::function<bool()>& done);

  // Triggered sending: the sensor sends frames on its own, and two triggers close together put
  // two frames on the wire back to back. While reception is on, every arriving byte is moved
  // into `Triggered` (bounded; a full buffer drops whole frames and counts them) instead of
  // being dropped as unsolicited. Bytes that were waiting before are stale and go.
  void BeginTriggeredReception();
  // Waits, with no time-out, until a whole frame with the answer mark has arrived (and is known
  // to be whole: the next frame right behind it, or a quiet line), stop() holds or the
  // interface is gone. A frame is moved into RxFrame (BytesMissing 0) and true returned;
  // the bytes behind it stay for the next call. Bytes out of step are skipped up to the next
  // frame start (see TriggeredFrames).
  bool AwaitTriggeredFrame(const std::function<bool()>& stop);
  // The same without a wait: until EndTriggeredReception, `frame(true)` runs from the event loop
  // for every frame moved into RxFrame (confirmed whole as above), and `frame(false)` once when
  // the interface is gone and nothing more can come. `frame` may end the reception.
  void WatchTriggeredFrames(std::function<void(bool)> frame);
  // Back to normal reception; what is still buffered or queued is dropped.
  void EndTriggeredReception();
  TriggeredFrames Triggered;

  // Whether the interface that `Interface` names is open: false once the server has closed the
  // connection or the serial device has gone.
  bool InterfaceOpen() const;

  enum class TcpEvent { DataReady, Disconnect };
  // What the TCP connection reports: data to read, or the server closing the connection.
  void TcpEventCallback(int handle, TcpEvent event);

  // The device COM `ComPort` stands for (SerialPorts.cfg in the program folder, or the default).
  QString SerialDevice() const;
  bool SerialPortOpen() const;
  int SerialBaudRate() const;  // rate of the open port, 0 when closed
  static int BaudRateOfIndex(int index);

 private:
  enum class Stage { Idle, Answer, Verdict, Pause };
  // The exchange machinery under StartExchange and the blocking calls. Arm starts awaiting what
  // the request asks for, the frame having gone out; mayEndNow lets it end inside the call.
  void Arm(const Exchange& request, ExchangeCompletion done, bool mayEndNow);
  void OnExchangeTimer();
  int DeadlineMs() const;
  void OnSerialBytes();
  void LastLook();
  void Conclude();
  void Complete();
  void LinkGone();
  QTimer& ExchangeTimer();
  QTimer& OwnTimer(std::unique_ptr<QTimer>& timer, void (SensorLink::*slot)());
  void OfferTriggeredFrames();
  // Runs the request to its end (the frame already out when !send); givesUp: also on Abandon, the
  // given abandon() or a lost connection, as the waits always have.
  void Blocking(const Exchange& request, bool send, bool givesUp, const std::function<bool()>& abandon = {});

  void OnSerialError(int error);
  void ReadTcpAnswer();
  void DropTcpBytes();
  void ReleaseTcpSocket();
  void DeleteRetiredSockets();
  // Runs a notice of the connection's socket, counted, so a release from inside it is known.
  void SocketNotice(int handle, TcpEvent event);
  void SetStatus(const QString& text);
  bool TcpOpen() const;
  QIODevice* TriggeredDevice() const;
  void PumpTriggeredBytes();
  qint64 TriggeredQuietNs() const;

  std::unique_ptr<QSerialPort> serial_;
  QTcpSocket* tcp_ = nullptr;
  std::vector<QMetaObject::Connection> tcpConnections_;
  // Sockets released from inside one of their own notices: Qt still uses them when the notice
  // returns, so they go once it is over (their descriptors are closed already). Not through
  // deleteLater, which waits for the loop that posted it to get control back: on the service's
  // threads, which live in nested waits, that never happens.
  std::vector<QTcpSocket*> retiredSockets_;
  int inSocketNotice_ = 0;
  std::unique_ptr<QObject> reaper_;  // context of the deletion after the notice
  int lastHandle_ = 0;
  Stage stage_ = Stage::Idle;
  int blockingWaits_ = 0;  // blocking calls under way (nested ones count too)
  Exchange request_;
  ExchangeCompletion done_;
  ExchangeOutcome outcome_;
  QElapsedTimer exchangeClock_;
  qint64 exchangeLimitNs_ = 0;
  std::unique_ptr<QTimer> exchangeTimer_;  // the deadline, and the pause after an answer
  std::function<void(bool)> triggeredWatch_;
  bool offering_ = false;
  std::unique_ptr<QTimer> quietTimer_;  // WatchTriggeredFrames: the line has gone quiet
  bool collecting_ = false;  // triggered reception: bytes go into Triggered
  QMetaObject::Connection serialPump_;
  QElapsedTimer lastArrival_;  // triggered reception: when bytes last came
  int restFd_ = -1;  // timer descriptor of PauseNs, made on first use
  std::unique_ptr<QSocketNotifier> restNotifier_;
};

}  // namespace tavolux
