#include "core/files/file_trust.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <deque>
#include <functional>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavolux {

namespace {

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

QString ErrorText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

#ifdef Q_OS_UNIX
QString Native(const QByteArray& path) { return Native(QFile::decodeName(path)); }

QString UserName(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
    return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(found->pw_name)).arg(uid);
  return QStringLiteral("uid %1").arg(uid);
}

// A sticky folder that everyone may write: anyone can put a name into it, and only the owner of
// a name (or of the folder) can take it away again.
bool SharedFolder(const struct stat& dir) {
  return (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
}

// What is wrong with one file or folder that only `owner` may change; empty when nothing.
QString OthersMayChange(const QString& what, const QByteArray& path, uid_t owner, bool orRoot) {
  struct stat st {};
  if (::stat(path.constData(), &st) != 0)
    return QStringLiteral("%1 %2 cannot be examined (%3)")
        .arg(what, Native(path), ErrorText(errno));
  if (st.st_uid != owner && !(orRoot && st.st_uid == 0))
    return QStringLiteral("%1 %2 belongs to %3, not to %4")
        .arg(what, Native(path), UserName(st.st_uid), UserName(owner));
  if (st.st_mode & S_IWOTH)
    return QStringLiteral("everyone may write %1 %2").arg(what, Native(path));
  if (st.st_mode & S_IWGRP)
    return QStringLiteral("its group may write %1 %2").arg(what, Native(path));
  return {};
}

QByteArray FolderOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash <= 0 ? QByteArray("/") : path.left(slash);
}
#endif

}  // namespace

#ifdef Q_OS_UNIX
namespace {

enum class Step { Go, End, Fail };

// Walks `path` part by part and follows every symbolic link as the kernel does. `look` sees each
// part as `next` in `folder` (`st` its lstat, null when it is missing; `more`: parts follow it)
// and says: Go on (into a folder, along a link), End here (the rest stays as written), or Fail
// (with *why). Gives the path walked, or false with *why (also for a loop or an unreadable link).
bool WalkPath(const QString& path,
              const std::function<Step(const QByteArray& folder, const QByteArray& next,
                                       const struct stat* st, bool more)>& look,
              QByteArray* walked, QString* why) {
  const QByteArray whole =
      QFile::encodeName(QDir::isAbsolutePath(path) ? path : QDir::currentPath() + '/' + path);
  std::deque<QByteArray> todo;
  for (const QByteArray& part : whole.split('/')) todo.push_back(part);
  // The folders gone through so far, every link in them followed; empty for the root.
  QByteArray done;
  int links = 0;
  while (!todo.empty()) {
    const QByteArray part = todo.front();
    todo.pop_front();
    if (part.isEmpty() || part == ".") continue;
    if (part == "..") {
      done.truncate(qMax<qsizetype>(0, done.lastIndexOf('/')));
      continue;
    }
    const QByteArray next = done + '/' + part;
    struct stat st {};
    const bool found = ::lstat(next.constData(), &st) == 0;
    const bool more = !todo.empty();
    const Step step =
        look(done.isEmpty() ? QByteArray("/") : done, next, found ? &st : nullptr, more);
    if (step == Step::Fail) return false;
    if (step == Step::End) {
      done = next;
      for (const QByteArray& rest : todo) done += '/' + rest;
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      done = next;
      continue;
    }
    if (++links > 40) {
      *why = QStringLiteral("%1: %2").arg(Native(whole), ErrorText(ELOOP));
      return false;
    }
    QByteArray target(PATH_MAX, '\0');
    const ssize_t n =
        ::readlink(next.constData(), target.data(), static_cast<size_t>(target.size()));
    if (n < 0 || n >= target.size()) {
      *why = QStringLiteral("%1: %2").arg(Native(next), ErrorText(n < 0 ? errno : ENAMETOOLONG));
      return false;
    }
    target.truncate(n);
    if (target.startsWith('/')) done.clear();
    const QList<QByteArray> parts = target.split('/');
    for (auto it = parts.crbegin(); it != parts.crend(); ++it) todo.push_front(*it);
  }
  *walked = done.isEmpty() ? QByteArray("/") : done;
  return true;
}

}  // namespace
#endif

