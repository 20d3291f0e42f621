// The simulator's serial line after the program that held it was killed: like a real port, the
// exclusive use the program claimed ends with its last descriptor, so the next one gets the line.
#include <QByteArray>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "sim_fixture.h"
#include "support/sim_process.h"

namespace tavolux::sim::test {
namespace {

// Exit codes of the children.
constexpr int kWorked = 0, kBusy = 10, kNoOpen = 11, kNoAnswer = 12;

// Whoever may override exclusive use (root with CAP_SYS_ADMIN) would never see the fault; the
// children give that up, as the service's own user has it not. Raw calls only: they run
// between fork and exit in a process with threads.
void GiveUpSysAdmin() {
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &head, data) != 0) return;
  data[CAP_SYS_ADMIN / 32].effective &= ~(1u << (CAP_SYS_ADMIN % 32));
  ::syscall(SYS_capset, &head, data);
}

// Opens the line as the program's serial port does (O_NOCTTY, O_NONBLOCK, then TIOCEXCL).
int OpenExclusive(const char* path) {
  const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd >= 0) ::ioctl(fd, TIOCEXCL);
  return fd;
}

// A child: holds the line exclusively, says so on `ready`, and waits to be killed.
pid_t HoldLine(const char* path, int ready) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  GiveUpSysAdmin();
  const char c = OpenExclusive(path) >= 0 ? 1 : 0;
  [[maybe_unused]] const ssize_t n = ::write(ready, &c, 1);
  for (;;) ::pause();
}

// A child: opens the line (trying again for up to `tryMs`, as the service does) and asks for the
// identification. Its exit code says how far it got.
int UseLine(const char* path, const QByteArray& request, int tryMs) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    GiveUpSysAdmin();
    int fd = -1;
    for (int waited = 0;; waited += 20) {
      fd = OpenExclusive(path);
      if (fd >= 0 || errno != EBUSY || waited >= tryMs) break;
      ::usleep(20000);
    }
    if (fd < 0) ::_exit(errno == EBUSY ? kBusy : kNoOpen);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(fd, TCSANOW, &t);
    ::tcflush(fd, TCIOFLUSH);
    [[maybe_unused]] const ssize_t w = ::write(fd, request.constData(), static_cast<size_t>(request.size()));
    char answer[kFrameBytes];
    int got = 0;
    pollfd p{fd, POLLIN, 0};
    while (got < kFrameBytes && ::poll(&p, 1, 2000) > 0) {
      const ssize_t n = ::read(fd, answer + got, static_cast<size_t>(kFrameBytes - got));
      if (n > 0) got += static_cast<int>(n);
      else if (n == 0 || errno != EAGAIN) break;
    }
    ::_exit(got == kFrameBytes && ::memcmp(answer, "TAVOLUX3", 8) == 0 ? kWorked : kNoAnswer);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SimPty, AProgramKilledWhileHoldingTheLineLeavesItToTheNext) {
  QTemporaryDir dir;
  tavolux::test::SimProcess sim;
  const QString link = tavolux::test::SimProcess::UniqueLinkPath(dir.path());
  ASSERT_TRUE(sim.StartPty(link, {"--seed", "1"})) << qPrintable(sim.Error());
  const QByteArray path = link.toLocal8Bit();
  const QByteArray identify = PackFrame(Request({7}));

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = HoldLine(path.constData(), ready[1]);
  ASSERT_GT(holder, 0);
  char held = 0;
  pollfd p{ready[0], POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ASSERT_EQ(held, 1) << "the first program could not open the line";

  // While it lives the line is its alone, as a real port would be.
  EXPECT_EQ(UseLine(path.constData(), identify, 0), kBusy);

  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  const int next = UseLine(path.constData(), identify, 2000);
  EXPECT_EQ(next, kWorked) << (next == kBusy ? "the line stays busy after its holder was killed" : "");
  // That one too ended without giving its claim up: the line is free for the one after it (as
  // soon as the simulator has seen the close, which on a loaded machine may take a moment).
  EXPECT_EQ(UseLine(path.constData(), identify, 2000), kWorked);
}

}  // namespace
}  // namespace tavolux::sim::test
