#pragma once
// The two teach assistants (mean-value and recorded-value teach). Placeholder: the parameter
// rules already call the relabelling after every CALCMODE or EVALMODE change and every GET; the
// assistants themselves come with their own work.
namespace tavolux {

struct AppContext;

class TeachAssistants {
 public:
  explicit TeachAssistants(AppContext& ctx) : ctx_(ctx) {}

  void ApplyTeachAssistantLabels() {}

 private:
  [[maybe_unused]] AppContext& ctx_;
};

}  // namespace tavolux
