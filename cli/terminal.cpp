#include "cli/terminal.h"

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <string>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

#include "core/files/password_file.h"

namespace tavolux {

namespace {


#ifdef Q_OS_UNIX
termios gSavedTerminal{};
termios gQuietTerminal{};
volatile std::sig_atomic_t gTerminalQuiet = 0;

// A signal at the password prompt must not leave the terminal without echo: the terminal is set
// back, and the signal does what it would have done. A stop (Ctrl+Z) that is continued goes on
// reading without echo.
extern "C" void RestoreTerminalAndRaise(int sig) {
  ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
  if (sig == SIGCONT) {
    if (gTerminalQuiet) ::tcsetattr(STDIN_FILENO, TCSANOW, &gQuietTerminal);
    return;
  }
  struct sigaction dflt {};
  dflt.sa_handler = SIG_DFL;
  sigemptyset(&dflt.sa_mask);
  ::sigaction(sig, &dflt, nullptr);
  // The signal is blocked while its handler runs: let it through, so it acts now, not on return.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  // Only a stop comes back here (when continued): take the prompt's handler again.
  struct sigaction again {};
  again.sa_handler = RestoreTerminalAndRaise;
  sigemptyset(&again.sa_mask);
  ::sigaction(sig, &again, nullptr);
}

const int kPromptSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP, SIGTSTP, SIGCONT};
#endif

// One line from standard input; at a terminal it is asked for and not echoed. It reads no more
// than a password field takes plus a little: a flood on standard input costs nothing, and a line
// that long is no password (returned too long, so it is refused).
}  // namespace

bool ReadSecretLine(QString* text) {
  constexpr int kMostBytes = 4 * kPasswordMaxLength + 8;  // UTF-8 takes up to 4 bytes a character
#ifdef Q_OS_UNIX
  const bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &gSavedTerminal) == 0;
  struct sigaction old[std::size(kPromptSignals)] {};
  if (tty) {
    std::fprintf(stderr, "Password: ");
    std::fflush(stderr);
    struct sigaction action {};
    action.sa_handler = RestoreTerminalAndRaise;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kPromptSignals); ++i) ::sigaction(kPromptSignals[i], &action, &old[i]);
    gQuietTerminal = gSavedTerminal;
    gQuietTerminal.c_lflag &= static_cast<tcflag_t>(~ECHO);
    gTerminalQuiet = 1;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gQuietTerminal);
  }
#endif
  std::string line;
  bool got = false;
  for (;;) {
    char c = 0;
#ifdef Q_OS_UNIX
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
#else
    const int ch = std::getchar();
    if (ch == EOF) break;
    c = static_cast<char>(ch);
#endif
    got = true;
    if (c == '\n') break;
    line.push_back(c);
    if (static_cast<int>(line.size()) > kMostBytes) break;  // no password: the rest is not read
  }
#ifdef Q_OS_UNIX
  if (tty) {
    gTerminalQuiet = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerminal);
    for (size_t i = 0; i < std::size(kPromptSignals); ++i) ::sigaction(kPromptSignals[i], &old[i], nullptr);
    std::fprintf(stderr, "\n");
  }
#endif
  if (!line.empty() && line.back() == '\r') line.pop_back();
  *text = QString::fromStdString(line);
  return got;
}

// ---------------------------------------------------------------------------------------------
// SIGINT, SIGTERM and SIGHUP end a recording the way STOP does: the handler only notes the
// request and wakes the event loop through a pipe; the loop then ends after its current frame.

volatile std::sig_atomic_t gStopRequested = 0;
int gStopPipe[2] = {-1, -1};

namespace {
extern "C" void OnStopSignal(int) {
  gStopRequested = 1;
#ifdef Q_OS_UNIX
  if (gStopPipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gStopPipe[1], &byte, 1);
  }
#endif
}

}  // namespace

bool InstallStopSignals() {
#ifdef Q_OS_UNIX
  if (::pipe(gStopPipe) != 0) return false;
  for (int fd : gStopPipe) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // A second signal ends the process outright, should the first not be heard in time.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &action, nullptr);
  return true;
#else
  return false;
#endif
}

}  // namespace tavolux
