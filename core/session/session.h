#pragma once
// One sensor: its link, its parameter image, its last live frame, its identification, the run
// flag of its loops, and the operations on it. Front ends (the window, the command line, the
// service) read their controls or options into the image, call an operation, and show the
// result and the events; nothing here knows of panels or popups.
//
// The operations wait in nested event loops that sleep until bytes, a deadline or other input
// arrive; a session lives on one thread, so a service that watches many sensors gives each
// session a thread of its own and the waits of one never hold another back.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/files/file_trust.h"
#include "core/link/link_observer.h"
#include "core/link/sensor_link.h"
#include "core/model/measurement_frame.h"
#include "core/model/parameter_block.h"
#include "core/session/recording_report.h"

namespace tavolux {

enum ParameterTargetCode : uint16_t { kTargetRam = 1, kTargetEeprom = 2, kTargetFile = 3 };

constexpr int kIdentBytes = 36;

// How an operation ended. On a failure, `frame` (1-based) of `frames` is the frame that failed,
// with the command and word 2 it carried, so a front end can name it.
struct OperationResult {
  enum class Kind { Done, OpenFailed, NoAnswer, LinkLost, Stopped };
  Kind kind = Kind::Done;
  int frame = 0;
  int frames = 0;
  uint16_t command = 0;
  uint16_t word2 = 0;
  QString why;  // the open or connect error
  bool ok() const { return kind == Kind::Done; }
};

class Session : public QObject, private LinkObserver {
  Q_OBJECT

 public:
  Session();
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  SensorLink link;
  WorkingCopy image;  // the 247-word image and its working copy: params, teach table, groups, hold
  MeasurementFrame frame;
  // The run flag of every loop: 1 while a loop runs; STOP, a time-out or a reopened port clears
  // it, and the pass in progress finishes.
  uint16_t Running = 0;
  // The operator's STOP: ends the running loop, and counts, so that a loop started for an
  // earlier request (a GO click whose start processes events before the loop runs) ends too.
  void Stop() {
    ++stops_;
    Running = 0;
  }
  uint64_t StopCount() const { return stops_; }
  // StopCount() when the operator asked for the loop; kept until it runs. A Stop() since then
  // ends the loop before its first request.
  std::optional<uint64_t> StopsAtRequest;
  // Told of the link's status, time-outs and a closed server, after the session has acted on them.
  LinkObserver* FrontEnd = nullptr;

  static constexpr int kEepromStorePauseMs = 500;

  // One sensor operation at a time. Every operation that talks to the sensor holds a Guard for
  // its length, and while one is held no other is granted: a start from a callback run inside a
  // wait would put its requests between the running one's and take its answers.
  class Guard {
   public:
    explicit Guard(Session& session) : session_(session), granted_(!session.busy_) {
      if (granted_) session_.busy_ = true;
    }
    ~Guard() {
      if (granted_) session_.busy_ = false;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    // False when another operation runs: the caller starts nothing and changes nothing.
    explicit operator bool() const { return granted_; }

   private:
    Session& session_;
    bool granted_;
  };
  bool Busy() const { return busy_; }

  // Opens the interface the link's settings name (serial port or TCP/IP connection). On failure
  // the link's LinkErrorText says why and the run flag is down.
  OperationResult OpenInterface();
  // Stops triggered sending, pauses, asks for the identification (a longer wait over TCP/IP).
  OperationResult ReadIdentification();
  QString IdentificationText() const;  // up to the first zero byte
  const std::array<uint8_t, kIdentBytes + 1>& IdentificationBytes() const { return ident_; }

  // GET: every parameter and teach row from RAM (after command 8, from EEPROM) into the image
  // (block words 0..17 hold each answer; params, teach, groups and hold take them). The result
  // is Done only when every answer came; WrongAnswers counts answers that came but named another
  // request or lacked the answer mark.
  OperationResult ReadImage(uint16_t target);
  int WrongAnswers = 0;
  // The 247 image words exactly as the answers of the last GET carried them (no value cut or
  // adjusted), for a faithful backup.
  const std::array<uint16_t, kParamFileWordCount>& ReceivedWords() const { return received_; }
  // SEND: the working copy (params, teach table, groups, hold) packed into the image's block and
  // sent to RAM, and with EEPROM stored there.
  OperationResult WriteImage(uint16_t target);

  // CHANGE BAUDRATE: command 190 at the old rate; the sensor switches after its acknowledgement,
  // and the serial port is opened again at the new rate (`baudIndex` stays the link's rate
  // either way). `acknowledged` runs between the two. OpenFailed: the port would not reopen.
  OperationResult ChangeBaudRate(uint16_t baudIndex, const std::function<void()>& acknowledged = {});

