/*
 * Lets the operator choose a serial or TCP/IP interface, connect to the sensor over it and keep
 * the choice for the next start. Callbacks react to the controls; a connection attempt copies the
 * controls into the session's link record, opens the interface, identifies the sensor and reads
 * its parameters. ACCEPT and CHANGE BAUDRATE are dimmed by edits and at the start of an attempt,
 * and only IdentifySensor enables them again. The link record is shared with the session, so it
 * must be filled from the controls before the session opens anything.
 */
#include "gui/connection_panel.h"

#include <QStringList>

#include "gui/context.h"
#include "gui/shell.h"
#include "core/files/com_settings_file.h"
#include "core/link/sensor_link.h"
#include "core/files/serial_port_map.h"
#include "core/files/server_list_file.h"
#include "gui/parameter_transfer.h"

namespace tavolux {

namespace {
// These numbers serve as ring values, as SensorLink::Interface and as the number kept in the
// settings file, so changing one alters the meaning of saved files.
constexpr int kRs232 = 0;
constexpr int kTcpIp = 1;
}  // namespace

void ConnectionPanel::RegisterCallbacks(ui::CallbackRegistry& reg) {
  using ui::Event;
  reg.Add("CBF_EditCommunicationProtocol", [this](int, const QString&, Event e) {
    if (e != Event::Commit) return;
    unknownInterface_.reset();  // the operator's choice replaces a number the ring cannot show
    ApplyInterfaceVisibility();
    DimAccept(true);
  });
  // ValueChanged only refreshes the device name while the operator moves through the ring; the
  // proven settings are withdrawn at Commit.
  reg.Add("CBF_EditSelectComPort", [this](int, const QString&, Event e) {
    if (e == Event::ValueChanged) ShowComDevice();
    if (e != Event::Commit) return;
    DimAccept(true);
    ShowComDevice();
  });
  // A new rate alone keeps CHANGE BAUDRATE usable: choosing one and sending it is its purpose.
  reg.Add("CBF_EditSelectBaudrate", [this](int, const QString&, Event e) {
    if (e == Event::Commit) DimAccept(false);
  });
  reg.Add("CBF_StringIpAdress", [this](int, const QString&, Event e) {
    if (e != Event::Commit) return;
    DimAccept(false);
    RememberServer();
  });
  reg.Add("CBF_StringPortNumber", [this](int, const QString&, Event e) {
    if (e == Event::Commit) DimAccept(false);
  });
  reg.Add("CBF_ButtonTryToConnect", [this](int, const QString&, Event e) {
    if (e != Event::Commit) return;
    // The guard lives to the end of the handler and so spans the whole attempt. When it tests
    // false, nothing is started.
    SensorOperation op(shell_);
    if (op) TryToConnect();
  });
  reg.Add("CBF_ButtonAccept", [this](int, const QString&, Event e) {
    if (e != Event::Commit) return;
    SaveComSettings();
    shell_.ShowSettingsPanel(2);
  });
  reg.Add("CBF_ButtonChangeBaudrate", [this](int, const QString&, Event e) {
    if (e != Event::Commit) return;
    SensorOperation op(shell_);
    if (!op) return;
    // Both buttons stay dimmed if the change fails; a successful change gets them back through
    // TryToConnect and IdentifySensor.
    DimAccept(true);
    ChangeBaudRate();
  });
  reg.Add("CBF_EditID", [this](int, const QString&, Event e) {
    if (e != Event::Commit) return;
    // The ID is only copied to the three other panels that display it; nothing is sent to the
    // sensor or stored here.
    const QString id = ctx_.ui.GetCtrlString(ctx_.p.INTERFACEP, "EditID");
    ctx_.ui.SetCtrlVal(ctx_.p.COLBIGP, "DispBigColourID", id);
    ctx_.ui.SetCtrlVal(ctx_.p.GRPBIGP, "DispBigGroupID", id);
    ctx_.ui.SetCtrlVal(ctx_.p.RECP, "DispRecSensorID", id);
  });
}

void ConnectionPanel::SetStatus(const QString& text) {
  ctx_.ui.SetCtrlVal(ctx_.p.DATAP, "DispStatus", text);
  ctx_.ui.SetCtrlVal(ctx_.p.INTERFACEP, "DispLinkStatus", text);
}

// ACCEPT is for settings that a connection attempt has just proven; CHANGE BAUDRATE likewise,
// except that choosing another rate leaves it usable.
void ConnectionPanel::LinkTimedOut() { shell_.ShowSettingsPanel(1); }

void ConnectionPanel::ServerClosed() {
  ctx_.ui.MessagePopup(QStringLiteral("TCP Client"), QStringLiteral("Server has closed connection!"));
}

void ConnectionPanel::LinkBusy(bool busy) { ctx_.ui.SetWaitCursor(busy); }

// This only ever dims. Enabling is left to IdentifySensor, so no edit can make unproven settings
// acceptable.
void ConnectionPanel::DimAccept(bool alsoChangeBaudrate) {
  ctx_.ui.SetDimmed(ctx_.p.INTERFACEP, "ButtonAccept", true);
  if (alsoChangeBaudrate) ctx_.ui.SetDimmed(ctx_.p.INTERFACEP, "ButtonChangeBaudrate", true);
}

void ConnectionPanel::ShowComDevice() {
  const int port = ctx_.ui.GetCtrlInt(ctx_.p.INTERFACEP, "EditSelectComPort");
  ctx_.ui.SetCtrlVal(ctx_.p.INTERFACEP, "DispComDevice", SerialDeviceName(port, ctx_.paths.SerialPorts));
}

// ---------------------------------------------------------------------------------------------
// Settings files

void ConnectionPanel::LoadServerList() {
  for (const QString& server : ReadServerListFile(ctx_.paths.ServerList))
    ctx_.ui.Combo_InsertComboItem(ctx_.p.INTERFACEP, "StringIpAdress", -1, server);
}

void ConnectionPanel::ReadComSettings() {
  SensorLink& l = ctx_.session.link;
  ComSettings s;  // RS-232, COM 1, 19200 baud when there is no file
  const bool exists = ReadComSettingsFile(ctx_.paths.ComSettings, &s);
  // These three are set even without a file, so the link starts with the defaults of ComSettings;
  // server and port text are taken over only from an existing file.
  l.Interface = s.Interface;
  l.ComPort = s.ComPort;
  l.BaudIndex = s.BaudIndex;
  if (!exists) return;  // the controls keep their initial values
  l.ServerName = s.ServerName;
  l.PortText = s.PortText;
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.INTERFACEP;
  unknownInterface_.reset();
  // With a stored interface of 7 the ring is left alone and 7 is kept in unknownInterface_.
  // InterfaceSetting then returns 7 instead of the ring's value, and SaveComSettings writes 7 back
  // unchanged.
  if (s.Interface == kRs232 || s.Interface == kTcpIp)
    u.SetCtrlVal(p, "EditCommunicationProtocol", s.Interface);
  else
    unknownInterface_ = s.Interface;
  u.SetCtrlVal(p, "EditSelectComPort", s.ComPort);
  u.SetCtrlVal(p, "EditSelectBaudrate", s.BaudIndex);
  u.SetCtrlVal(p, "StringIpAdress", s.ServerName);
  u.SetCtrlVal(p, "StringPortNumber", s.PortText);
  ShowComDevice();
}

uint16_t ConnectionPanel::InterfaceSetting() const {
  if (unknownInterface_) return *unknownInterface_;
  return static_cast<uint16_t>(ctx_.ui.GetCtrlInt(ctx_.p.INTERFACEP, "EditCommunicationProtocol"));
}

// Copies the panel into the link record. PortNumber is not set here: OpenInterface derives it from
// PortText afterwards.
void ConnectionPanel::ReadSettingControls() {
  SensorLink& l = ctx_.session.link;
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.INTERFACEP;
  l.Interface = InterfaceSetting();
  l.ComPort = static_cast<uint16_t>(u.GetCtrlInt(p, "EditSelectComPort"));
  l.BaudIndex = static_cast<uint16_t>(u.GetCtrlInt(p, "EditSelectBaudrate"));
  l.ServerName = u.GetCtrlString(p, "StringIpAdress");
  l.PortText = u.GetCtrlString(p, "StringPortNumber");
  l.SerialPortsFile = ctx_.paths.SerialPorts;
}

void ConnectionPanel::SaveComSettings() {
  // Reading the controls first makes the file match what the panel shows now, and brings the link
  // record to the same state.
  ReadSettingControls();
  const SensorLink& l = ctx_.session.link;
  ComSettings s;
  s.Interface = l.Interface;
  s.ComPort = l.ComPort;
  s.BaudIndex = l.BaudIndex;
  s.ServerName = l.ServerName;
  s.PortText = l.PortText;
  QString error;
  // The operator believes the settings are kept for the next start; say so when they are not.
  if (!WriteComSettingsFile(ctx_.paths.ComSettings, s, &error))
    ctx_.ui.MessagePopup(QStringLiteral("ATTENTION!"), SaveFailedText(ctx_.paths.ComSettings, error));
}

// Keeps the list in most-recently-used order. With A, B, C in the list, committing B deletes index
// 1 and inserts B at 0, giving B, A, C.
void ConnectionPanel::RememberServer() {
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.INTERFACEP;
  const QString text = u.GetCtrlString(p, "StringIpAdress");
  ctx_.session.link.ServerName = text;
  // An empty field is remembered too, once, on top; the list read at start-up skips it.

  const int at = u.Combo_GetIndexFromValue(p, "StringIpAdress", text);
  // The old entry goes before the new one is inserted; otherwise the name would appear twice and
  // the list would grow with each repeat.
  if (at >= 0) u.Combo_DeleteComboItem(p, "StringIpAdress", at, 1);
  u.Combo_InsertComboItem(p, "StringIpAdress", 0, text);
  // Indexes start at 0, so the first entry beyond the limit has index kMaxServers.
  if (u.Combo_GetNumItems(p, "StringIpAdress") > kMaxServers)
    u.Combo_DeleteComboItem(p, "StringIpAdress", kMaxServers, -1);

  QStringList servers;
  // The file is written from the trimmed combo box, so the stored order and length are those on
  // screen.
  for (int i = 0; i < u.Combo_GetNumItems(p, "StringIpAdress"); ++i)
    servers.append(u.Combo_GetItem(p, "StringIpAdress", i));
  QString error;
  if (!WriteServerListFile(ctx_.paths.ServerList, servers, &error))
    ctx_.ui.MessagePopup(QStringLiteral("ATTENTION!"), SaveFailedText(ctx_.paths.ServerList, error));
}

void ConnectionPanel::ApplyInterfaceVisibility() {
  ui::Ui& u = ctx_.ui;
  const int p = ctx_.p.INTERFACEP;
  // The ring is the interface from now on: frames go where it points, even before a new TRY.
  SensorLink& l = ctx_.session.link;
  l.Interface = InterfaceSetting();
  // For an interface the ring cannot show, the controls keep their present visibility, but the
  // link already carries that number.
  if (l.Interface != kRs232 && l.Interface != kTcpIp) return;
  const bool serial = l.Interface == kRs232;
  for (const char* c : {"EditSelectComPort", "DispComDevice", "EditSelectBaudrate", "ButtonChangeBaudrate"})
    u.SetCtrlAttribute(p, c, ui::Attr::Visible, serial);
  for (const char* c : {"StringIpAdress", "StringPortNumber"})
    u.SetCtrlAttribute(p, c, ui::Attr::Visible, !serial);
  ShowComDevice();
}

// ---------------------------------------------------------------------------------------------
// Connecting

void ConnectionPanel::TryToConnect() {
  if (OpenInterface()) IdentifySensor();
}

bool ConnectionPanel::OpenInterface() {
  SensorLink& l = ctx_.session.link;
  ui::Ui& u = ctx_.ui;
  // The old port is closed while the link still holds its settings; ReadSettingControls below may
  // replace the COM number and rate.
  l.CloseSerialPort();
  // Until this attempt has identified the sensor, its settings are not proven.
  DimAccept(true);
  SetStatus(QStringLiteral("TRY"));
  ReadSettingControls();
  // Gives the window a chance to show TRY before the opening below occupies this thread.
  ui::Ui::ProcessSystemEvents();

  u.SetCtrlVal(ctx_.p.DATAP, "DispComPort", l.ComPort);
  u.SetCtrlVal(ctx_.p.DATAP, "DispServer", l.ServerName);
  // Has to follow ReadSettingControls, which supplies PortText, and precede the session's open,
  // which works from the link record.
  l.PortNumber = LeadingDecimal(l.PortText.toUtf8());
  ShowComDevice();

  const bool tcp = l.Interface == kTcpIp;
  u.SetCtrlAttribute(ctx_.p.DATAP, "DispComPort", ui::Attr::Visible, !tcp);
  u.SetCtrlAttribute(ctx_.p.DATAP, "DispServer", ui::Attr::Visible, tcp);
  if (!ctx_.session.OpenInterface().ok()) {
    // A failed open brings panel 1 to the front, and the false result keeps TryToConnect from
    // trying to identify a sensor.
    shell_.ShowSettingsPanel(1);
    return false;
  }
  return true;
}

void ConnectionPanel::IdentifySensor() {
  if (!ReadIdentification()) return;
  ReadSensorParameters();
  // LinkOk is tested after the parameter read, so a link lost during that longer transfer leaves
  // both buttons dimmed although the identification succeeded.
  if (ctx_.session.link.LinkOk == 1) {
    ctx_.ui.SetDimmed(ctx_.p.INTERFACEP, "ButtonAccept", false);
    ctx_.ui.SetDimmed(ctx_.p.INTERFACEP, "ButtonChangeBaudrate", false);
  }
}

bool ConnectionPanel::ReadIdentification() { return ctx_.session.ReadIdentification().ok(); }

QString ConnectionPanel::IdentificationText() const { return ctx_.session.IdentificationText(); }

// All parameters and the teach table from the source ParameterTarget selects.
void ConnectionPanel::ReadSensorParameters() { transfer_.GetParameters(); }

void ConnectionPanel::ChangeBaudRate() {
  SensorLink& l = ctx_.session.link;
  const auto baudIndex = static_cast<uint16_t>(ctx_.ui.GetCtrlInt(ctx_.p.INTERFACEP, "EditSelectBaudrate"));
  // This path reaches the session before ReadSettingControls has run, so the port map's path is
  // set here as well.
  l.SerialPortsFile = ctx_.paths.SerialPorts;
  ctx_.ui.SetCtrlVal(ctx_.p.INTERFACEP, "DispLinkStatus", "Try to change Baudrate!");

  // The new rate is passed as an argument and not written to the link here. The callback shows
  // success while the session call is still running, before the reconnection below.
  const OperationResult r = ctx_.session.ChangeBaudRate(
      baudIndex, [this] { ctx_.ui.SetCtrlVal(ctx_.p.INTERFACEP, "DispLinkStatus", "Success!"); });
  // Unacknowledged: the time-out has been shown. A port that would not reopen is tried once
  // more by the connection, which shows why.
  if (!r.ok() && r.kind != OperationResult::Kind::OpenFailed) return;
  // Rereads the controls, where the ring still shows the new rate, and runs a full connection with
  // it. The message below therefore appears only if the sensor also answered at that rate.
  TryToConnect();
  if (ctx_.session.link.LinkOk == 1)
    ctx_.ui.MessagePopup(QStringLiteral("INFO!"),
                         QStringLiteral("Success! \n\nConfirme new Baudrate \nwith EEPROM and SEND."));
}

}  // namespace tavolux
