#pragma once
// The program's panels loaded beside a benchmark and connected to tavolux-sim over loopback TCP,
// as the benchmarks that drive whole operations need it. Popups are scripted: a failure must not
// wait for a click.
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

#include "gui/application.h"
#include "bench_support.h"
#include "gui/context.h"
#include "core/link/sensor_link.h"
#include "core/model/parameter_block.h"
#include "gui/parameter_panels.h"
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
  app.params().ReadParameterPanels();
  SensorLink& link = ctx.session.link;
  link.Interface = 1;
  link.ServerName = QStringLiteral("127.0.0.1");
  link.PortText = QString::number(port);
  link.PortNumber = port;
  link.ConnectTcpServer();
  if (!link.TcpConnected) {
    std::fprintf(stderr, "no connection to tavolux-sim on port %d\n", port);
    return false;
  }
  return true;
}

// Starts `sim` on loopback TCP with a fixed seed and `simArgs`, then connects the program to it.
inline bool StartSimAndConnect(Sim& sim, const QStringList& simArgs, Application& app, ui::ScriptedPopups& popups) {
  if (!sim.Start(QStringList{"--tcp", "127.0.0.1:0", "--seed", "1"} + simArgs)) {
    std::fprintf(stderr, "tavolux-sim did not start\n");
    return false;
  }
  return ConnectToSim(app, popups, sim.port);
}

}  // namespace tavolux::bench
