#pragma once
// Files that the program rewrites whole (settings, server list, parameter files, the password
// file, the simulator's EEPROM image, attribute files, graph exports) all go through
// SaveWholeFile, so none of them can be replaced by a half-written or empty file when the disk is
// full, and none is written through another user's link (core/files/file_trust.h).
#include <QByteArray>
#include <QString>

namespace tavolux {

// Who may read a file written whole.
enum class FileAccess {
  Usual,      // as the user's umask says; an existing file keeps its mode
  OwnerOnly,  // its owner alone (0600) from its first byte on, however it was before
};

// Where a whole-file save of `path` would go (every link followed as ResolveForWriting allows),
// in *target. False with the reason, naming the file, when a link may not be followed or when
// something other than a regular file is there (a device, a FIFO, a socket, a folder, or a link
// to one): the save would rename over it, and as root that replaces /dev/null.
bool CheckWholeFileTarget(const QString& path, QString* target, QString* why);

// Writes bytes to a temporary file beside path, flushes and checks it, and only then renames it
// over path. A buffered write can look successful and fail only when it reaches the disk, and
// committing such a file would put an empty file in place of the old one; so any failure cancels
// instead, and the old file stays byte for byte. *error (may be null) then says why. A symbolic
// link in path is followed only as ResolveForWriting allows, and only a regular file is replaced
// (CheckWholeFileTarget).
bool SaveWholeFile(const QString& path, const QByteArray& bytes, QString* error = nullptr,
                   FileAccess access = FileAccess::Usual);

// What the operator reads when a save failed: the file (with the platform's separators), the
// reason, and that the old content is kept (or, when there was no file, that none was created).
// Call it after the failed save.
QString SaveFailedText(const QString& path, const QString& reason);

// A file name as a one-line message shows it: a line break or other control character in it is
// written escaped (\n, \t, \x1b), so the message stays one line and the name can still be told.
QString EscapedFileName(const QString& name);

// The platform's text-file line end.
QByteArray TextLineEnd();

}  // namespace tavolux
