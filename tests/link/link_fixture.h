#pragma once
// The whole program on its panels, with the real simulator on the other end of the link: over
// TCP on a loopback port or over a pseudo-terminal that the link opens as a serial port.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>

#include "gui/context.h"
#include "gui/connection_panel.h"
#include "core/link/sensor_link.h"
#include "support/app_fixture.h"
#include "support/sim_process.h"

namespace tavolux::test {

enum class Transport { Tcp, Pty };

inline const char* TransportName(const ::testing::TestParamInfo<Transport>& info) {
  return info.param == Transport::Tcp ? "Tcp" : "Pty";
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
  f.write(bytes);
}

inline QByteArray ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs events until cond holds or ms have passed; true when it holds.
inline bool WaitFor(const std::function<bool()>& cond, int ms) {
  QElapsedTimer t;
  t.start();
  while (!cond()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}

class LinkFixture : public AppFixture {
 protected:
  SensorLink& link() { return ctx().session.link; }
  ConnectionPanel& panel() { return app->connection(); }
  QString logPath() const { return dir() + "/frames.log"; }
  QString status() { return u().GetCtrlString(p().DATAP, "DispStatus"); }
  QString linkStatus() { return u().GetCtrlString(p().INTERFACEP, "DispLinkStatus"); }
  std::vector<std::vector<uint16_t>> frames() const { return SimProcess::LoggedFrames(logPath()); }

  // The simulator for the transport, logging every frame it receives.
  void StartSim(Transport t, const QStringList& extra = {}) {
    const QStringList args = QStringList{"--log", logPath(), "--seed", "1"} + extra;
    if (t == Transport::Pty) ptyLink = SimProcess::UniqueLinkPath(dir());
    const bool ok = t == Transport::Tcp ? sim.StartTcp(args) : sim.StartPty(ptyLink, args);
    ASSERT_TRUE(ok) << qPrintable(sim.Error());
  }

  // ComSettings.cfg, and for the pseudo-terminal SerialPorts.cfg, pointing at the simulator.
  void WriteSettingsForSim(Transport t, int baudIndex = 1) {
    if (t == Transport::Tcp) {
      WriteFile(dir() + "/ComSettings.cfg",
                QByteArray("1\n1\n") + QByteArray::number(baudIndex) + "\n127.0.0.1\n" +
                    QByteArray::number(sim.TcpPort()) + "\n");
    } else {
      WriteFile(dir() + "/SerialPorts.cfg", QFile::encodeName(ptyLink) + "\n");
      WriteFile(dir() + "/ComSettings.cfg", QByteArray("0\n1\n") + QByteArray::number(baudIndex) + "\n\n\n");
    }
  }

  // Panels loaded and the link open to the simulator, without the start-up connection attempt.
  void OpenLinkDirect(Transport t) {
    Start(false);
    QCoreApplication::processEvents();  // the first paint of the panels, before any wait
    ctx().paths.SerialPorts = dir() + "/SerialPorts.cfg";
    ctx().session.link.SerialPortsFile = ctx().paths.SerialPorts;
    ctx().paths.ComSettings = dir() + "/ComSettings.cfg";
    ctx().paths.ServerList = dir() + "/IPComboBox.cfg";
    SetLinkWordDefaults(ctx().wc.block);
    if (t == Transport::Tcp) {
      link().Interface = 1;
      link().ServerName = "127.0.0.1";
      link().PortNumber = sim.TcpPort();
      link().ConnectTcpServer();
    } else {
      WriteFile(dir() + "/SerialPorts.cfg", QFile::encodeName(ptyLink) + "\n");
      link().Interface = 0;
      link().ComPort = 1;
      link().OpenSerialPort();
    }
    ASSERT_EQ(link().OpenResult, 0) << qPrintable(link().LinkErrorText);
  }

  // One exchange of command `cmd`; true when a complete answer came back.
  bool Exchange(uint16_t cmd, uint16_t index = 0) {
    link().BuildFrame(cmd, index, 0, 0);
    link().ExchangeFrame();
    return link().BytesMissing == 0;
  }

  uint16_t RxWord(int word) { return WordAt(link().RxFrame.data(), word); }

  SimProcess sim;
  QString ptyLink;
};

}  // namespace tavolux::test
