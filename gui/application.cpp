#include "gui/application.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

#include "gui/passwords.h"
#include "gui/white_light.h"
#include "gui/shell.h"
#include "gui/connection_panel.h"
#include "core/link/sensor_link.h"
#include "gui/acquisition.h"
#include "gui/record_graph.h"
#include "gui/signal_history.h"
#include "gui/image_rules_check.h"
#include "gui/parameter_panels.h"
#include "gui/parameter_rules.h"
#include "gui/parameter_transfer.h"
#include "core/publish/publisher.h"
#include "gui/publish_panel.h"
#include "gui/recording_control.h"
#include "gui/table_attributes.h"
#include "gui/teach_assistants.h"
#include "gui/teach_graphs.h"
#include "gui/teach_operations.h"
#include "ui/control.h"

namespace tavolux {

namespace {

struct PanelLoad {
  int PanelHandles::*handle;
  const char* name;
  bool child;
  int top, left;
};

// Load order, parent and position of every panel. Settings panels share the left-hand area,
// view panels the right-hand one.
const PanelLoad kPanels[] = {
    {&PanelHandles::MAINP, "MAINP", false, 0, 0},
    {&PanelHandles::PARAP1, "PARAP1", true, 119, 8},
    {&PanelHandles::PARAP2, "PARAP2", true, 119, 8},
    {&PanelHandles::TTP, "TTP", true, 119, 8},
    {&PanelHandles::DATAP, "DATAP", true, 63, 288},
    {&PanelHandles::TAP, "TAP", true, 119, 8},
    {&PanelHandles::INTERFACEP, "INTERFACEP", true, 119, 8},
    {&PanelHandles::RECP, "RECP", true, 119, 8},
    {&PanelHandles::CALIBP1, "CALIBP1", true, 119, 8},
    {&PanelHandles::CALIBP2, "CALIBP2", true, 119, 8},
    {&PanelHandles::GRAPHP, "GRAPHP", true, 63, 288},
    {&PanelHandles::TEACHP1, "TEACHP1", true, 63, 288},
    {&PanelHandles::TEACHP2, "TEACHP2", true, 63, 288},
    {&PanelHandles::COLBIGP, "COLBIGP", false, 0, 0},
    {&PanelHandles::GRPBIGP, "GRPBIGP", false, 0, 0},
    {&PanelHandles::P3SIDESVIEW, "P3SIDESVIEW", false, 0, 0},
    {&PanelHandles::PwCalib2P, "PwCalib2P", false, 0, 0},
    {&PanelHandles::PwAccessP, "PwAccessP", false, 0, 0},
};

}  // namespace

Application::Application() {
#ifndef Q_OS_WIN
  sitePasswords_ = QString::fromLatin1(kSitePasswordSettings);
#endif
  ui_ = std::make_unique<ui::Ui>(registry_);
  session_ = std::make_unique<Session>();
  ctx_ = std::make_unique<AppContext>(*ui_, *session_);
  // Each part is handed the parts it uses, so they are built bottom-up.
  AppContext& c = *ctx_;
  shell_ = std::make_unique<AppShell>(c);
  params_ = std::make_unique<ParameterPanels>(c);
  tableAttributes_ = std::make_unique<TableAttributes>(c);
  history_ = std::make_unique<SignalHistory>(c);
  teachGraphs_ = std::make_unique<TeachGraphs>(c, *params_);
  recordGraph_ = std::make_unique<RecordGraph>(c, *shell_);
  passwords_ = std::make_unique<Passwords>(c, *shell_);
  acquisition_ = std::make_unique<Acquisition>(c, *shell_, *params_, *teachGraphs_, *history_);
  calibration_ = std::make_unique<WhiteLightCalibration>(c, *shell_, *acquisition_);
  recorder_ = std::make_unique<RecordingControl>(c, *shell_, *recordGraph_, *acquisition_);
  teach_ = std::make_unique<TeachOperations>(c, *params_, *tableAttributes_, *teachGraphs_);
  assistants_ =
      std::make_unique<TeachAssistants>(c, *shell_, *params_, *teachGraphs_, *acquisition_);
  // The CALCMODE commit sends through the transfer, which is built on the rules.
  rules_ = std::make_unique<ParameterRules>(c, *shell_, *params_, *teach_, *teachGraphs_, *history_,
                                            *assistants_, [this] {
                                              transfer_->SelectRam();
                                              transfer_->SendParameters();
                                            });
  transfer_ = std::make_unique<ParameterTransfer>(c, *shell_, *params_, *rules_);
  connection_ = std::make_unique<ConnectionPanel>(c, *shell_, *transfer_);
  publisher_ = std::make_unique<Publisher>(*session_);
  publishPanel_ = std::make_unique<PublishPanel>(*ctx_, *publisher_);
  session_->FrontEnd = connection_.get();

  // Each subsystem registers every callback of its panels, help-only ones included: a callback
  // the panel file names and nobody registers fails the panel load.
  shell_->RegisterCallbacks(registry_);
  connection_->RegisterCallbacks(registry_);
  passwords_->RegisterCallbacks(registry_);
  transfer_->RegisterCallbacks(registry_);
  rules_->RegisterCallbacks(registry_);
  teach_->RegisterCallbacks(registry_);
  tableAttributes_->RegisterCallbacks(registry_);
  assistants_->RegisterCallbacks(registry_);
  acquisition_->RegisterCallbacks(registry_);
  teachGraphs_->RegisterCallbacks(registry_);
  history_->RegisterCallbacks(registry_);
  recordGraph_->RegisterCallbacks(registry_);
  recorder_->RegisterCallbacks(registry_);
  calibration_->RegisterCallbacks(registry_);
  publishPanel_->RegisterCallbacks(registry_);
}

void Application::SetPublishBroker(const QString& hostPort) { publisher_->SetBrokerOverride(hostPort); }

// The session outlives the panels it reports to: it forgets them first.
Application::~Application() { session_->FrontEnd = nullptr; }

bool Application::LoadPanels(const QString& panelFile) {
  if (!ui_->OpenPanelFile(panelFile)) return false;
  for (const PanelLoad& p : kPanels) {
    const int handle = ui_->LoadPanel(p.child ? ctx_->p.MAINP : 0, QString::fromLatin1(p.name));
    if (handle < 0) return false;
    ctx_->p.*(p.handle) = handle;
  }
  const QString missing = CheckAddressedControls();
  if (!missing.isEmpty()) {
    ui_->SetLastError(missing);
    return false;
  }
  // The command line checks and normalises images by the core's table, without these panels.
  const QString disagrees = CheckImageRules(*ui_);
  if (!disagrees.isEmpty()) {
    ui_->SetLastError(disagrees);
    return false;
  }
  for (const PanelLoad& p : kPanels) {
    if (p.child) ui_->SetPanelPos(ctx_->p.*(p.handle), p.top, p.left);
  }
  shell_->ShowSettingsPanel(2);
  shell_->ShowViewPanel(1);
  ui_->DisplayPanel(ctx_->p.MAINP);
  return true;
}

QString Application::CheckAddressedControls() const {
  QFile f(QStringLiteral(":/panel_inventory.tsv"));
  if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("the list of addressed controls is missing");
  const QList<QByteArray> lines = f.readAll().split('\n');
  for (qsizetype i = 1; i < lines.size(); ++i) {  // line 0 is the heading
    const QList<QByteArray> cols = lines[i].trimmed().split('\t');
    if (cols.size() < 3 || cols[1] == "-") continue;
    const QString panel = QString::fromLatin1(cols[0]), control = QString::fromLatin1(cols[1]);
    const QString kind = QString::fromLatin1(cols[2]);
    const ui::Control* c = ui_->Find(ui_->PanelHandle(panel), control);
    const QString where = QStringLiteral("panel %1, control %2: ").arg(panel, control);
    if (!c) return where + QStringLiteral("missing; the program needs it as a %1").arg(kind);
    if (ui::KindName(c->kind()) != kind)
      return where + QStringLiteral("is a %1; the program needs a %2").arg(ui::KindName(c->kind()), kind);
  }
  return {};
}

void Application::InitApplication() {
  PrepareApplication();

  // The plant network, before the first connection: its identification and parameter image go
  // out as soon as the broker is there. The window only: a command-line run ends before a broker
  // could take its records.
  publishPanel_->Start();

  // 13. First connection attempt.
  SensorOperation op(*shell_);
  if (op) connection_->TryToConnect();
}

void Application::PrepareApplication() {
  AppContext& c = *ctx_;
  ui::Ui& u = *ui_;

  // 1. Start-up values.
  SetLinkWordDefaults(c.wc.block);
  c.TeachRowCount = kTeachRowCount;
  c.OutputCount = 5;
  session_->link.TcpConnected = 0;
  c.ParameterTarget = 1;
  c.AcquisitionRunning = 0;

  // 2. The group table's last active cell, for the group check.
  c.EditGridGroupsLastCell = u.GetActiveTableCell(c.p.PARAP2, "EditGridGroups").y();

  // 3. Paths: the program folder, or for an installed program the user's folders.
  const ProgramFolders folders = Folders();
  SetProgramPaths(c.paths, folders, sitePasswords_, sitePasswordOwner_);
  const QString why = MakeSettingsFolder(folders);
  if (!why.isEmpty()) {
    u.MessagePopup(QStringLiteral("ATTENTION!"),
                   QStringLiteral("The settings folder \n%1 \ncould not be made: %2 \nSettings cannot be saved "
                                  "until it exists.")
                       .arg(folders.settingsDir, why));
  } else if (const QString open = SettingsFolderWarning(folders); !open.isEmpty()) {
    // Said, not refused: the folder may be open on purpose, and the operator can close it.
    u.MessagePopup(QStringLiteral("ATTENTION!"), open);
  }
  u.SetCtrlVal(c.p.RECP, "DispRecFile", c.paths.RecordFile);

  // 4. Password fields and the access password.
  passwords_->LoadPasswordFile();

  // 5. The two ramps of the colour-space graph.
  c.RampUp.resize(kRampSize);
  c.RampDown.resize(kRampSize);
  for (int i = 0; i < kRampSize; ++i) {
    c.RampUp[static_cast<size_t>(i)] = static_cast<uint16_t>(i);
    c.RampDown[static_cast<size_t>(i)] = static_cast<uint16_t>(kRampSize - 1 - i);
  }

  // 6. Live-data panel for the current signal source.
  history_->ApplySignalSource();

  // 7. Branding head.
  shell_->ApplyBranding(5);

  // 8. Working copy from the panels' initial values.
  params_->ReadParameterPanels();

  // 9. Row colours from the start-up attribute file.
  tableAttributes_->LoadStartupAttributes();

  // 10. Remembered servers in the server-name combo box.
  u.Combo_NewComboBox(c.p.INTERFACEP, "StringIpAdress");
  u.Combo_SetColor(c.p.INTERFACEP, "StringIpAdress", 0xE0E0E0);
  connection_->LoadServerList();

  // 11, 12. Interface settings and the controls that go with the interface.
  connection_->ReadComSettings();
  connection_->ApplyInterfaceVisibility();
}

void Application::InstallAccessPopup() { passwords_->InstallAccessPopup(); }

void Application::Shutdown() {
  publisher_->Shutdown();
  if (session_->link.TcpConnected) session_->link.DisconnectTcpServer();
  if (ctx_->p.MAINP > 0) ui_->DiscardPanel(ctx_->p.MAINP);
}

ProgramFolders Application::Folders() const {
  const QString exeDir = exeDir_.isEmpty() ? QCoreApplication::applicationDirPath() : exeDir_;
  ProgramFolders f = LocateProgramFolders(exeDir, PanelFileName(), CurrentUserFolders());
  if (!projectDir_.isEmpty()) {
    f.installed = false;
    f.problem.clear();
    f.programDir = f.settingsDir = f.documentsDir = QDir::toNativeSeparators(projectDir_);
  }
  return f;
}

int Application::Run() {
  const ProgramFolders folders = Folders();
  if (!folders.problem.isEmpty()) {
    std::fprintf(stderr, "tavolux-scope: %s\n", qPrintable(folders.problem));
    ui_->MessagePopup(QStringLiteral("ATTENTION!"), folders.problem + QLatin1Char('.'));
    return -1;
  }
  const QString panelFile = folders.dataDir + QDir::separator() + PanelFileName();
  if (!LoadPanels(panelFile)) {
    // One line that says what to mend: the file, the panel, the control and what is wrong.
    std::fprintf(stderr, "tavolux-scope: %s: %s\n", qPrintable(PanelFileName()),
                 qPrintable(ui_->LastError()));
    return -1;
  }
  InitApplication();
  InstallAccessPopup();
  ui_->RunUserInterface();
  Shutdown();
  return 0;
}

}  // namespace tavolux
