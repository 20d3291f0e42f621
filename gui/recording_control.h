#pragma once
// The recorder panel RECP: the record file's choice, and recording live frames into it at an
// interval, on the sensor's trigger or by hand.
#include <QString>
#include <cstdint>
#include <functional>

#include "core/session/recording_report.h"
#include "ui/ui.h"

namespace tavolux {

struct AppContext;
class Shell;
class RecordGraph;
class Acquisition;

class RecordingControl {
 public:
  RecordingControl(AppContext& ctx, Shell& shell, RecordGraph& graph, Acquisition& acquisition);
  void RegisterCallbacks(ui::CallbackRegistry& reg);

  void ApplyRecordMode();
  void UpdateRecordTime();
  void SelectRecordFile();
  // Modes 0 and 1; returns when the recording has ended.
  void RunIntervalRecording();
  // Mode 3; returns when the recording has ended.
  void RunTriggeredRecording();
  // Mode 2: the live values last decoded, once.
  void RecordManually();

  // The record file: the header starts a new file; a line holds the current live values.
  // False when the file could not be written (the reason is kept for the closing message).
  bool WriteRecordHeader();
  bool AppendRecordLine();

  uint16_t RecordedCount = 0;
  double RunningCount = 0.0;
  // Lines of the running (or last) recording that could not be written, and why: the session's
  // record writer counts them.
  const int& LinesLost;
  const QString& LostReason;
  // How the running (or last) recording went, for its closing message.
  RecordingOutcome Outcome;

  // Timing probes for tests and the benchmark: just before each interval request leaves, and
  // just after each recorded line was appended (interval and triggered recording).
  std::function<void()> onRequest;
  std::function<void()> onLine;

  static const QString kRightFileQuestion;
  static QString NotOpenedWarning(int blanks);

 private:
  int Mode() const;
  void StartRecordClicked();
  void BeginOutcome(int linesAsked);
  void ShowClosingMessage();
  void WarnNoFile();
  void HandFileToSession();
  void ShowIntervalSettingsAsIndicators(bool on);

  AppContext& ctx_;
  Shell& shell_;
  RecordGraph& graph_;
  Acquisition& acquisition_;
  bool fileChosen_ = false;  // through SELECT RECORD FILE; until then the default file
};

}  // namespace tavolux
