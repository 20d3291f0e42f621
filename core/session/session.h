#pragma once
// One sensor: its link, its parameter image, its last live frame, its identification, the run
// flag of its loops, and the operations on it. Front ends (the window, the command line, the
// service) read their controls or options into the image, call an operation, and show the
// result and the events; nothing here knows of panels or popups.
//
// The operations wait in nested event loops that sleep until bytes, a deadline or other input
// arrive; a session lives on one thread, so a service that watches many sensors gives each
// session a thread of its own and the waits of one never hold another back.
#include <QObject>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

#include "core/link/link_observer.h"
#include "core/link/sensor_link.h"
#include "core/model/measurement_frame.h"
#include "core/model/parameter_block.h"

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
  // Told of the link's status, time-outs and a closed server, after the session has acted on them.
  LinkObserver* FrontEnd = nullptr;

  // The pause before identifying, after triggered sending was stopped.
  static constexpr double kDefaultIdentPauseS = 0.1;
  static constexpr int kEepromStorePauseMs = 500;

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
  // SEND: the image's block (packed by the caller) to RAM, and with EEPROM stored there.
  OperationResult WriteImage(uint16_t target);

  // Announces an image that changed without the sensor (a parameter file loaded or saved), so
  // subscribers see it as they see a GET or SEND.
  void AnnounceImage(const char* op, uint16_t target) { emit ImageTransferred(QString::fromLatin1(op), target); }

 signals:
  void Identified(const QString& text);
  // After a successful GET or SEND: "GET"/"SEND", and the target (1 RAM, 2 EEPROM, 3 FILE).
  void ImageTransferred(const QString& op, int target);
  // The server closed the connection, or the serial device went away during a wait.
  void LinkLost();

 private:
  void LinkStatus(const QString& text) override;
  void LinkTimedOut() override;
  void LinkReopening() override;
  void ServerClosed() override;
  void LinkBusy(bool busy) override;

  void ParameterAnswerExchange(uint16_t command, uint16_t index);
  OperationResult Failed(OperationResult::Kind kind, int frame, int frames) const;

  std::array<uint8_t, kIdentBytes + 1> ident_{};
};

}  // namespace tavolux
