#include <QApplication>
#include <QFont>
#include <cstdio>
#include <cstring>

#include "gui/application.h"
#include "cli/command_line.h"
#include "serve/service.h"
#include "core/files/publish_settings.h"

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
    // "--publish --get x" is a forgotten broker, not a broker named --get.
    if (value[0] == '-' || value[0] == '\0') {
      std::fprintf(stderr, "tavolux-scope: --publish wants HOST[:PORT], not \"%s\"\n", value);
      return false;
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

// --version, alone: one line, before anything else starts (help2man reads it for the manual page).
static int PrintVersion(int argc) {
  if (argc != 2) {
    std::fprintf(stderr, "tavolux-scope: --version goes alone (see --help)\n");
    return 1;
  }
  std::printf("tavolux-scope %s\n", TAVOLUX_VERSION);
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

static bool ServiceRequest(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--serve") == 0) return true;
  return false;
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--version") == 0) return PrintVersion(argc);
  // --serve FILE: the unattended service, on the core alone; no display, no password.
  if (ServiceRequest(argc, argv)) return tavolux::RunService(argc, argv);
  QString publishBroker;
  if (!TakePublishOption(argc, argv, &publishBroker)) return 1;
  // --identify, --get, --send, --record, --password-record, --help: no window.
  if (tavolux::IsCommandLineRequest(argc, argv)) {
    if (!publishBroker.isEmpty()) {
      std::fprintf(stderr, "tavolux-scope: --publish goes with the window only\n");
      return 1;
    }
    return tavolux::RunCommandLine(argc, argv);
  }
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
  if (!publishBroker.isEmpty()) program.SetPublishBroker(publishBroker);
  return program.Run();
}
