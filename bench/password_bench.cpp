// What bounds guessing the access password: the cost of one Argon2id check with the record the
// program makes (MakePasswordRecord's cost), on one core and on every core at once, and from it
// how long it takes to try every password of a few kinds. Someone who can read the password
// record guesses offline at this rate; the command line's pause after a wrong password does not
// slow him.
//
//   bench_password [checks-per-core] [processes]     defaults: 20, one per core
#include <QString>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>

#include "core/files/password_file.h"

using namespace tavolux;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A span of seconds in the unit a reader takes in at a glance.
QString Span(double s) {
  struct Unit {
    double seconds;
    const char* name;
  };
  static const Unit units[] = {{365.25 * 86400 * 1e6, "million years"}, {365.25 * 86400, "years"}, {86400, "days"}, {3600, "hours"}, {60, "minutes"}, {1, "s"}};
  for (const Unit& u : units)
    if (s >= u.seconds) return QStringLiteral("%1 %2").arg(s / u.seconds, 0, 'f', s / u.seconds < 10 ? 1 : 0).arg(u.name);
  return QStringLiteral("%1 s").arg(s, 0, 'f', 2);
}

}  // namespace

int main(int argc, char** argv) {
  const int perCore = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  const unsigned procs = argc > 2 ? static_cast<unsigned>(std::max(1, std::atoi(argv[2]))) : hw;

  const QString record = MakePasswordRecord(QStringLiteral("granite-2"));
  if (record.isEmpty()) {
    std::fprintf(stderr, "bench_password: no password record could be made\n");
    return 1;
  }
  std::printf("record: %s\n", qPrintable(record.section(QLatin1Char('$'), 0, 3) + QStringLiteral("$...")));

  // One core: checks one after the other, each timed.
  std::vector<double> times;
  for (int i = 0; i < perCore; ++i) {
    const Clock::time_point t = Clock::now();
    if (VerifyPassword(record, QStringLiteral("guess-%1").arg(i))) return 1;
    times.push_back(SecondsSince(t));
  }
  std::sort(times.begin(), times.end());
  const double median = times[times.size() / 2];
  const double oneCoreRate = 1.0 / median;

  // Every core: `procs` processes at once, each as many checks as above. Processes, not threads:
  // threads of one process wait for each other on every page of the 64 MiB each check clears,
  // and a guesser would not put up with that.
  const Clock::time_point start = Clock::now();
  std::vector<pid_t> children;
  for (unsigned p = 0; p < procs; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (int i = 0; i < perCore; ++i)
        if (VerifyPassword(record, QStringLiteral("guess-%1-%2").arg(p).arg(i))) ::_exit(1);
      ::_exit(0);
    }
    if (pid < 0) return 1;
    children.push_back(pid);
  }
  bool allWrong = true;
  for (const pid_t pid : children) {
    int status = 0;
    allWrong = ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && allWrong;
  }
  const double wall = SecondsSince(start);
  if (!allWrong) return 1;
  const double allCoresRate = procs * perCore / wall;

  std::printf("one check (median of %d on one core): %.1f ms, %.1f checks/s\n", perCore, median * 1e3, oneCoreRate);
  std::printf("%u processes at once (%u cores): %.1f checks/s, %.1f times one core\n", procs, hw, allCoresRate,
              allCoresRate / oneCoreRate);
  std::printf("\n| passwords | count | one core | %u cores |\n|---|---|---|---|\n", procs);
  struct Kind {
    const char* name;
    double count;
    const char* countText;
  };
  const Kind kinds[] = {
      {"four digits", 1e4, "10^4"},
      {"six digits", 1e6, "10^6"},
      {"eight lowercase letters and digits", std::pow(36.0, 8), "36^8"},
      {"eight printable ASCII characters", std::pow(95.0, 8), "95^8"},
  };
  // Trying them all; on average half of that finds the password.
  for (const Kind& k : kinds)
    std::printf("| %s | %s | %s | %s |\n", k.name, k.countText, qPrintable(Span(k.count / oneCoreRate)),
                qPrintable(Span(k.count / allCoresRate)));
  return 0;
}
