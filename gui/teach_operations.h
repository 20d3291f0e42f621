#pragma once
// The colour teach table on the panel TTP: TEACH DATA TO, RESET, the rearrangement when
// CALCMODE changes, and the grid that stops a running GO loop when it is edited.
#include "ui/ui.h"

namespace tavolux {

struct AppContext;
class ParameterPanels;
class TableAttributes;
class TeachGraphs;

class TeachOperations {
 public:
  TeachOperations(AppContext& ctx, ParameterPanels& params, TableAttributes& attributes,
                  TeachGraphs& graphs)
      : ctx_(ctx), params_(params), attributes_(attributes), graphs_(graphs) {}
  void RegisterCallbacks(ui::CallbackRegistry& reg);

  // The current measurement with default tolerances into the row that EditNo selects.
  void TeachDataTo();
  // Every value cell 1; groups, hold times and row colours stay.
  void ResetTeachTable();
  // Called by the CALCMODE commit after the control changed, before the table is sent.
  void ConvertTeachTable();

 private:
  AppContext& ctx_;
  ParameterPanels& params_;
  TableAttributes& attributes_;
  TeachGraphs& graphs_;
};

}  // namespace tavolux
