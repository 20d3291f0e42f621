#pragma once
// What the operator is told when a recording ends: "File has been saved!" only when it ran to
// its end (the set number, or STOP) with every line in the file, no frame lost on the way and
// every answer a measurement. Noise on the line that cost no frame is mentioned, not a loss.
#include <QString>
#include <cstdint>

namespace tavolux {

enum class RecordingEnd {
  Finished,        // the set number reached, or STOP
  Timeout,         // the sensor did not answer
  ConnectionLost,  // the server closed the connection, or the serial device went away
};

struct RecordingOutcome {
  RecordingEnd end = RecordingEnd::Finished;
  int linesTried = 0;  // lines the recording tried to write
  int linesLost = 0;   // of those, lines that could not be written
  int linesAsked = 0;  // the set number of values; 0 when the recording runs until STOP
  // Triggered recording: frames lost on the way in, and bytes skipped to regain step.
  uint64_t framesDropped = 0;  // the receive buffer was full
  uint64_t framesDamaged = 0;  // a byte lost or one too many on the line
  uint64_t framesSkipped = 0;  // out of step: skipped to regain it
  uint64_t bytesSkipped = 0;   // noise: bytes that belonged to no frame, no frame lost
  uint64_t realignments = 0;
  // Interval recording: answers without the answer mark, no measurement, so no line.
  uint64_t answersUnmarked = 0;
  QString file;        // empty: no file chosen
  QString lostReason;  // why the last lost line could not be written
};

struct ClosingMessage {
  QString title;
  QString text;
};

ClosingMessage ClosingMessageOf(const RecordingOutcome& o);

// The record file as messages name it.
QString RecordFileText(const QString& file);

}  // namespace tavolux
