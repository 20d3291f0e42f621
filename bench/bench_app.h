#pragma once
// The program's panels loaded beside a benchmark and connected to tavolux-sim over loopback TCP,
// as the benchmarks that drive whole operations need it. Popups are scripted: a failure must not
// wait for a click.
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

#include "app/application.h"
#include "app/context.h"
#include "link/sensor_link.h"
#include "params/parameter_block.h"
#include "params/parameter_panels.h"
#include "ui/ui.h"

namespace tavolux::bench {

inline bool ConnectToSim(Application& app, ui::ScriptedPopups& popups, int port) {
  app.ui().SetPopups(&popups);
  if (!app.LoadPanels(QCoreApplication::applicationDirPath() + QDir::separator() + Application::PanelFileName())) {
    std::fprintf(stderr, "%s\n", qPrintable(app.ui().LastError()));
    return false;
  }
  AppContext& ctx = app.context();
  SetLinkWordDefaults(ctx.wc.block);
  ctx.params->ReadParameterPanels();
  SensorLink& link = *ctx.link;
  link.Interface = 1;
  link.ServerName = QStringLiteral("127.0.0.1");
  link.PortNumber = port;
  link.ConnectTcpServer();
  if (!link.TcpConnected) {
    std::fprintf(stderr, "no connection to tavolux-sim on port %d\n", port);
    return false;
  }
  return true;
}

}  // namespace tavolux::bench
