/*
 * Mounts a tmpfs of limited size on a new temporary folder and can fill it until writes fail.
 * Mount records the folder only after success, and the destructor undoes just what was mounted.
 */
#include "support/small_tmpfs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <unistd.h>

namespace tavolux::test {

// Defined here because the header only forward-declares QTemporaryDir, which unique_ptr needs
// complete.
SmallTmpfs::SmallTmpfs() = default;

SmallTmpfs::~SmallTmpfs() {
  // Unmounting comes first, since a mount point cannot be removed; detaching works even while a
  // file there is open.
  if (mounted_) {
    ::umount2(qPrintable(folder_), MNT_DETACH);
    QDir().rmdir(folder_);
  }
}

bool SmallTmpfs::Mount(const QString& name, int sizeKiB, QString* why) {
  dir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() +
                                         QStringLiteral("/tavolux-full-disk-%1-%2-XXXXXX").arg(name).arg(::getpid()));
  if (!dir_->isValid()) {
    *why = QStringLiteral("no temporary folder");
    return false;
  }
  dir_->setAutoRemove(false);  // removed after the unmount
  const QByteArray options = "size=" + QByteArray::number(sizeKiB) + "k";
  if (::mount("tmpfs", qPrintable(dir_->path()), "tmpfs", 0, options.constData()) != 0) {
    // Saved at once, because the folder removal may overwrite errno.
    const int err = errno;
    QDir().rmdir(dir_->path());
    *why = QStringLiteral("cannot mount a small tmpfs here (%1); this test needs root or CAP_SYS_ADMIN")
               .arg(QString::fromLocal8Bit(std::strerror(err)));
    return false;
  }
  mounted_ = true;
  folder_ = dir_->path();
  return true;
}

void SmallTmpfs::Fill() {
  QFile filler(folder_ + QStringLiteral("/filler"));
  // Unbuffered, so a full disk shows in the result of the very write that hits it.
  if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return;
  const QByteArray block(4096, '\0');
  while (filler.write(block) == block.size()) {
  }
  // Single bytes use up what was too small for a 4096-byte block.
  while (filler.write("x", 1) == 1) {
  }
}

void SmallTmpfs::RemoveFiller() { QFile::remove(folder_ + QStringLiteral("/filler")); }

}  // namespace tavolux::test
