#include "core/files/file_trust.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <deque>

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

bool ResolveForWriting(const QString& path, QString* resolved, QString* why) {
#ifdef Q_OS_UNIX
  if (path.isEmpty()) {
    *resolved = path;
    return true;
  }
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
    if (::lstat(next.constData(), &st) != 0) {
      // Missing (or not ours to look into): the rest stays as written, and the write fails on it
      // with the system's own reason.
      done = next;
      for (const QByteArray& rest : todo) done += '/' + rest;
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      done = next;
      // Past a file nothing resolves (the system says "Not a directory"), not even a "..".
      if (!S_ISDIR(st.st_mode) && !todo.empty()) {
        for (const QByteArray& rest : todo) done += '/' + rest;
        break;
      }
      continue;
    }
    const QByteArray folder = done.isEmpty() ? QByteArray("/") : done;
    struct stat dir {};
    if (::stat(folder.constData(), &dir) == 0 && SharedFolder(dir) && st.st_uid != ::geteuid() &&
        st.st_uid != dir.st_uid) {
      *why =
          QStringLiteral(
              "%1 is a symbolic link of %2 in %3, a folder that everyone may write; such a link is "
              "not followed, as the system follows it only for its owner or the folder's")
              .arg(Native(next), UserName(st.st_uid), Native(folder));
      return false;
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
  *resolved = QFile::decodeName(done.isEmpty() ? QByteArray("/") : done);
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

int OpenRegularFile(const QString& path, int flags, QString* why, unsigned mode) {
#ifdef Q_OS_UNIX
  const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) {
    // ENXIO: a FIFO without a reader, or a device without its driver, opened for writing.
    *why = errno == ENXIO ? QStringLiteral("%1 is not a regular file; refused").arg(Native(path))
                          : QStringLiteral("%1: %2").arg(Native(path), ErrorText(errno));
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int saved = errno;
    ::close(fd);
    *why = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISSOCK(st.st_mode) ||
                   S_ISDIR(st.st_mode)
               ? QStringLiteral("%1 is not a regular file; refused").arg(Native(path))
               : QStringLiteral("%1: %2").arg(Native(path), ErrorText(saved));
    return -1;
  }
  if ((flags & O_NONBLOCK) == 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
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
  if (fd < 0) return false;
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    *why = QStringLiteral("%1: %2").arg(Native(path), file.errorString());
    return false;
  }
  return true;
#else
  if (file.open(QIODevice::ReadOnly)) return true;
  *why = QStringLiteral("%1: %2").arg(Native(path), file.errorString());
  return false;
#endif
}

bool OpenForAppending(QFile& file, const QString& path, QString* why) {
  QString target;
  if (!ResolveForWriting(path, &target, why)) return false;
  const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered;
#ifdef Q_OS_UNIX
  const int fd = ::open(QFile::encodeName(target).constData(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    *why = errno == ELOOP
               ? QStringLiteral("%1 became a symbolic link while it was opened; it is not followed")
                     .arg(Native(target))
               : ErrorText(errno);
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
  file.setFileName(target);
  if (file.open(mode)) return true;
  *why = file.errorString();
  return false;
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

bool MakeOwnerOnlyFolder(const QString& dir, QString* why) {
#ifdef Q_OS_UNIX
  const QByteArray whole = QFile::encodeName(QDir::cleanPath(QFileInfo(dir).absoluteFilePath()));
  // Each missing folder is made closed, in one step: made open and closed afterwards, it would
  // stand open for a moment to anyone who watches for it.
  for (qsizetype at = 1; at <= whole.size(); ++at) {
    if (at < whole.size() && whole[at] != '/') continue;
    const QByteArray part = whole.left(at);
    struct stat st {};
    if (::stat(part.constData(), &st) == 0 || ::mkdir(part.constData(), 0700) == 0 ||
        errno == EEXIST)
      continue;
    *why = QStringLiteral("%1: %2").arg(Native(part), ErrorText(errno));
    return false;
  }
  if (QFileInfo(dir).isDir()) return true;
  *why = QStringLiteral("%1 is not a folder").arg(Native(dir));
  return false;
#else
  if (QDir().mkpath(dir)) return true;
  *why = QStringLiteral("The folder could not be made.");
  return false;
#endif
}

}  // namespace tavolux