bool ResolveForWriting(const QString& path, QString* resolved, QString* why) {
#ifdef Q_OS_UNIX
  if (path.isEmpty()) {
    *resolved = path;
    return true;
  }
  const auto look = [why](const QByteArray& folder, const QByteArray& next, const struct stat* st,
                          bool more) {
    // Missing (or not ours to look into): the rest stays as written, and the write fails on it
    // with the system's own reason. Past a file nothing resolves (the system says "Not a
    // directory"), not even a "..".
    if (!st || (!S_ISLNK(st->st_mode) && !S_ISDIR(st->st_mode) && more)) return Step::End;
    if (!S_ISLNK(st->st_mode)) return Step::Go;
    struct stat dir {};
    if (::stat(folder.constData(), &dir) == 0 && SharedFolder(dir) && st->st_uid != ::geteuid() &&
        st->st_uid != dir.st_uid) {
      *why =
          QStringLiteral(
              "%1 is a symbolic link of %2 in %3, a folder that everyone may write; such a link is "
              "not followed, as the system follows it only for its owner or the folder's")
              .arg(Native(next), UserName(st->st_uid), Native(folder));
      return Step::Fail;
    }
    return Step::Go;
  };
  QByteArray walked;
  if (!WalkPath(path, look, &walked, why)) return false;
  *resolved = QFile::decodeName(walked);
  return true;
#else
  Q_UNUSED(why);
  *resolved = path;
  return true;
#endif
}

bool InSharedFolder(const QString& path) {
#ifdef Q_OS_UNIX
  struct stat dir {};
  return ::stat(FolderOf(QFile::encodeName(QFileInfo(path).absoluteFilePath())).constData(),
                &dir) == 0 &&
         SharedFolder(dir);
#else
  Q_UNUSED(path);
  return false;
#endif
}

