#include <QApplication>
#include <QFont>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#ifdef Q_OS_UNIX
#include <termios.h>
#include <unistd.h>
#endif

#include "app/application.h"
#include "app/password_file.h"

// The windowing system must be reachable before Qt is asked to connect to it: Qt would abort
// the process instead of letting us end with our own exit code.
static bool PlatformAvailable() {
#ifdef Q_OS_LINUX
  return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
         qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
#else
  return true;
#endif
}

// --password-record: reads a password from standard input and prints its Argon2id record, the
// value a site puts into Passwords.cfg, so nobody has to write code to change a shipped password.
static int PrintPasswordRecord() {
#ifdef Q_OS_UNIX
  termios saved{};
  const bool tty = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    std::fprintf(stderr, "Password: ");
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
#endif
  std::string line;
  const bool got = static_cast<bool>(std::getline(std::cin, line));
#ifdef Q_OS_UNIX
  if (tty) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    std::fprintf(stderr, "\n");
  }
#endif
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const QString password = QString::fromStdString(line);
  if (!got || password.isEmpty()) {
    std::fprintf(stderr, "tavolux-scope: no password on standard input\n");
    return 2;
  }
  if (password.size() > tavolux::kPasswordMaxLength) {
    std::fprintf(stderr, "tavolux-scope: a password has at most %d characters (the password field takes no more)\n",
                 tavolux::kPasswordMaxLength);
    return 2;
  }
  const QString record = tavolux::MakePasswordRecord(password);
  if (record.isEmpty()) {
    std::fprintf(stderr, "tavolux-scope: the password record could not be made\n");
    return 1;
  }
  std::printf("%s\n", record.toLatin1().constData());
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--password-record") == 0) return PrintPasswordRecord();
  if (!PlatformAvailable()) {
    std::fprintf(stderr, "tavolux-scope: no display to show the program on\n");
    return -1;
  }
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  QApplication::setApplicationName("TAVOLUX3-Scope");
  // Lets the desktop match the windows to the menu entry (its icon and name in the task bar).
  QGuiApplication::setDesktopFileName(QStringLiteral("org.tavolux.scope"));
  QFont font = QApplication::font();
  font.setPointSize(9);
  QApplication::setFont(font);
  tavolux::Application program;
  return program.Run();
}
