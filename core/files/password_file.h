#pragma once
// The access-password file: 100 text lines, the password record on line 37 and random filler
// lines around it, so the file does not show at a glance where the record is. The record is an
// Argon2id string (salt, parameters and digest on one line).
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace tavolux {

constexpr int kPasswordFileLines = 100;
constexpr int kPasswordRecordLine = 37;  // 1-based
constexpr int kPasswordMaxLength = 20;

// Salted one-way record of a password; empty on failure (out of memory).
QString MakePasswordRecord(const QString& password);
bool VerifyPassword(const QString& record, const QString& password);
// True for a well-formed Argon2id record as crypto_pwhash_str writes it, whose time and memory
// cost are within a few times what MakePasswordRecord asks for (checking it stays quick).
bool IsPasswordRecord(const QString& record);

// Lines of a new password file around `record`; the filler comes from a generator seeded with
// `seed`.
QStringList BuildPasswordFileLines(const QString& record, uint32_t seed);
// Line 37 of the file (LF, CR LF or CR line ends), or empty when the file is missing or shorter.
QString ReadPasswordRecord(const QString& path);
// The same from the file's bytes.
QString PasswordRecordOfBytes(const QByteArray& bytes);
// Writes the file whole, for its owner alone (0600); false leaves any old file as it was and says
// why in *error.
bool WritePasswordFile(const QString& path, const QString& record, uint32_t seed,
                       QString* error = nullptr);

// "Passwords.cfg": one `key = value` a line. The value is the rest of the line as written, so an
// Argon2id record with its commas and '=' stays whole; one pair of double quotes around it is
// dropped. Blank lines, lines starting with '#' or ';' and [section] lines are skipped; a key given
// twice keeps its last value.
QHash<QString, QString> ParsePasswordSettings(const QByteArray& bytes);
// The same from a file; empty when it cannot be read, with the reason in *why (may be null):
// only a regular file is read.
QHash<QString, QString> ReadPasswordSettings(const QString& path, QString* why = nullptr);

}  // namespace tavolux
