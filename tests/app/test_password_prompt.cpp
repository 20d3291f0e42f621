// The password prompt on a real terminal: whatever signal comes while the password is typed,
// the terminal gets its echo back.
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// Starts the command line on a pseudo-terminal and waits for its prompt; the master's descriptor
// and the child's process id come back.
bool StartAtPrompt(const QString& exe, int* master, pid_t* child) {
  const pid_t pid = ::forkpty(master, nullptr, nullptr, nullptr);
  if (pid < 0) return false;
  if (pid == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    const QByteArray path = QFile::encodeName(exe);
    ::execl(path.constData(), path.constData(), "--identify", "--tcp", "127.0.0.1:9", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  *child = pid;
  QByteArray seen;
  for (int i = 0; i < 200 && !seen.contains("Password: "); ++i) {
    pollfd p{*master, POLLIN, 0};
    if (::poll(&p, 1, 50) > 0) {
      char buf[256];
      const ssize_t n = ::read(*master, buf, sizeof buf);
      if (n > 0) seen.append(buf, static_cast<int>(n));
    }
  }
  return seen.contains("Password: ");
}

bool Echoing(int master) {
  termios t{};
  return ::tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO) != 0;
}

// The terminal's state settles a moment after the signal: wait for it, not a fixed time.
bool EchoBecomes(int master, bool on) {
  for (int i = 0; i < 100; ++i) {
    if (Echoing(master) == on) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(PasswordPrompt, EverySignalAtThePromptGivesTheEchoBack) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString exe = dir.filePath("tavolux-scope");
  ASSERT_TRUE(QFile::copy(TAVOLUX_BIN_DIR "/tavolux-scope", exe));
  for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP}) {
    int master = -1;
    pid_t child = -1;
    ASSERT_TRUE(StartAtPrompt(exe, &master, &child)) << "signal " << sig;
    ASSERT_TRUE(EchoBecomes(master, false)) << "no echo while the password is typed, signal " << sig;
    ::kill(child, sig);
    EXPECT_TRUE(EchoBecomes(master, true)) << "signal " << sig;
    if (sig == SIGTSTP) {
      // Continued, it goes on asking without echo.
      ::kill(child, SIGCONT);
      EXPECT_TRUE(EchoBecomes(master, false)) << "after SIGCONT";
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(master);
  }
}

}  // namespace
