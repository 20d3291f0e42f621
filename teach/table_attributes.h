#pragma once
// Row indicator colours and row specifications of the teach table. Placeholder: TEACH DATA TO
// already hands the live colour over in the automatic colour mode; painting and storing it
// comes with the table-attribute work.
#include <cstdint>

namespace tavolux {

struct AppContext;

class TableAttributes {
 public:
  explicit TableAttributes(AppContext& ctx) : ctx_(ctx) {}

  // Start-up: the attribute file "StartupFile.cfg" if it exists, then the 31 row colours
  // (from the file or the defaults) on the four tables that show them.
  void LoadStartupAttributes() {}
  void SetRowColor(int row, uint32_t rgb) {
    (void)row;
    (void)rgb;
  }

 private:
  [[maybe_unused]] AppContext& ctx_;
};

}  // namespace tavolux
