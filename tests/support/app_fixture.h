#pragma once
// A whole program on the real panels under the offscreen platform, with scripted popups and
// its settings files in a temporary folder of its own.
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

#include "gui/application.h"
#include "gui/shell.h"
#include "ui/control.h"
#include "ui/ui.h"

namespace tavolux::test {

QString PanelFilePath();
// A serial device name that exists nowhere and that no other test uses.
QString UniqueMissingSerialDevice();

class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Loads the panels; `init` also runs the start-up initialisation.
  void Start(bool init = true);

  ui::Ui& u() { return app->ui(); }
  AppContext& ctx() { return app->context(); }
  PanelHandles& p() { return app->context().p; }
  QString dir() const { return tmp->path(); }

  // COM 1 of this test: a device that does not exist (see SetUp).
  QString missingSerialDevice;
  std::unique_ptr<QTemporaryDir> tmp;
  std::unique_ptr<Application> app;
  ui::ScriptedPopups popups;
};

}  // namespace tavolux::test
