#include "support/app_fixture.h"

#include <QCoreApplication>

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
