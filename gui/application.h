#pragma once
// The program: builds the shared context and the subsystems, loads the eighteen panels,
// initialises everything, runs the event loop and shuts down.
#include <QString>
#include <memory>

#include "gui/branding.h"
#include "core/files/program_folders.h"
#include "gui/context.h"
#include "ui/ui.h"

namespace tavolux {

class ConnectionPanel;
class ParameterPanels;
class Passwords;
class ParameterTransfer;
class ParameterRules;
class TeachOperations;
class TeachGraphs;
class TableAttributes;
class TeachAssistants;
class SignalHistory;
class Acquisition;
class WhiteLightCalibration;
class RecordGraph;
class RecordingControl;
class Publisher;
class PublishPanel;

class Application {
 public:
  Application();
  ~Application();

  // The whole run: 0 after a normal end, -1 when a panel cannot be loaded.
  int Run();

  // The steps of Run, separately, for tests.
  bool LoadPanels(const QString& panelFile);  // load, place, show PARAP1 and DATAP, show MAINP
  void InitApplication();
  // Steps 1 to 12 of InitApplication: everything but the first connection attempt (the command
  // line checks the access password before any port is opened).
  void PrepareApplication();
  void InstallAccessPopup();
  void Shutdown();
  // Empty when every control the program addresses is on its panel with the kind it expects;
  // otherwise one line naming the panel, the control and what is wrong.
  QString CheckAddressedControls() const;

  // Keeps the settings files (and starts the file dialogs) in dir, as a program folder there
  // would, instead of where LocateProgramFolders puts them; for tests and the developer tools.
  // Set before InitApplication.
  void SetProjectDir(const QString& dir) { projectDir_ = dir; }
  // `--publish HOST[:PORT]`: the broker instead of the one in Publish.cfg.
  void SetPublishBroker(const QString& hostPort);
  // The executable's folder, for tests that lay out an installed program around it.
  void SetExecutableDir(const QString& dir) { exeDir_ = dir; }
  // The site's password settings file, trusted while nobody but `owner` (root) may change it;
  // tests point it into a folder of their own.
  void SetSitePasswordFile(const QString& path, uint owner = 0) {
    sitePasswords_ = path;
    sitePasswordOwner_ = owner;
  }
  // The folders this run uses (core/files/program_folders.h).
  ProgramFolders Folders() const;

  AppContext& context() { return *ctx_; }
  Session& session() { return *session_; }
  PublishPanel& publishPanel() { return *publishPanel_; }
  ui::Ui& ui() { return *ui_; }
  ui::CallbackRegistry& registry() { return registry_; }
  AppShell& shell() { return *shell_; }
  // The parts, for tests, benchmarks and the developer tools; each part is handed the ones it
  // uses when it is built.
  ConnectionPanel& connection() { return *connection_; }
  ParameterPanels& params() { return *params_; }
  Passwords& passwords() { return *passwords_; }
  ParameterTransfer& transfer() { return *transfer_; }
  ParameterRules& rules() { return *rules_; }
  TeachOperations& teach() { return *teach_; }
  TeachGraphs& teachGraphs() { return *teachGraphs_; }
  TableAttributes& tableAttributes() { return *tableAttributes_; }
  TeachAssistants& assistants() { return *assistants_; }
  SignalHistory& history() { return *history_; }
  Acquisition& acquisition() { return *acquisition_; }
  RecordGraph& recordGraph() { return *recordGraph_; }
  RecordingControl& recorder() { return *recorder_; }
  WhiteLightCalibration& calibration() { return *calibration_; }
  Publisher& publisher() { return *publisher_; }

  static QString PanelFileName() { return QStringLiteral("Tavolux3V34.uir"); }

 private:
  ui::CallbackRegistry registry_;
  std::unique_ptr<ui::Ui> ui_;
  std::unique_ptr<Session> session_;
  std::unique_ptr<AppContext> ctx_;
  std::unique_ptr<AppShell> shell_;
  std::unique_ptr<ConnectionPanel> connection_;
  std::unique_ptr<ParameterPanels> params_;
  std::unique_ptr<Passwords> passwords_;
  std::unique_ptr<ParameterTransfer> transfer_;
  std::unique_ptr<ParameterRules> rules_;
  std::unique_ptr<TeachOperations> teach_;
  std::unique_ptr<TeachGraphs> teachGraphs_;
  std::unique_ptr<TableAttributes> tableAttributes_;
  std::unique_ptr<TeachAssistants> assistants_;
  std::unique_ptr<SignalHistory> history_;
  std::unique_ptr<Acquisition> acquisition_;
  std::unique_ptr<RecordGraph> recordGraph_;
  std::unique_ptr<RecordingControl> recorder_;
  std::unique_ptr<WhiteLightCalibration> calibration_;
  std::unique_ptr<Publisher> publisher_;
  std::unique_ptr<PublishPanel> publishPanel_;
  QString projectDir_;
  QString sitePasswords_;
  uint sitePasswordOwner_ = 0;
  QString exeDir_;
};

}  // namespace tavolux