#ifdef Q_OS_UNIX
namespace {

constexpr int kNotRegular = -2;

// open(2) that never waits (a FIFO without a writer, a device), then fstat: the descriptor,
// blocking again unless `flags` asked otherwise; -1 with errno when the open fails, kNotRegular
// when what is there is no regular file (closed again).
int OpenNoWait(const QByteArray& name, int flags, mode_t mode, struct stat* st) {
  const int fd = ::open(name.constData(), flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return errno == ENXIO ? kNotRegular : -1;  // ENXIO: a FIFO without a reader
  if (::fstat(fd, st) != 0) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  if (!S_ISREG(st->st_mode)) {
    ::close(fd);
    return kNotRegular;
  }
  if ((flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// `file` takes over a descriptor opened for reading.
bool AdoptForReading(QFile& file, int fd, const QString& path, QString* why) {
  if (file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return true;
  ::close(fd);
  *why = QStringLiteral("%1: %2").arg(Native(path), file.errorString());
  return false;
}

QString NotRegularText(const QString& path) {
  return QStringLiteral("%1 is not a regular file; refused").arg(Native(path));
}

QString OpenFailedText(const QString& path, int fd, int error, int flags) {
  if (fd == kNotRegular) return NotRegularText(path);
  if (error == ELOOP && (flags & O_NOFOLLOW))
    return QStringLiteral("%1 is a symbolic link; it is not followed").arg(Native(path));
  return QStringLiteral("%1: %2").arg(Native(path), ErrorText(error));
}

QString Owners(uid_t user) {
  return user == 0 ? UserName(0) : QStringLiteral("root or %1").arg(UserName(user));
}

bool OwnerTrusted(uid_t owner, uid_t user) { return owner == 0 || owner == user; }

// Why others than `user` and root may put names into a folder; empty when nobody may.
QString FolderOpenTo(const QByteArray& dir, const struct stat& st, uid_t user) {
  if (!OwnerTrusted(st.st_uid, user))
    return QStringLiteral("the folder %1 belongs to %2, not to %3")
        .arg(Native(dir), UserName(st.st_uid), Owners(user));
  if (st.st_mode & S_IWOTH)
    return QStringLiteral("everyone may write the folder %1").arg(Native(dir));
  if (st.st_mode & S_IWGRP)
    return QStringLiteral("its group may write the folder %1").arg(Native(dir));
  return {};
}

}  // namespace
#endif

int OpenRegularFile(const QString& path, int flags, QString* why, unsigned mode) {
#ifdef Q_OS_UNIX
  struct stat st {};
  const int fd = OpenNoWait(QFile::encodeName(path), flags, static_cast<mode_t>(mode), &st);
  if (fd < 0) *why = OpenFailedText(path, fd, errno, flags);
  return fd < 0 ? -1 : fd;
#else
  Q_UNUSED(flags);
  Q_UNUSED(mode);
  *why = QStringLiteral("%1: not supported here").arg(Native(path));
  return -1;
#endif
}

bool OpenRegularForReading(QFile& file, const QString& path, QString* why) {
  file.setFileName(path);
#ifdef Q_OS_UNIX
  const int fd = OpenRegularFile(path, O_RDONLY, why);
  return fd >= 0 && AdoptForReading(file, fd, path, why);
#else
  if (file.open(QIODevice::ReadOnly)) return true;
  *why = QStringLiteral("%1: %2").arg(Native(path), file.errorString());
  return false;
#endif
}

bool OpenOwnForReading(QFile& file, const QString& path, QString* why, bool followLink) {
  file.setFileName(path);
#ifdef Q_OS_UNIX
  const int fd = OpenRegularFile(path, O_RDONLY | (followLink ? 0 : O_NOFOLLOW), why);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    *why = QStringLiteral("%1 belongs to %2, not to %3")
               .arg(Native(path), UserName(st.st_uid), UserName(::geteuid()));
    ::close(fd);
    return false;
  }
  return AdoptForReading(file, fd, path, why);
#else
  Q_UNUSED(followLink);
  return OpenRegularForReading(file, path, why);
#endif
}

bool OpenForAppending(QFile& file, const QString& path, QString* why, AppendTrust trust) {
  QString target;
  if (!ResolveForWriting(path, &target, why)) return false;
  const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
#ifdef Q_OS_UNIX
  const uid_t self = ::geteuid();
  bool shared = false;
  if (trust == AppendTrust::OwnFileOnly) {
    const PathTrust t = TrustOfPath(path, self);
    if (!t.way.isEmpty()) {
      *why = QStringLiteral("%1 is not trusted: %2; refused").arg(Native(path), t.way);
      return false;
    }
    shared = !t.sharedFolder.isEmpty();
  }
  const QByteArray name = QFile::encodeName(target);
  const int append = O_WRONLY | O_APPEND | O_NOFOLLOW;
  struct stat st {};
  int fd = -1;
  if (trust == AppendTrust::Usual) {
    fd = OpenNoWait(name, append | O_CREAT, 0666, &st);
  } else {
    // The file there, or one made now with O_EXCL: never a name that another user put there
    // between a look and the open.
    for (int tries = 0; tries < 3; ++tries) {
      fd = OpenNoWait(name, append, 0, &st);
      if (fd != -1 || errno != ENOENT) break;
      fd = OpenNoWait(name, append | O_CREAT | O_EXCL, 0666, &st);
      if (fd != -1 || errno != EEXIST) break;
    }
  }
  if (fd < 0) {
    const int error = errno;
    *why = fd == kNotRegular ? NotRegularText(target)
           : error == ELOOP
               ? QStringLiteral("%1 became a symbolic link while it was opened; it is not followed")
                     .arg(Native(target))
               : ErrorText(error);
    return false;
  }
  QString refused;
  if (trust == AppendTrust::OwnFileOnly && st.st_uid != self)
    refused = QStringLiteral("%1 belongs to %2, not to %3; another user's file is not appended to")
                  .arg(Native(target), UserName(st.st_uid), UserName(self));
  else if (shared && st.st_nlink > 1)
    refused =
        QStringLiteral("%1 has another name (a hard link) in a folder others may write; refused")
            .arg(Native(target));
  if (!refused.isEmpty()) {
    ::close(fd);
    *why = refused;
    return false;
  }
  file.setFileName(target);
  if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    *why = file.errorString();
    return false;
  }
  return true;
#else
  Q_UNUSED(trust);
  file.setFileName(target);
  if (file.open(mode)) return true;
  *why = file.errorString();
  return false;
#endif
}

PathTrust TrustOfPath(const QString& path, uint user) {
  PathTrust out;
#ifdef Q_OS_UNIX
  const uid_t u = static_cast<uid_t>(user);
  const auto look = [&out, u](const QByteArray& folder, const QByteArray& next,
                              const struct stat* st, bool more) {
    struct stat dir {};
    if (::stat(folder.constData(), &dir) != 0) {
      out.way = QStringLiteral("the folder %1 cannot be examined (%2)")
                    .arg(Native(folder), ErrorText(errno));
      return Step::Fail;
    }
    const QString open = FolderOpenTo(folder, dir, u);
    const bool sticky = dir.st_uid == 0 && (dir.st_mode & S_ISVTX);
    const bool link = st && S_ISLNK(st->st_mode);
    if (!link && (!more || !st || !S_ISDIR(st->st_mode))) {
      // The last part (or one past which nothing resolves): its folder decides who may put a
      // name there; what the name holds is the caller's to look at.
      out.sharedFolder = open;
      out.stickyFolder = !open.isEmpty() && sticky;
      return Step::End;
    }
    // A folder or a link on the way: whoever may replace it decides where the path leads. In a
    // sticky folder of root's only its owner can.
    if (!open.isEmpty() && !(sticky && OwnerTrusted(st->st_uid, u))) {
      out.way = sticky ? QStringLiteral("%1 in %2 belongs to %3, not to %4")
                             .arg(Native(next), Native(folder), UserName(st->st_uid), Owners(u))
                       : open;
      return Step::Fail;
    }
    return Step::Go;
  };
  QByteArray walked;
  QString why;
  if (!WalkPath(path, look, &walked, &why)) {
    if (out.way.isEmpty()) out.way = why;
    return out;
  }
  out.resolved = QFile::decodeName(walked);
#else
  Q_UNUSED(user);
  out.resolved = path;
#endif
  return out;
}

QString UntrustedPath(const QString& path, uint user) {
#ifdef Q_OS_UNIX
  const PathTrust t = TrustOfPath(path, user);
  if (!t.way.isEmpty()) return t.way;
  if (!t.sharedFolder.isEmpty() && !t.stickyFolder) return t.sharedFolder;
  struct stat st {};
  const QByteArray name = QFile::encodeName(t.resolved);
  if (::stat(name.constData(), &st) != 0)
    return QStringLiteral("%1 cannot be examined (%2)").arg(Native(t.resolved), ErrorText(errno));
  const QString what =
      S_ISDIR(st.st_mode) ? QStringLiteral("the folder") : QStringLiteral("the file");
  const uid_t u = static_cast<uid_t>(user);
  if (!OwnerTrusted(st.st_uid, u))
    return QStringLiteral("%1 %2 belongs to %3, not to %4")
        .arg(what, Native(t.resolved), UserName(st.st_uid), Owners(u));
  if (st.st_mode & S_IWOTH)
    return QStringLiteral("everyone may write %1 %2").arg(what, Native(t.resolved));
  if (st.st_mode & S_IWGRP)
    return QStringLiteral("its group may write %1 %2").arg(what, Native(t.resolved));
  return {};
#else
  Q_UNUSED(path);
  Q_UNUSED(user);
  return {};
#endif
}

QString UserNameOf(uint uid) {
#ifdef Q_OS_UNIX
  return UserName(static_cast<uid_t>(uid));
#else
  return QStringLiteral("uid %1").arg(uid);
#endif
}

QString ChangeableByOthers(const QString& path, uint owner, bool orRoot) {
#ifdef Q_OS_UNIX
  const QByteArray file = QFile::encodeName(QFileInfo(path).absoluteFilePath());
  struct stat st {};
  if (::lstat(file.constData(), &st) != 0) return {};
  const uid_t o = static_cast<uid_t>(owner);
  QString wrong = OthersMayChange(QStringLiteral("the folder"), FolderOf(file), o, orRoot);
  if (wrong.isEmpty() && S_ISLNK(st.st_mode)) {
    // The link lies in a folder of the owner's; what it leads to must be as safe.
    const QByteArray real = QFile::encodeName(QFileInfo(path).canonicalFilePath());
    if (real.isEmpty()) return {};  // dangling: there is nothing to read
    wrong = OthersMayChange(QStringLiteral("the folder"), FolderOf(real), o, orRoot);
  }
  if (wrong.isEmpty()) wrong = OthersMayChange(QStringLiteral("the file"), file, o, orRoot);
  return wrong;
#else
  Q_UNUSED(path);
  Q_UNUSED(owner);
  Q_UNUSED(orRoot);
  return {};
#endif
}

QString FolderOpenToOthers(const QString& dir) {
#ifdef Q_OS_UNIX
  struct stat st {};
  if (::stat(QFile::encodeName(dir).constData(), &st) != 0) return {};
  if (st.st_uid != ::geteuid() && st.st_uid != 0)
    return QStringLiteral("it belongs to %1").arg(UserName(st.st_uid));
  if (st.st_mode & S_IWOTH) return QStringLiteral("everyone may write it");
  if (st.st_mode & S_IWGRP) return QStringLiteral("its group may write it");
  return {};
#else
  Q_UNUSED(dir);
  return {};
#endif
}

QString SecretOpenToOthers(const QString& path) {
#ifdef Q_OS_UNIX
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0 || (st.st_mode & 077) == 0) return {};
  return QStringLiteral("mode %1").arg(st.st_mode & 0777, 4, 8, QLatin1Char('0'));
#else
  Q_UNUSED(path);
  return {};
#endif
}

bool MakeOwnerOnlyFolder(const QString& dir, QString* why) { return MakeFolder(dir, 0700, why); }

bool MakeFolder(const QString& dir, unsigned mode, QString* why) {
#ifdef Q_OS_UNIX
  const QByteArray whole = QFile::encodeName(QDir::cleanPath(QFileInfo(dir).absoluteFilePath()));
  // Each missing folder is made with its mode, in one step: made open and closed afterwards, it
  // would stand open for a moment to anyone who watches for it.
  for (qsizetype at = 1; at <= whole.size(); ++at) {
    if (at < whole.size() && whole[at] != '/') continue;
    const QByteArray part = whole.left(at);
    struct stat st {};
    if (::stat(part.constData(), &st) == 0 ||
        ::mkdir(part.constData(), static_cast<mode_t>(mode)) == 0 || errno == EEXIST)
      continue;
    *why = QStringLiteral("%1: %2").arg(Native(part), ErrorText(errno));
    return false;
  }
  if (QFileInfo(dir).isDir()) return true;
  *why = QStringLiteral("%1 is not a folder").arg(Native(dir));
  return false;
#else
  Q_UNUSED(mode);
  if (QDir().mkpath(dir)) return true;
  *why = QStringLiteral("The folder could not be made.");
  return false;
#endif
}

}  // namespace tavolux
