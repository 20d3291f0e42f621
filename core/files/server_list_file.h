#pragma once
// "IPComboBox.cfg": the remembered servers, newest first. Each entry is one record of exactly
// 100 bytes (the name, then zero bytes) followed by a line end. Widget-free.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tavolux {

constexpr int kServerRecordBytes = 100;
constexpr int kServerNameBytes = kServerRecordBytes - 1;  // the record always ends in a zero
constexpr int kMaxServers = 10;

// Entries in file order: each name ends at its first zero byte, empty names and repeats are
// skipped, at most ten are taken. Reads records by line, so files written with CR LF (102-byte
// lines) or by hand (short lines) read as well as the program's own.
QStringList ParseServerList(const QByteArray& bytes);
// At most ten records, each name cut to 99 bytes without splitting a character.
QByteArray FormatServerList(const QStringList& servers);
// The bytes a name keeps in a record.
QByteArray ServerRecordName(const QString& name);

// Empty when the file does not exist.
QStringList ReadServerListFile(const QString& path);
// Rewrites the file whole; a failed save leaves the old one intact and says why in *error.
bool WriteServerListFile(const QString& path, const QStringList& servers, QString* error = nullptr);

}  // namespace tavolux
