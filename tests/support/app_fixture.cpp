#include "support/app_fixture.h"

#include <QCoreApplication>
#include <QAtomicInt>
#include <QFile>
#include <QRegularExpression>
#include <unistd.h>

#include "core/link/sensor_link.h"

namespace tavolux::test {

QString PanelFilePath() {
  return QStringLiteral(TAVOLUX_BIN_DIR "/") + Application::PanelFileName();
}

QString UniqueMissingSerialDevice() {
  static QAtomicInt counter;
  QString test = QStringLiteral("none");
  if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
    test = QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name());
  test.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9.]")), QStringLiteral("_"));
  return QStringLiteral("/nonexistent/tavolux-%1-%2-%3")
      .arg(test)
      .arg(QCoreApplication::applicationPid())
      .arg(counter.fetchAndAddRelaxed(1));
}

void AppFixture::SetUp() {
  tmp = std::make_unique<QTemporaryDir>();
  ASSERT_TRUE(tmp->isValid());
  app = std::make_unique<Application>();
  app->ui().SetPopups(&popups);
  app->SetProjectDir(tmp->path());
  // The machine's own site password file, if it has one, must not decide any test. The test's
  // own is trusted as root's would be, whoever runs the tests.
  app->SetSitePasswordFile(tmp->path() + "/site/Passwords.cfg", ::geteuid());
  // No test talks to a serial port of the machine it runs on, and none waits seconds for a
  // sensor that is not there: COM 1 stands for a device that does not exist (a test that needs
  // a port writes its own map), and the link's time-outs are short. The name is the test's own:
  // the serial layer locks a port by the device's base name, even of a device that is missing,
  // so tests running side by side with one shared name would find each other's lock.
  missingSerialDevice = UniqueMissingSerialDevice();
  QFile map(tmp->path() + "/SerialPorts.cfg");
  ASSERT_TRUE(map.open(QIODevice::WriteOnly));
  map.write(QFile::encodeName(missingSerialDevice) + "\n");
  map.close();
  SensorLink& link = app->session().link;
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
