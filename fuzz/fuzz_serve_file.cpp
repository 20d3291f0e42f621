// The service's file: any bytes are either refused, naming a line of the file in one line of text
// and leaving nothing set, or give a broker, a topic and sensors the service can start: each a
// valid, distinct name with one link, record files absolute and distinct, every wait in range.
// The harness's folder holds a password file and a CA file, so those keys can be reached too.
#include <QDir>
#include <QSet>
#include <cstdlib>

#include "core/files/serve_file.h"
#include "fuzz/settings_folder.h"

using namespace tavolux;

namespace {

bool InRange(double v, double lo, double hi) { return v >= lo && v <= hi; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  ServeSettings s;
  s.sensors.emplace_back();
  ServeFileProblem problem;
  if (!ParseServeFile(bytes, fuzz::SettingsFolder("\n"), &s, &problem)) {
    if (!s.sensors.empty() || s.publish.enabled) std::abort();
    if (problem.line < 0 || problem.line > bytes.count('\n') + 1) std::abort();
    if (problem.reason.isEmpty() || !fuzz::OneLine(problem.reason)) std::abort();
    if (!bytes.contains(fuzz::kPassword) && problem.reason.contains(QLatin1String(fuzz::kPassword))) std::abort();
    return 0;
  }
  if (!s.publish.enabled || s.publish.host.isEmpty() || s.publish.topic.isEmpty() || s.sensors.empty()) std::abort();
  if (!s.SameHead(s) || s.retryMaxS < s.retryMinS) std::abort();
  for (double v : {s.answerTimeoutS, s.connectTimeoutS, s.retryMinS, s.retryMaxS})
    if (!InRange(v, 0.01, 3600)) std::abort();
  if (s.recordQueueBytes < 1024 || s.recordQueueBytes > (size_t{1} << 30)) std::abort();
  if (!QDir::isAbsolutePath(s.state) || !QDir::isAbsolutePath(s.serialPorts)) std::abort();
  QSet<QString> names, records;
  for (const ServeSensor& x : s.sensors) {
    if (x.name.isEmpty() || x.name.size() > 64 || x.name.startsWith(QLatin1Char('.')) ||
        x.name.contains(QLatin1Char('/')) || x.name.contains(QLatin1Char('+')) || x.name.contains(QLatin1Char('#')))
      std::abort();
    if (names.contains(x.name)) std::abort();
    names.insert(x.name);
    if (x.line < 1 || x.line > bytes.count('\n') + 1 || x != x) std::abort();
    if (x.interface == 1 && (x.host.isEmpty() || x.port == 0)) std::abort();
    if (x.interface == 0 && (x.comPort < 1 || x.comPort > 255 || x.baudIndex > 4)) std::abort();
    if (x.interface > 1) std::abort();
    if (x.record.isEmpty()) {
      if (x.trigger || x.intervalS != 0) std::abort();
      continue;
    }
    if (!QDir::isAbsolutePath(x.record) || records.contains(x.record)) std::abort();
    records.insert(x.record);
    if (x.trigger == (x.intervalS != 0)) std::abort();
    if (!x.trigger && !InRange(x.intervalS, 0.01, 86400)) std::abort();
    if (RecordFileOfDate(x.record, QDate(2026, 1, 2)).isEmpty()) std::abort();
  }
  return 0;
}
