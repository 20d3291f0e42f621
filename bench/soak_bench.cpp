// A long run against tavolux-sim over loopback TCP: GO, then triggered recording at 50 frames a
// second, each for a set time, with the program's resident memory and open file descriptors
// taken every sample period.
//
//   bench_soak [go-minutes] [trigger-minutes] [sample-seconds]   (defaults 10, 10, 60)
//
// Budget, per phase: flat after the first sample period, that is, resident memory never more
// than 1 MB above its figure at the end of the first period, and never more descriptors than
// then. The record graph keeps its last 65536 points by design and grows until it has them
// (22 minutes at 50 frames a second), so it is filled to that limit before the triggered phase:
// its growth is data, not a leak, and would hide one.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "gui/application.h"
#include "bench_app.h"
#include "bench_support.h"
#include "core/link/sensor_link.h"
#include "gui/acquisition.h"
#include "gui/record_graph.h"
#include "core/model/parameter_block.h"
#include "gui/recording_control.h"

using namespace tavolux;
using namespace tavolux::bench;

namespace {

constexpr int kModeTriggered = 3;
constexpr double kBudgetGrowthMb = 1.0;

double ResidentMb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
  return 0;
}

int OpenDescriptors() {
  return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

struct Sample {
  double minute = 0, rssMb = 0;
  int fds = 0;
  long frames = 0;
};

struct Phase {
  const char* name;
  std::vector<Sample> samples;
  double growthMb = 0;
  int fdGrowth = 0;
  bool ok = false;
};

// Runs `loop` (which returns once AcquisitionRunning is cleared) for `minutes`, sampling every
// `sampleS` seconds; `frames` counts the frames handled so far.
void Soak(Phase& phase, AppContext& ctx, double minutes, double sampleS, const long& frames,
          const std::function<void()>& loop) {
  QElapsedTimer clock;
  clock.start();
  auto take = [&] {
    phase.samples.push_back({static_cast<double>(clock.elapsed()) / 60000.0, ResidentMb(), OpenDescriptors(), frames});
    const Sample& s = phase.samples.back();
    std::printf("%-22s %7.2f %9.1f %5d %9ld\n", phase.name, s.minute, s.rssMb, s.fds, s.frames);
    std::fflush(stdout);
  };
  take();
  QTimer sampler;
  sampler.setTimerType(Qt::PreciseTimer);
  QObject::connect(&sampler, &QTimer::timeout, take);
  sampler.start(static_cast<int>(sampleS * 1000));
  QTimer::singleShot(static_cast<int>(minutes * 60000), [&ctx] { ctx.AcquisitionRunning = 0; });
  loop();
  sampler.stop();
  take();
  // Flat after the first period: the sample at its end is the reference.
  if (phase.samples.size() < 3) return;
  const Sample& ref = phase.samples[1];
  for (size_t i = 1; i < phase.samples.size(); ++i) {
    phase.growthMb = std::max(phase.growthMb, phase.samples[i].rssMb - ref.rssMb);
    phase.fdGrowth = std::max(phase.fdGrowth, phase.samples[i].fds - ref.fds);
  }
  phase.ok = phase.growthMb < kBudgetGrowthMb && phase.fdGrowth <= 0;
}

}  // namespace

int main(int argc, char** argv) {
  OffscreenUnlessSet();
  QApplication qapp(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  const double goMinutes = args.size() > 1 ? args[1].toDouble() : 10.0;
  const double triggerMinutes = args.size() > 2 ? args[2].toDouble() : 10.0;
  const double sampleS = args.size() > 3 ? std::max(1.0, args[3].toDouble()) : 60.0;
  QTemporaryDir dir;

  Sim sim;
  ui::ScriptedPopups popups;  // every question answered yes, nothing waits for a click
  Application app;
  if (!StartSimAndConnect(sim, {"--trigger-ms", "20", "--trigger-unmarked", "0"}, app, popups)) return 1;
  AppContext& ctx = app.context();
  ctx.paths.RecordFile = dir.filePath(QStringLiteral("RecordFile.dat"));

  std::printf("soak against tavolux-sim over loopback TCP: GO %.1f min, triggered recording at 50 frames/s %.1f min, "
              "a sample every %.0f s\n",
              goMinutes, triggerMinutes, sampleS);
  std::printf("%-22s %7s %9s %5s %9s\n", "phase", "minute", "rss_MB", "fds", "frames");

  long frames = 0;
  Phase go{"GO", {}};
  if (goMinutes > 0) {
    app.acquisition().onAnswer = [&frames] { ++frames; };
    Soak(go, ctx, goMinutes, sampleS, frames, [&] { app.acquisition().Go(); });
    app.acquisition().onAnswer = nullptr;
    if (frames == 0) {
      std::fprintf(stderr, "GO did not run (%s)\n", qPrintable(app.ui().GetCtrlString(ctx.p.DATAP, "DispStatus")));
      return 1;
    }
  }

  Phase trig{"triggered recording", {}};
  if (triggerMinutes > 0) {
    app.ui().SetCtrlVal(ctx.p.RECP, "EditSelectDataRec", kModeTriggered);
    app.ui().Fire(ctx.p.RECP, "EditSelectDataRec", ui::Event::Commit);
    for (int i = 0; i < RecordGraph::kMaxPoints; ++i) app.recordGraph().AppendRecordGraph();
    frames = 0;
    RecordingControl& rec = app.recorder();
    rec.onLine = [&frames] { ++frames; };
    Soak(trig, ctx, triggerMinutes, sampleS, frames, [&] { rec.RunTriggeredRecording(); });
    rec.onLine = nullptr;
    const RecordingOutcome& o = rec.Outcome;
    std::printf("triggered recording: %ld lines, %d lost, frames lost %llu (buffer full) + %llu (damaged), "
                "%llu bytes skipped; closing message: %s\n",
                frames, rec.LinesLost, static_cast<unsigned long long>(o.framesDropped),
                static_cast<unsigned long long>(o.framesDamaged), static_cast<unsigned long long>(o.bytesSkipped),
                qPrintable(popups.shown.empty() ? QString() : popups.shown.back().text.section('\n', 0, 0)));
    if (frames == 0) return 1;
  }

  bool ok = true;
  for (const Phase* p : {&go, &trig}) {
    if (p->samples.size() < 3) continue;
    std::printf("%-22s growth after the first period: %+.2f MB (budget < %.1f MB), descriptors %+d (budget 0): %s\n",
                p->name, p->growthMb, kBudgetGrowthMb, p->fdGrowth, p->ok ? "ok" : "OVER BUDGET");
    ok = ok && p->ok;
  }
  ctx.session.link.DisconnectTcpServer();
  return ok ? 0 : 2;
}
