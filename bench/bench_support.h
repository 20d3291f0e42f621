#pragma once
// What the benchmarks share: the simulator beside them, percentiles and processor time.
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <ctime>
#include <sys/resource.h>
#include <vector>

namespace tavolux::bench {

// Benchmarks run headless unless a platform was asked for; call before QApplication exists.
inline void OffscreenUnlessSet() {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The folder after --grab, or empty: where a benchmark saves its screenshots.
inline QString GrabDir(const QStringList& args) {
  const int at = static_cast<int>(args.indexOf(QStringLiteral("--grab")));
  return at > 0 && at + 1 < args.size() ? args[at + 1] : QString();
}

// tavolux-sim from beside the benchmark, with the ports it announced.
struct Sim {
  QProcess proc;
  int port = 0;
  QString pty;

  bool Start(const QStringList& args) {
    proc.start(QCoreApplication::applicationDirPath() + "/tavolux-sim", args);
    if (!proc.waitForStarted(5000)) return false;
    const bool wantTcp = args.contains("--tcp"), wantPty = args.contains("--pty");
    while ((wantTcp && port == 0) || (wantPty && pty.isEmpty())) {
      if (!proc.canReadLine() && !proc.waitForReadyRead(5000)) return false;
      const QByteArray line = proc.readLine().trimmed();
      if (line.startsWith("tcp-port ")) port = line.mid(9).toInt();
      if (line.startsWith("pty ")) pty = QString::fromLocal8Bit(line.mid(4));
    }
    return true;
  }
  ~Sim() {
    proc.terminate();
    proc.waitForFinished(3000);
  }
};

inline double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

inline double ProcessCpuSeconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) * 1e-6;
}

inline double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace tavolux::bench
