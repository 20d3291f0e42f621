/*
 * Runs the recorder panel, which records frames at an interval up to a set count or until stopped,
 * by hand, or as the sensor triggers them. The session does the looping and the file writing; this
 * code hands it the chosen path before each use and gives it callbacks that draw the frames and
 * count the lines. The stop buttons, a change of mode and a reached count share one flag,
 * AcquisitionRunning, to end a run. Interval and triggered runs hold a SensorOperation throughout
 * and close with a message made from the session's outcome.
 */
#include "gui/recording_control.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include "gui/context.h"
#include "gui/shell.h"
#include "core/model/command_frames.h"
#include "core/protocol/frame_codec.h"
#include "core/link/sensor_link.h"
#include "gui/acquisition.h"
#include "gui/record_graph.h"
#include "core/files/record_file.h"

namespace tavolux {

namespace {

const QString kAttention = QStringLiteral("ATTENTION!");
const QString kInfo = QStringLiteral("INFO!");
constexpr uint32_t kButtonRunning = 0xFF0000;
constexpr uint32_t kButtonIdle = 0xE0E0E0;
constexpr int kSettingsRecorder = 5;

enum Mode { kIntervalCount = 0, kIntervalUntilStop = 1, kManual = 2, kTriggered = 3 };

// The columns of shown are the Mode values, which are also the values read from EditSelectDataRec,
// so enum, table and control must keep the same order.
struct ModeRow {
  const char* control;
  bool shown[4];
};
// Which controls each recording mode shows; every other listed control is hidden.
const ModeRow kModeRows[] = {
    {"EditInterval", {true, true, false, false}},
    {"EditRecVal", {true, false, false, false}},
    {"FrameRecordTime", {true, false, false, false}},
    {"DispRecordTimeDays", {true, false, false, false}},
    {"DispRecordTimeHours", {true, false, false, false}},
    {"DispRecordTimeMinutes", {true, false, false, false}},
    {"DispRecordTimeSeconds", {true, false, false, false}},
    {"DispRecordedValues", {true, false, true, false}},
    {"DispRecordCounter", {false, true, false, true}},
    {"DispRemaining", {true, false, false, false}},
    {"ButtonStartRecord", {true, true, false, false}},
    {"ButtonStopRecord", {true, true, false, false}},
    {"ButtonManualRecord", {false, false, true, false}},
    {"ButtonStartTrigRec", {false, false, false, true}},
    {"ButtonStopTrigRec", {false, false, false, true}},
};

}  // namespace

// LinesLost and LostReason come from the session, which does the writing; RecordManually relies on
// seeing the count change after a line is appended.
RecordingControl::RecordingControl(AppContext& ctx, Shell& shell, RecordGraph& graph, Acquisition& acquisition)
    : LinesLost(ctx.session.LinesLost),
      LostReason(ctx.session.LostReason),
      ctx_(ctx),
      shell_(shell),
      graph_(graph),
      acquisition_(acquisition) {}

const QString RecordingControl::kRightFileQuestion =
    QStringLiteral("Are you sure, that you have selected the right file name?");

QString RecordingControl::NotOpenedWarning(int blanks) {
  return QStringLiteral(" Make sure, that the file is not opened by any other program.") +
         QString(blanks, QLatin1Char(' ')) + QStringLiteral("\n Otherwise it can not be saved.");
}

void RecordingControl::RegisterCallbacks(ui::CallbackRegistry& reg) {
  // The action is moved into the stored handler, while reg is captured by reference and used only
  // during this call. Events other than Commit are ignored.
  auto onCommit = [&reg](const char* name, std::function<void()> action) {
    reg.Add(name, [action = std::move(action)](int, const QString&, ui::Event e) {
      if (e == ui::Event::Commit) action();
    });
  };
  onCommit("CBF_ButtonRecorder", [this] {
    ApplyRecordMode();
    if (Mode() == kIntervalCount) UpdateRecordTime();
    shell_.ShowSettingsPanel(kSettingsRecorder);
  });
  onCommit("CBF_EditSelectDataRec", [this] {
    // Lowered first, to end a running recording before the counters, graph and controls switch to
    // the new mode.
    ctx_.AcquisitionRunning = 0;
    const int mode = Mode();
    if (mode == kManual) {
      RecordedCount = 0;
      ctx_.ui.SetCtrlVal(ctx_.p.RECP, "DispRecordedValues", 0);
    }
    if (mode == kIntervalCount) UpdateRecordTime();
    graph_.ClearRecordGraph();
    ApplyRecordMode();
  });
  onCommit("CBF_EditInterval", [this] { UpdateRecordTime(); });
  onCommit("CBF_EditRecVal", [this] { UpdateRecordTime(); });
  onCommit("CBF_ButtonSelRecFile", [this] { SelectRecordFile(); });
  onCommit("CBF_ButtonStartRecord", [this] { StartRecordClicked(); });
  onCommit("CBF_ButtonStartTrigRec", [this] { RunTriggeredRecording(); });
  onCommit("CBF_ButtonManualRecord", [this] { RecordManually(); });
  onCommit("CBF_ButtonStopRecord", [this] { ctx_.AcquisitionRunning = 0; });
  onCommit("CBF_ButtonStopTrigRec", [this] { ctx_.AcquisitionRunning = 0; });
  // Closing the recorder tells the sensor to stop any triggered sending, recording or not.
  reg.Add("CBF_RECP", [this](int, const QString&, ui::Event e) {
    if (e != ui::Event::Close) return;
    SensorOperation op(shell_);  // never a frame between another operation's
    if (op) ctx_.session.StopTriggeredSending();
  });
  for (const char* name : {"CBF_DispRecordTime", "CBF_DispRecordedValues", "CBF_DispRemaining", "CBF_DispRecFile"})
    reg.AddHelpOnly(name);
}

int RecordingControl::Mode() const { return ctx_.ui.GetCtrlInt(ctx_.p.RECP, "EditSelectDataRec"); }

void RecordingControl::ApplyRecordMode() {
  const int mode = Mode();
  // The mode indexes shown[4], so a value outside 0 to 3 leaves the controls as they are.
  if (mode < 0 || mode > 3) return;
  for (const ModeRow& r : kModeRows)
    ctx_.ui.SetCtrlAttribute(ctx_.p.RECP, r.control, ui::Attr::Visible, r.shown[mode]);
}

// Restarts the progress displays along with the duration: the recorded count goes to 0 and the
// remaining count to the target. Both settings are cut to 16 bits, so 65537 counts as 1.
void RecordingControl::UpdateRecordTime() {
  ui::Ui& u = ctx_.ui;
  const int r = ctx_.p.RECP;
  const auto interval = static_cast<uint16_t>(u.GetCtrlInt(r, "EditInterval"));
  const auto target = static_cast<uint16_t>(u.GetCtrlInt(r, "EditRecVal"));
  u.SetCtrlVal(r, "DispRecordedValues", 0);
  u.SetCtrlVal(r, "DispRemaining", target);
  const RecordDuration d = RecordDurationOf(interval, target);
  u.SetCtrlVal(r, "DispRecordTimeDays", d.days);
  u.SetCtrlVal(r, "DispRecordTimeHours", d.hours);
  u.SetCtrlVal(r, "DispRecordTimeMinutes", d.minutes);
  u.SetCtrlVal(r, "DispRecordTimeSeconds", d.seconds);
}

void RecordingControl::SelectRecordFile() {
  ui::Ui& u = ctx_.ui;
  // A reference: assigning or clearing it below changes the path in the context, which
  // HandFileToSession passes on.
  QString& path = ctx_.paths.RecordFile;
  const QString startDir = path.isEmpty() ? ctx_.paths.DocumentsDir : QFileInfo(path).absolutePath();
  QString chosen;
  const int result = u.popups().FileSelect(startDir, QStringLiteral("RecordFile.dat"), QStringLiteral("*.dat"),
                                           QStringLiteral("FILENAME!"), ui::FileDialog::SaveCallerAsks, &chosen);
  // Leaving the dialog without a file drops the earlier choice as well, so there is no record path
  // until a new one is chosen.
  if (result == 0) {
    u.MessagePopup(kAttention, QStringLiteral("No filename was choosen! \nRecording will not be done! "));
    path.clear();
    return;
  }
  if (result == 1) {
    // Declining here keeps the earlier path, and no header is written.
    if (!u.ConfirmPopup(kAttention, QStringLiteral("File already exist! \nDo you want to select existing file?")))
      return;
    u.MessagePopup(kAttention, NotOpenedWarning(36));
  }
  path = QDir::toNativeSeparators(chosen);
  fileChosen_ = true;
  u.SetCtrlVal(ctx_.p.RECP, "DispRecFile", path);
  // An existing file starts anew: the header replaces its old content.
  WriteRecordHeader();
}

// The session works from its own members, so they are set again before each header, line or
// recording; otherwise a path chosen since then would not reach it.
void RecordingControl::HandFileToSession() {
  ctx_.session.RecordFile = ctx_.paths.RecordFile;
  // The default file only takes lines: its header is written when it is chosen, never at start-up.
  ctx_.session.HeaderOnNewRecordFile = fileChosen_;
}

bool RecordingControl::WriteRecordHeader() {
  Session& session = ctx_.session;
  HandFileToSession();
  QString error;
  if (session.StartRecordFile(&error)) return true;
  ctx_.ui.MessagePopup(kAttention, QStringLiteral("The record file could not be written!\n%1\n%2")
                                       .arg(ctx_.paths.RecordFile, error));
  return false;
}

bool RecordingControl::AppendRecordLine() {
  HandFileToSession();
  return ctx_.session.AppendRecordLine();
}

// Only warns: the caller goes on, and a recording without a file still shows its frames.
void RecordingControl::WarnNoFile() {
  if (!ctx_.paths.RecordFile.isEmpty()) return;
  ctx_.ui.MessagePopup(kAttention, QStringLiteral("No record file is chosen! \nThe frames will be shown, but "
                                                  "nothing will be written. \nChoose one with SELECT RECORD FILE."));
}

// The number asked for is the target in the counting mode and 0 in the modes that have no set
// number of lines.
void RecordingControl::BeginOutcome(int linesAsked) {
  HandFileToSession();
  ctx_.session.BeginRecording(linesAsked);
}

// Says how the recording went: "saved" only when it ran to its end and everything reached the
// file.
void RecordingControl::ShowClosingMessage() {
  Outcome = ctx_.session.Outcome();
  const ClosingMessage m = ClosingMessageOf(Outcome);
  ctx_.ui.MessagePopup(m.title, m.text);
}

// Holds the sensor operation for the whole recording, since RunIntervalRecording takes none
// itself. The graph is cleared before the questions, so it is empty even when the user then
// declines.
void RecordingControl::StartRecordClicked() {
  SensorOperation op(shell_);
  if (!op) return;
  graph_.ClearRecordGraph();
  RunIntervalRecording();
}

void RecordingControl::RunIntervalRecording() {
  ui::Ui& u = ctx_.ui;
  const int r = ctx_.p.RECP;
  WarnNoFile();
  // Declining needs no cleanup, because the settings become indicators only after this point; the
  // end of the method turns them back.
  if (!u.ConfirmPopup(kAttention, kRightFileQuestion)) return;
  u.MessagePopup(kAttention, NotOpenedWarning(34));
  ShowIntervalSettingsAsIndicators(true);

  // Raised before the session starts its run; STOP, a change of mode or the reached target lowers
  // it again.
  ctx_.AcquisitionRunning = 1;
  RecordedCount = 0;
  UpdateRecordTime();
  RunningCount = 0.0;
  const auto interval = static_cast<uint16_t>(u.GetCtrlInt(r, "EditInterval"));
  const auto target = static_cast<uint16_t>(u.GetCtrlInt(r, "EditRecVal"));
  BeginOutcome(Mode() == kIntervalCount ? target : 0);

  Session& session = ctx_.session;
  // Lent to the session for this run only and taken back afterwards, so that later runs do not
  // call it.
  session.onRequest = onRequest;
  // The first callback draws the frame, the second counts lines. With a target of 3 the recorded
  // display goes 1, 2, 3 and the remaining one 2, 1, 0; the third line clears the flag that keeps
  // the run going.
  session.RunIntervalRecording(
      interval,
      [this] {
        graph_.AppendRecordGraph();
        acquisition_.ShowLiveFrame();
      },
      [this, &u, r, target] {
        if (onLine) onLine();
        if (Mode() == kIntervalCount) {
          ++RecordedCount;
          u.SetCtrlVal(r, "DispRecordedValues", RecordedCount);
          u.SetCtrlVal(r, "DispRemaining", static_cast<uint16_t>(target - RecordedCount));
          if (RecordedCount == target) ctx_.AcquisitionRunning = 0;
        } else if (Mode() == kIntervalUntilStop) {
          RunningCount += 1.0;
          u.SetCtrlVal(r, "DispRecordCounter", RunningCount);
        }
      });
  session.onRequest = nullptr;

  // The closing message comes while the settings are still indicators; they become operable and
  // START loses its red only after it.
  ShowClosingMessage();
  ShowIntervalSettingsAsIndicators(false);
}

// While a recording runs at an interval its settings stay in view, readable and not greyed, but
// cannot be operated; START shows red that it runs. The busy state has dimmed START: an
// indicator cannot be pressed, so it is shown undimmed, and the busy state's end leaves it so.
void RecordingControl::ShowIntervalSettingsAsIndicators(bool on) {
  ui::Ui& u = ctx_.ui;
  const int r = ctx_.p.RECP;
  for (const char* name : {"EditInterval", "EditRecVal", "ButtonStartRecord"}) {
    u.SetCtrlAttribute(r, name, ui::Attr::ReadOnly, on);
    u.SetDimmed(r, name, false);
  }
  u.SetCtrlAttribute(r, "ButtonStartRecord", ui::Attr::CmdButtonColor, on ? kButtonRunning : kButtonIdle);
}

// Takes the sensor operation itself, unlike RunIntervalRecording, so a caller must not already
// hold one: the check below would then refuse the start.
void RecordingControl::RunTriggeredRecording() {
  // Refused before the questions, so a start that cannot run asks nothing.
  if (shell_.SensorOperationRunning()) return;
  ui::Ui& u = ctx_.ui;
  const int r = ctx_.p.RECP;
  WarnNoFile();
  if (!u.ConfirmPopup(kAttention, kRightFileQuestion)) return;
  // Tested again here, because another operation may have begun while the question was open.
  SensorOperation op(shell_);
  if (!op) return;
  u.MessagePopup(kAttention, NotOpenedWarning(42));
  u.SetCtrlAttribute(r, "ButtonStartTrigRec", ui::Attr::CmdButtonColor, kButtonRunning);
  BeginOutcome(0);

  RunningCount = 0.0;
  ctx_.session.RunTriggeredRecording(
      [this] {
        graph_.AppendRecordGraph();
        acquisition_.ShowLiveFrame();
      },
      [this, &u, r] {
        if (onLine) onLine();
        RunningCount += 1.0;
        u.SetCtrlVal(r, "DispRecordCounter", RunningCount);
      });

  ShowClosingMessage();
  u.SetCtrlAttribute(r, "ButtonStartTrigRec", ui::Attr::CmdButtonColor, kButtonIdle);
}

// Asks the sensor for nothing itself: the graph takes the values already in ctx_.frame. The button
// stays dimmed until the line has been handled.
void RecordingControl::RecordManually() {
  ui::Ui& u = ctx_.ui;
  const int r = ctx_.p.RECP;
  u.SetDimmed(r, "ButtonManualRecord", true);
  graph_.AppendRecordGraph();
  // The loss count is compared before and after the write, so losses from earlier recordings do
  // not raise the popup.
  const int lostBefore = LinesLost;
  AppendRecordLine();
  ++RecordedCount;
  u.SetCtrlVal(r, "DispRecordedValues", RecordedCount);
  u.SetDimmed(r, "ButtonManualRecord", false);
  // No recording ends here to report a lost line at its end: say so at once.
  if (LinesLost > lostBefore)
    u.MessagePopup(kAttention, QStringLiteral("The frame could not be written to the record file!\nFile: %1\nReason: %2")
                                   .arg(RecordFileText(ctx_.paths.RecordFile), LostReason));
}

}  // namespace tavolux
