// Start-up to the main window shown, without a sensor to wait for: the program's own start-up
// path in a fresh process, timed from the first line of main until MAINP is on the screen and
// the start-up initialisation has run. Prints both, in milliseconds.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>

#include "gui/application.h"
#include "gui/context.h"

int main(int argc, char** argv) {
  QElapsedTimer clock;
  clock.start();
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  tavolux::Application program;
  // No settings files, and COM 1 (the default interface) names a device that does not exist:
  // the first connection attempt fails at once instead of waiting for a sensor.
  QTemporaryDir settings;
  QFile map(settings.filePath("SerialPorts.cfg"));
  if (map.open(QIODevice::WriteOnly)) map.write("/dev/tavolux-no-such-port\n");
  map.close();
  program.SetProjectDir(settings.path());
  if (!program.LoadPanels(QCoreApplication::applicationDirPath() + QDir::separator() +
                          tavolux::Application::PanelFileName()))
    return 1;
  const qint64 shown = clock.elapsed();
  program.InitApplication();
  QApplication::processEvents();
  std::printf("%lld %lld\n", static_cast<long long>(shown), static_cast<long long>(clock.elapsed()));
  return 0;
}
