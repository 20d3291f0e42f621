#include "core/files/whole_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace tavolux {

bool SaveWholeFile(const QString& path, const QByteArray& bytes, QString* error) {
  QSaveFile file(path);
  auto fail = [&](const QString& reason) {
    if (error) *error = reason.isEmpty() ? QStringLiteral("Unknown error") : reason;
    // Not committed: the destructor removes the temporary file and the old file is untouched.
    file.cancelWriting();
    return false;
  };
  if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
  if (file.write(bytes) != bytes.size()) return fail(file.errorString());
  // Only a flush shows whether the buffered bytes reached the disk; commit() would rename the
  // short temporary file over the old one all the same.
  if (!file.flush()) return fail(file.errorString());
  if (!file.commit()) {
    if (error) *error = file.errorString();
    return false;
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

}  // namespace tavolux
