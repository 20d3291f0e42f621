#include "support/app_fixture.h"

#include <QCoreApplication>
#include <QFile>

#include "link/sensor_link.h"

namespace tavolux::test {

QString PanelFilePath() {
  return QStringLiteral(TAVOLUX_BIN_DIR "/") + Application::PanelFileName();
}

void AppFixture::SetUp() {
  tmp = std::make_unique<QTemporaryDir>();
  ASSERT_TRUE(tmp->isValid());
  app = std::make_unique<Application>();
  app->ui().SetPopups(&popups);
  app->SetProjectDir(tmp->path());
  // No test talks to a serial port of the machine it runs on, and none waits seconds for a
  // sensor that is not there: COM 1 stands for a device that does not exist (a test that needs
  // a port writes its own map), and the link's time-outs are short.
  QFile map(tmp->path() + "/SerialPorts.cfg");
  ASSERT_TRUE(map.open(QIODevice::WriteOnly));
  map.write("/nonexistent/tavolux-test-com1\n");
  map.close();
  SensorLink& link = *app->context().link;
  link.AnswerTimeoutS = 0.2;
  link.IdentTimeoutS = 0.2;
  link.ConnectTimeoutMs = 1000;
}

void AppFixture::TearDown() {
  app.reset();
  QCoreApplication::processEvents();
}

void AppFixture::Start(bool init) {
  ASSERT_TRUE(app->LoadPanels(PanelFilePath())) << qPrintable(app->ui().LastError());
  if (init) app->InitApplication();
}

}  // namespace tavolux::test
