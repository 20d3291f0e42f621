#pragma once
// What the harnesses of the settings with secrets share: a folder holding a password file
// (owner-only) and a CA file, so the keys naming them are reached, and the test that a refusal
// is one line of text.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdlib>

namespace tavolux::fuzz {

constexpr const char kPassword[] = "s3cret-pw";

// pw.txt holds kPassword and then `lineEnd`; ca.pem is empty.
inline const QString& SettingsFolder(const char* lineEnd) {
  static QTemporaryDir dir;
  static const QString path = [lineEnd] {
    QFile pw(dir.filePath(QStringLiteral("pw.txt")));
    if (!pw.open(QIODevice::WriteOnly)) std::abort();
    pw.write(QByteArray(kPassword) + lineEnd);
    pw.close();
    QFile::setPermissions(pw.fileName(), QFile::ReadOwner | QFile::WriteOwner);
    QFile ca(dir.filePath(QStringLiteral("ca.pem")));
    if (!ca.open(QIODevice::WriteOnly)) std::abort();
    return dir.path();
  }();
  return path;
}

// One line of text, as the log, the journal and a terminal show it.
inline bool OneLine(const QString& s) {
  for (const QChar c : s)
    if (c.category() == QChar::Other_Control && c != QLatin1Char('\t')) return false;
  return true;
}

}  // namespace tavolux::fuzz
