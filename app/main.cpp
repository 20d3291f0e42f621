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
#include "publish/publish_settings.h"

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

// --publish HOST[:PORT] (or --publish=HOST[:PORT]): taken out of the arguments, checked here so
// a typing error ends the start with a message instead of a program that never publishes.
// Returns false on a bad value; *broker stays empty without the option.
static bool TakePublishOption(int& argc, char** argv, QString* broker) {
  for (int i = 1; i < argc; ++i) {
    const char* value = nullptr;
    int used = 1;
    if (std::strcmp(argv[i], "--publish") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tavolux-scope: --publish wants HOST[:PORT]\n");
        return false;
      }
      value = argv[i + 1];
      used = 2;
    } else if (std::strncmp(argv[i], "--publish=", 10) == 0) {
      value = argv[i] + 10;
    } else {
      continue;
    }
    QString host, reason;
    uint16_t port = 0;
    if (!tavolux::ParseBrokerAddress(QString::fromLocal8Bit(value), &host, &port, &reason)) {
      std::fprintf(stderr, "tavolux-scope: --publish: %s (HOST[:PORT] expected)\n", qPrintable(reason));
      return false;
    }
    *broker = QString::fromLocal8Bit(value);
    for (int j = i; j + used <= argc; ++j) argv[j] = argv[j + used];
    argc -= used;
    --i;
  }
  return true;
}

int main(int argc, char** argv) {
  QString publishBroker;
  if (!TakePublishOption(argc, argv, &publishBroker)) return 1;
  if (argc == 2 && std::strcmp(argv[1], "--password-record") == 0) return PrintPasswordRecord();
  if (!PlatformAvailable()) {
    std::fprintf(stderr, "tavolux-scope: no display to show the program on\n");
    return -1;
  }
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  QApplication::setApplicationName("TAVOLUX3-Scope");
  QFont font = QApplication::font();
  font.setPointSize(9);
  QApplication::setFont(font);
  tavolux::Application program;
  if (!publishBroker.isEmpty()) program.SetPublishBroker(publishBroker);
  return program.Run();
}
