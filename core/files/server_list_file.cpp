#include "core/files/server_list_file.h"

#include "core/files/file_trust.h"
#include "core/files/whole_file.h"
#include "core/files/com_settings_file.h"

#include <QFile>

namespace tavolux {

namespace {

// Ten records with CR LF are 1020 bytes; a larger file is not one of ours past this point.
constexpr qint64 kMaxServerFileBytes = qint64{64} * 1024;

// Longest prefix of at most maxBytes that does not end inside a UTF-8 sequence.
QByteArray CutUtf8(const QByteArray& bytes, int maxBytes) {
  if (bytes.size() <= maxBytes) return bytes;
  int n = maxBytes;
  // Step back over continuation bytes to the lead byte, then drop the incomplete character.
  int lead = n;
  while (lead > 0 && (static_cast<uint8_t>(bytes[lead]) & 0xC0) == 0x80) --lead;
  n = lead;
  return bytes.left(n);
}

}  // namespace

QByteArray ServerRecordName(const QString& name) {
  QByteArray bytes = name.toUtf8();
  const int zero = static_cast<int>(bytes.indexOf('\0'));
  if (zero >= 0) bytes.truncate(zero);
  bytes.replace('\r', QByteArray()).replace('\n', QByteArray());
  return CutUtf8(bytes, kServerNameBytes);
}

QStringList ParseServerList(const QByteArray& bytes) {
  QStringList out;
  qsizetype pos = 0;
  while (pos < bytes.size() && out.size() < kMaxServers) {
    qsizetype end = bytes.indexOf('\n', pos);
    if (end < 0) end = bytes.size();
    QByteArray record = bytes.mid(pos, end - pos);
    pos = end + 1;
    const qsizetype zero = record.indexOf('\0');
    if (zero >= 0) record.truncate(zero);
    if (record.endsWith('\r')) record.chop(1);
    const QString name = DecodeSettingsText(CutUtf8(record, kServerNameBytes));
    if (name.isEmpty() || out.contains(name)) continue;
    out.append(name);
  }
  return out;
}

QByteArray FormatServerList(const QStringList& servers) {
  QByteArray out;
  for (int i = 0; i < servers.size() && i < kMaxServers; ++i) {
    QByteArray record = ServerRecordName(servers[i]);
    record.append(kServerRecordBytes - record.size(), '\0');
    // One byte of line end on every platform, so the entry count stays the file size / 101.
    out += record + '\n';
  }
  return out;
}

QStringList ReadServerListFile(const QString& path) {
  QFile f;
  QString why;  // no list to offer, as without the file
  if (!OpenRegularForReading(f, path, &why)) return {};
  return ParseServerList(f.read(kMaxServerFileBytes));
}

bool WriteServerListFile(const QString& path, const QStringList& servers, QString* error) {
  return SaveWholeFile(path, FormatServerList(servers), error);
}

}  // namespace tavolux
