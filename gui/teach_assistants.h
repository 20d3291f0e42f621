#pragma once
// The two teach assistants. TEACHP1, the mean-value teach: up to 100 captured live frames, their
// means and spread, and TEACH of the mean colour with tolerances from the spread or typed values.
// TEACHP2, the recorded-value teach: a recording of up to 60000 frames drawn as dots in three
// graphs, a cursor that snaps to a recorded frame, and TEACH of that frame.
#include "core/model/assistant_math.h"
#include "ui/ui.h"

namespace tavolux {

struct AppContext;
class Shell;
class ParameterPanels;
class TeachGraphs;
class Acquisition;

class TeachAssistants {
 public:
  TeachAssistants(AppContext& ctx, Shell& shell, ParameterPanels& params, TeachGraphs& graphs,
                  Acquisition& acquisition)
      : ctx_(ctx), shell_(shell), params_(params), graphs_(graphs), acquisition_(acquisition) {}
  void RegisterCallbacks(ui::CallbackRegistry& reg);

  // Both panels relabelled for the calculation and evaluation modes in force.
  void ApplyTeachAssistantLabels();

  // --- TEACHP1 -----------------------------------------------------------------------------
  // Shows the panel and runs GO unless a frame loop already delivers frames.
  void OpenMeanValueTeach();
  void CaptureFrame();
  void UndoLastFrame();
  void ResetCaptureTable();
  void RefreshMeans();
  void ComputeSpread();
  void TeachMeanValues();
  const CaptureMeans& Means() const { return captureMeans_; }

  // --- TEACHP2 -----------------------------------------------------------------------------
  void OpenRecordedValueTeach();
  // START: the frame loop with RecordTracePoint as its step, until STOP, a time-out or a full trace.
  void RecordTrace();
  void RecordTracePoint();
  // A released cursor of graph 0 (X/Y), 1 (X/INT) or 2 (Y/INT): all three onto that frame.
  void SyncTraceCursors(int graph);
  void TeachCursorPosition();
  // Empties the graphs and the count; the trace's points stay until overwritten.
  void ResetTrace();
  const RecordedTrace& Trace() const { return trace_; }
  // The recorded points 0 .. count-1 as the three graphs save them in CSV: point, X, Y, INT.
  ui::GraphTable RecordedTraceTable() const;

 private:
  void ApplyMeanTeachLabels(uint16_t calcmode, uint16_t evalmode);
  void ApplyRecordedTeachLabels(uint16_t calcmode);
  void ShowTracePoint(int k);
  // ROW No. of the panel one up when auto-increment is on and the row is not the last.
  void AdvanceRowNo(int panel, int row);

  AppContext& ctx_;
  Shell& shell_;
  ParameterPanels& params_;
  TeachGraphs& graphs_;
  Acquisition& acquisition_;
  CaptureMeans captureMeans_{};
  RecordedTrace trace_;  // 60000 points, allocated with the program
  bool cloudsReady_ = false;
};

}  // namespace tavolux
