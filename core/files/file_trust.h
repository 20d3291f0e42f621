#pragma once
// Whom the program's files may be trusted to and from, on a PC that several users share:
// - every file the program writes follows a symbolic link only where the kernel's own
//   protection of links (fs.protected_symlinks) would, whether or not the machine turns it on;
// - the site's password settings count only while nobody but root can change them;
// - the settings folder and the secrets in it are their owner's alone.
// Everything that writes a file goes through SaveWholeFile (whole_file.h) or OpenForAppending
// (below), so each front end gets the same rule.
#include <QFile>
#include <QString>

namespace tavolux {

// The path with every symbolic link in it followed, link by link, as the kernel follows them
// with protected_symlinks on: a link that lies in a sticky folder everyone may write (/tmp) is
// followed only when it belongs to this user (the effective user) or to the folder's owner. Such
// a link of another user in any part of the path gives false and the reason, naming the link; so
// does a loop. A part that does not exist ends the resolving: the write that follows names it.
// Without symbolic links (Windows) the path comes back as it is.
bool ResolveForWriting(const QString& path, QString* resolved, QString* why);

// True when new names in the folder of `path` can be taken by anyone: a sticky folder that
// everyone may write.
bool InSharedFolder(const QString& path);

// How far an append trusts the file it finds at the path.
enum class AppendTrust {
  // Any regular file this user may write (the window's and the command line's recordings).
  Usual,
  // Only a file of this user's own, on a way nobody else can change (TrustOfPath): the
  // unattended service, which often runs as root. In a folder others may put names into, the
  // file is made here (O_EXCL) or it is one of ours with no other name (a hard link another
  // user made to someone's file is refused).
  OwnFileOnly,
};

// Opens `path` for appending, and makes it when it is not there, through ResolveForWriting and
// without following a link at its last part (one planted after the check is refused, not
// followed). Only a regular file, checked without waiting (a FIFO or a device is refused). False
// with the reason in *why, naming the file.
bool OpenForAppending(QFile& file, const QString& path, QString* why,
                      AppendTrust trust = AppendTrust::Usual);

// Opens `path` only when it is a regular file, and never waits to find out: a FIFO or a device
// planted where a file is expected would otherwise hang the open (a FIFO with no writer) or be
// written into (/dev/full, /dev/null). `flags` are open(2)'s; O_NONBLOCK is added for the open
// and taken off again once the file is known to be regular. Gives the descriptor (close-on-exec),
// or -1 with the reason in *why, naming the file. Without POSIX (Windows) it opens as usual.
int OpenRegularFile(const QString& path, int flags, QString* why, unsigned mode = 0666);

// The same into a QFile for reading (`file` owns the descriptor). False with *why.
bool OpenRegularForReading(QFile& file, const QString& path, QString* why);

// The same, and only a file of this user's own (the effective user): what another user put
// there is refused, naming its owner. Without `followLink`, a symbolic link there is refused too.
bool OpenOwnForReading(QFile& file, const QString& path, QString* why, bool followLink = true);

// Who besides `user` and root can change where `path` leads, as sshd's StrictModes asks it:
// every folder the way goes through, its links followed, must belong to root or `user` and be
// writable by nobody else, but for a sticky folder of root's (/tmp), in which only a name's owner
// can take it away (so a link there must be root's or `user`'s).
struct PathTrust {
  QString resolved;  // the path with its links followed; a missing part ends the resolving
  QString way;       // what is wrong on the way to the last part; empty when nothing
  // What lets others put names into the last part's folder; empty when nobody may.
  QString sharedFolder;
  // That folder is a sticky folder of root's: others may add names, not take ours away.
  bool stickyFolder = false;
};
PathTrust TrustOfPath(const QString& path, uint user);

// Empty when nobody but `user` and root can change `path` (a file or a folder, its links
// followed): it belongs to root or `user`, neither group nor everyone may write it, and the way
// to it (TrustOfPath) lets nobody else replace it. Otherwise what is wrong, naming the file or
// folder. A missing one is a problem too.
QString UntrustedPath(const QString& path, uint user);

// Who `uid` is, for messages: "name (uid)".
QString UserNameOf(uint uid);

// Empty when nobody but `owner` (root, for the site's files) can change `path`: the file, its
// folder and, for a link, the file and folder it leads to belong to `owner` and neither group nor
// everyone may write them. Otherwise what is wrong, in words for an administrator. A missing
// file is no problem here.
// With `orRoot`, what belongs to root counts as the owner's too (a file of the administrator's
// in /etc).
QString ChangeableByOthers(const QString& path, uint owner, bool orRoot = false);

// Empty when only its owner (and root) may write the folder; otherwise why not.
QString FolderOpenToOthers(const QString& dir);

// Empty when nobody but its owner may open `path` (no permission for group or everyone), as ssh
// wants of a private key; otherwise the mode it has.
QString SecretOpenToOthers(const QString& path);

// Makes `dir` and any missing folder above it, each readable by its owner only from the moment
// it exists. False with the reason in *why.
bool MakeOwnerOnlyFolder(const QString& dir, QString* why);
// The same with `mode` (less the umask) for each folder it makes.
bool MakeFolder(const QString& dir, unsigned mode, QString* why);

}  // namespace tavolux
