#include "core/files/whole_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

#include "core/files/file_trust.h"

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavolux {

bool CheckWholeFileTarget(const QString& path, QString* target, QString* why) {
  if (!ResolveForWriting(path, target, why)) return false;
#ifdef Q_OS_UNIX
  // lstat of the resolved name: a link to /dev/null has become /dev/null itself by now.
  struct stat st {};
  if (::lstat(QFile::encodeName(*target).constData(), &st) != 0 || S_ISREG(st.st_mode)) return true;
  const QString what = S_ISDIR(st.st_mode) ? QStringLiteral("a folder, not a regular file")
                                           : QStringLiteral("not a regular file");
  const QString name = QDir::toNativeSeparators(path);
  *why = QDir::cleanPath(QFileInfo(path).absoluteFilePath()) == *target
             ? QStringLiteral("%1 is %2; refused").arg(name, what)
             : QStringLiteral("%1 leads to %2, which is %3; refused").arg(name, QDir::toNativeSeparators(*target), what);
  return false;
#else
  return true;
#endif
}

bool SaveWholeFile(const QString& path, const QByteArray& bytes, QString* error,
                   FileAccess access) {
  auto failed = [error](const QString& reason) {
    if (error) *error = reason.isEmpty() ? QStringLiteral("Unknown error") : reason;
    return false;
  };
  // QSaveFile follows links by itself, past the rule the kernel keeps for sticky folders: it
  // gets the path with every link already followed as that rule allows.
  QString target, why;
  if (!CheckWholeFileTarget(path, &target, &why)) return failed(why);

  // A name that is new in a folder where anyone may put names (/tmp) is claimed first, with
  // O_EXCL: a link planted there after the check above makes the claim fail instead of being
  // followed. A file for its owner alone is claimed the same way with mode 0600, and an old one
  // is narrowed to it, because QSaveFile gives its temporary file the mode of the file it
  // replaces, from before the first byte is written.
  bool claimed = false;
#ifdef Q_OS_UNIX
  const QByteArray name = QFile::encodeName(target);
  struct stat st {};
  const bool exists = ::lstat(name.constData(), &st) == 0;
  if (!exists && (access == FileAccess::OwnerOnly || InSharedFolder(target))) {
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          access == FileAccess::OwnerOnly ? 0600 : 0666);
    if (fd < 0) return failed(QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    claimed = true;
  } else if (exists && access == FileAccess::OwnerOnly && (st.st_mode & 077) != 0 &&
             ::chmod(name.constData(), st.st_mode & 0700) != 0) {
    return failed(QString::fromLocal8Bit(std::strerror(errno)));
  }
#endif

  QSaveFile file(target);
  auto fail = [&](const QString& reason) {
    // Not committed: the destructor removes the temporary file and the old file is untouched.
    file.cancelWriting();
    if (claimed) QFile::remove(target);
    return failed(reason);
  };
  if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
  if (file.write(bytes) != bytes.size()) return fail(file.errorString());
  // Only a flush shows whether the buffered bytes reached the disk; commit() would rename the
  // short temporary file over the old one all the same.
  if (!file.flush()) return fail(file.errorString());
  if (!file.commit()) {
    const QString reason = file.errorString();
    if (claimed) QFile::remove(target);
    return failed(reason);
  }
  return true;
}

QString SaveFailedText(const QString& path, const QString& reason) {
  // A failed save leaves the folder as it was, so what is there now is what was there before.
  const QString outcome = QFileInfo::exists(path) ? QStringLiteral(" The file keeps its previous content.")
                                                  : QStringLiteral(" No file was created.");
  return QStringLiteral(" The file could not be saved: \n %1 \n\n %2 \n\n%3")
      .arg(QDir::toNativeSeparators(path), reason, outcome);
}

QByteArray TextLineEnd() {
#ifdef Q_OS_WIN
  return QByteArrayLiteral("\r\n");
#else
  return QByteArrayLiteral("\n");
#endif
}

QString EscapedFileName(const QString& name) {
  QString out;
  for (const QChar c : name) {
    if (c == QLatin1Char('\n'))
      out += QStringLiteral("\\n");
    else if (c == QLatin1Char('\r'))
      out += QStringLiteral("\\r");
    else if (c == QLatin1Char('\t'))
      out += QStringLiteral("\\t");
    else if (c.category() == QChar::Other_Control)
      out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}


}  // namespace tavolux
