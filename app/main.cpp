#include <QApplication>
#include <QFont>
#include <cstdio>

#include "app/application.h"
#include "app/command_line.h"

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

int main(int argc, char** argv) {
  // --identify, --get, --send, --record, --password-record, --help: no window.
  if (tavolux::IsCommandLineRequest(argc, argv)) return tavolux::RunCommandLine(argc, argv);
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
  return program.Run();
}