  // --- Live frames
  // The pause between an answer and the next request: the sensor gets a breather and the
  // processor is free. The frame's work runs inside it.
  static constexpr int kPassPauseMs = 10;
  // Live frames until Running leaves 1: request, answer (or HandleTimeout), frameStep for each
  // answer that arrived whole (it takes the frame: TakeLiveFrame), pending events, the pause.
  void RunFrameLoop(const std::function<void()>& frameStep);
  // The answer in the receive buffer into the image's live words and `frame`; emits FrameTaken.
  void TakeLiveFrame();
  // The image's live words into `frame`; emits FrameTaken.
  void CopyLiveValues();
  // Timing probes for tests and benchmarks, around each live request: just before it leaves and
  // as soon as its answer is in (complete or not). Empty normally.
  std::function<void()> onRequest, onAnswer;
  // Interval recording: told of each answer without the answer mark (no line is written for it),
  // so a front end with a set number of attempts can end the run.
  std::function<void()> onUnmarkedAnswer;

  // --- Recording
  // The record file the recordings append to; empty: none chosen (frames are shown, not written).
  QString RecordFile;
  // Whether a new or empty RecordFile gets the header before its first line. The window's
  // default file, never chosen, gets none: its lines may follow those of earlier runs.
  bool HeaderOnNewRecordFile = true;
  // Starts RecordFile anew with the header only. False with the reason in *error.
  bool StartRecordFile(QString* error);
  // The frame into RecordFile, all of it or nothing; emits RecordLineWritten. Counted in the
  // outcome of the running recording.
  bool AppendRecordLine();
  // Starts the outcome of a recording of `linesAsked` lines (0: until stopped).
  void BeginRecording(int linesAsked);
  // The outcome of the running or last recording, its counts complete.
  const RecordingOutcome& Outcome();
  // Interval recording: a live frame every `intervalS` seconds (counted from request to
  // request) until Running leaves 1. For each whole answer: TakeLiveFrame, beforeLine,
  // AppendRecordLine, afterLine (which may end the run by clearing Running). A time-out or a
  // lost link ends it, with no line for the frame that did not come.
  void RunIntervalRecording(int intervalS, const std::function<void()>& beforeLine,
                            const std::function<void()>& afterLine);
  // Triggered recording: the sensor sends a frame on each trigger (command 50 with 1) until
  // Running leaves 1 or the link is gone; each whole, confirmed measurement goes through
  // CopyLiveValues, beforeLine, AppendRecordLine, afterLine. Ends with command 50 with 0.
  void RunTriggeredRecording(const std::function<void()>& beforeLine, const std::function<void()>& afterLine);
  // Lines of the running (or last) recording that could not be written, and why.
  int LinesLost = 0;
  QString LostReason;
  // Whether RecordLineWritten carries the line's number in its file: counting it once means
  // reading a file that may hold earlier runs, so only a subscriber that needs it asks for it.
  bool CountRecordLines = false;
  // Which files the record lines may go into (the service takes only files of its own).
  AppendTrust RecordTrust = AppendTrust::Usual;

  // Command 50 with 0: the sensor stops sending on its trigger.
  void StopTriggeredSending() { link.StopTriggeredSending(); }

  // Announces an image that changed without the sensor (a parameter file loaded or saved), so
  // subscribers see it as they see a GET or SEND.
  void AnnounceImage(const char* op, uint16_t target) { emit ImageTransferred(QString::fromLatin1(op), target); }

 signals:
  void Identified(const QString& text);
  // After a successful GET or SEND: "GET"/"SEND", and the target (1 RAM, 2 EEPROM, 3 FILE).
  void ImageTransferred(const QString& op, int target);
  // The server closed the connection, or the serial device went away during a wait.
  void LinkLost();
  // A live frame was decoded into `frame` (every loop: GO, recordings, calibration).
  void FrameTaken();
  // A record line reached the file: its number in the file (-1 when not counted), the file, the
  // time written into it.
  void RecordLineWritten(qint64 line, const QString& file, qint64 msecsUtc);

 private:
  void LinkStatus(const QString& text) override;
  void LinkTimedOut() override;
  void LinkReopening() override;
  void ServerClosed() override;
  void LinkBusy(bool busy) override;

  void ParameterAnswerExchange(uint16_t command, uint16_t index);
  void TellLinkLost();
  OperationResult Failed(OperationResult::Kind kind, int frame, int frames) const;

  bool busy_ = false;
  bool lossTold_ = false;  // LinkLost said once per loss, however many waits then fail
  std::array<uint8_t, kIdentBytes + 1> ident_{};
  std::array<uint16_t, kParamFileWordCount> received_{};
  RecordingOutcome outcome_;
  uint64_t stops_ = 0;
  int linesTried_ = 0;
  // Lines of the record file as this session has written them, so a record line names its number
  // without reading the file again; -1 until counted for countedPath_.
  qint64 fileLines_ = -1;
  QString countedPath_;
};

}  // namespace tavolux
