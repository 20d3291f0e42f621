#pragma once
// The JSON payloads of the plant-network messages, one object per message in UTF-8. The frame
// payloads are written by a small fixed formatter into the caller's buffer: they go out once per
// frame of every loop and must cost next to nothing.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "core/model/measurement_frame.h"

namespace tavolux {

constexpr int kIsoUtcLength = 24;  // 2026-12-15T16:21:45.123Z
// Milliseconds since 1970-01-01 UTC as ISO 8601 with milliseconds; writes exactly 24 characters.
void FormatIsoUtc(int64_t msecs, char* out);

// "X/Y INT", "s/i M", "X/Y/INT", "s/i/M"; nullptr for a code the sensor does not define.
const char* CalcmodeName(uint16_t calcmode);

// The identification text as one topic level: letters, digits, '-', '.' and '_' kept, every
// other run of characters one '_', none at either end; "sensor" when nothing is left.
QString TopicSafe(const QString& ident);

// A JSON string literal, quotes included.
QByteArray JsonString(const QString& text);

// The live message of one frame; returns its length (0 when `cap` is too small; 256 is enough).
int WriteFramePayload(char* out, size_t cap, const MeasurementFrame& f, uint16_t calcmode, int64_t msecs);
// The record message: the frame's fields and the line's number and file.
QByteArray RecordPayload(const MeasurementFrame& f, uint16_t calcmode, int64_t msecs, int64_t line,
                         const QString& file);
// A record line read back from its file and sent again (after a crash, or after the broker was
// away longer than the queue holds): the file's fields only (it keeps no group), marked
// "replayed".
QByteArray ReplayedRecordPayload(const MeasurementFrame& f, uint16_t calcmode, int64_t msecs, int64_t line,
                                 const QString& file);
// The parameter image after a GET or SEND: `op` "GET"/"SEND", `target` "RAM"/"EEPROM"/"FILE".
QByteArray ParametersPayload(const uint16_t* words, int count, const char* op, const char* target, int64_t msecs);
// Status: "online" or "offline", with the identification; no time when msecs < 0 (the will,
// made at connection time, would carry a stale one).
QByteArray StatusPayload(const char* state, const QString& ident, int64_t msecs);
// The same with why the sensor is down ("reason") and what goes wrong while it runs
// ("warning": a full disk, an unwritable state folder, a broker that is behind); each only when
// not empty.
QByteArray StatusPayload(const char* state, const QString& ident, int64_t msecs, const QString& reason,
                         const QString& warning);
// Record messages lost to a full queue while the broker was away.
QByteArray DroppedPayload(uint64_t dropped, uint64_t droppedTotal, int64_t msecs);

}  // namespace tavolux
