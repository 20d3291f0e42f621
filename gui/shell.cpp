#include "gui/shell.h"

#include <array>

#include "gui/context.h"

namespace tavolux {

namespace {

constexpr uint32_t kButtonNormal = 0xE0E0E0;
constexpr uint32_t kButtonMarked = 0xC0C0C0;

const char* const kNavigationButtons[] = {"ButtonConnect",  "ButtonPara1",    "ButtonTeachTable",
                                          "ButtonPara2",    "ButtonRecorder", "ButtonCalibrate",
                                          "ButtonTableAttr"};

// Button marked for settings panel 1..8: panels 1..7 have their own, the offset panel (8)
// shares the calibration button.
const char* MarkedButton(int index) {
  return index == 8 ? "ButtonCalibrate" : kNavigationButtons[index - 1];
}

// The eight panels of the left-hand area, by index of ShowSettingsPanel.
std::array<int, 8> SettingsPanels(const PanelHandles& p) {
  return {p.INTERFACEP, p.PARAP1, p.TTP, p.PARAP2, p.RECP, p.CALIBP1, p.TAP, p.CALIBP2};
}

struct BusyEntry {
  int PanelHandles::*panel;
  const char* control;
};
// The controls that start a sensor operation or change what one depends on. STOP is never
// dimmed, so a running operation can always be ended.
const BusyEntry kBusyControls[] = {
    {&PanelHandles::MAINP, "ButtonSend"},          {&PanelHandles::MAINP, "ButtonGet"},
    {&PanelHandles::MAINP, "ButtonGo"},            {&PanelHandles::MAINP, "SelectRAM"},
    {&PanelHandles::MAINP, "SelectEEPROM"},        {&PanelHandles::MAINP, "SelectFILE"},
    {&PanelHandles::PARAP1, "Calcmode"},           {&PanelHandles::INTERFACEP, "ButtonTryToConnect"},
    {&PanelHandles::INTERFACEP, "EditSelectBaudrate"}, {&PanelHandles::CALIBP1, "ButtonSendCF"},
    {&PanelHandles::CALIBP1, "ButtonGetCF"},       {&PanelHandles::CALIBP1, "ButtonCalcCF"},
    {&PanelHandles::CALIBP1, "ButtonStartSelfCalibration"},
    {&PanelHandles::CALIBP2, "ButtonSendOffset"},  {&PanelHandles::CALIBP2, "ButtonGetOffset"},
    {&PanelHandles::CALIBP2, "ButtonCalcOffset"},  {&PanelHandles::RECP, "EditSelectDataRec"},
    {&PanelHandles::RECP, "ButtonStartRecord"},    {&PanelHandles::RECP, "ButtonStartTrigRec"},
    {&PanelHandles::RECP, "ButtonSelRecFile"},     {&PanelHandles::TEACHP2, "ButtonTP2Start"},
};

}  // namespace

void Shell::RegisterCallbacks(ui::CallbackRegistry& reg) {
  struct Nav {
    const char* callback;
    int index;
  };
  static const Nav kNav[] = {{"CBF_ButtonPara1", 2},    {"CBF_ButtonTeachTable", 3},
                             {"CBF_ButtonPara2", 4},    {"CBF_ButtonCalibrate", 6},
                             {"CBF_ButtonTableAttr", 7}};
  for (const Nav& n : kNav) {
    const int index = n.index;
    reg.Add(n.callback, [this, index](int, const QString&, ui::Event e) {
      if (e == ui::Event::Commit) ShowSettingsPanel(index);
    });
  }
  reg.Add("CBF_ButtonConnect", [this](int, const QString&, ui::Event e) {
    if (e != ui::Event::Commit) return;
    ctx_.AcquisitionRunning = 0;
    ShowSettingsPanel(1);
  });
  reg.Add("CBF_ButtonStop", [this](int, const QString&, ui::Event e) {
    if (e == ui::Event::Commit) ctx_.session.Stop();
  });
  reg.Add("CBF_MAINP", [this](int, const QString&, ui::Event e) {
    if (e != ui::Event::Close) return;
    ctx_.AcquisitionRunning = 0;
    ctx_.ui.QuitUserInterface();
  });
  // These panels' callbacks have nothing to do.
  for (const char* name : {"CBF_PARAP1", "CBF_PARAP2", "CBF_TTP", "CBF_DATAP", "CBF_INTERFACEP"})
    reg.AddHelpOnly(name);
}

void Shell::ShowSettingsPanel(int index) {
  ui::Ui& u = ctx_.ui;
  for (const char* b : kNavigationButtons)
    u.SetCtrlAttribute(ctx_.p.MAINP, b, ui::Attr::CmdButtonColor, kButtonNormal);
  const auto panels = SettingsPanels(ctx_.p);
  for (int p : panels) u.HidePanel(p);
  if (index < 1 || index > 8) return;
  u.SetCtrlAttribute(ctx_.p.MAINP, MarkedButton(index), ui::Attr::CmdButtonColor, kButtonMarked);
  if (index == 1) {
    // ACCEPT and the baud-rate change only make sense after a fresh TRY.
    u.SetDimmed(ctx_.p.INTERFACEP, "ButtonAccept", true);
    u.SetDimmed(ctx_.p.INTERFACEP, "ButtonChangeBaudrate", true);
  }
  u.DisplayPanel(panels[static_cast<size_t>(index - 1)]);
}

void Shell::ShowViewPanel(int index) {
  const int panels[] = {ctx_.p.DATAP, ctx_.p.GRAPHP, ctx_.p.TEACHP1, ctx_.p.TEACHP2};
  for (int p : panels) ctx_.ui.HidePanel(p);
  if (index >= 1 && index <= 4) ctx_.ui.DisplayPanel(panels[index - 1]);
}

void Shell::SetBusy(bool on) {
  for (const BusyEntry& b : kBusyControls) ctx_.ui.SetDimmed(ctx_.p.*(b.panel), b.control, on);
  ui::Ui::ProcessSystemEvents();  // let the dimming show before the operation starts
}

// The guard is taken before the dimming processes events, so nothing that runs meanwhile gets
// one too.
SensorOperation::SensorOperation(Shell& shell) : shell_(shell) {
  guard_.emplace(shell.ctx_.session);
  if (!*guard_) {
    guard_.reset();
    return;
  }
  shell_.SetBusy(true);
}

// Released before the undimming processes events, as a new start may come in then.
SensorOperation::~SensorOperation() {
  if (!guard_) return;
  guard_.reset();
  shell_.SetBusy(false);
}

bool Shell::SensorOperationRunning() const { return ctx_.session.Busy(); }

int Shell::CurrentSettingsPanel() const {
  const auto panels = SettingsPanels(ctx_.p);
  for (size_t i = 0; i < panels.size(); ++i) {
    if (ctx_.ui.IsPanelVisible(panels[i])) return static_cast<int>(i) + 1;
  }
  return 0;
}

QString Shell::MarkedNavigationButton() const {
  for (const char* b : kNavigationButtons) {
    if (ctx_.ui.GetCtrlAttribute(ctx_.p.MAINP, b, ui::Attr::CmdButtonColor).toUInt() == kButtonMarked)
      return QString::fromLatin1(b);
  }
  return QString();
}

}  // namespace tavolux
