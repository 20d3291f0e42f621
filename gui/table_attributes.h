#pragma once
// The table-attributes panel TAP: the indicator colour of each teach row (painted into the four
// tables that show rows and used by the colour-space graphs) and the free-text row
// specifications, saved to and loaded from attribute files; "StartupFile.cfg" at start-up.
// Nothing of this goes to the sensor.
#include <QString>
#include <cstdint>

#include "ui/ui.h"

namespace tavolux {

struct AppContext;

class TableAttributes {
 public:
  explicit TableAttributes(AppContext& ctx) : ctx_(ctx) {}
  void RegisterCallbacks(ui::CallbackRegistry& reg);

  // By hand (0): the row, colour and SET COLOR work and the live swatch is hidden; automatic
  // (1): they are dimmed and the swatch shows the colour TEACH DATA TO would give a row.
  void ApplyColorMode();
  // Colour number row (0 to 30) gets the colour rgb in all four tables and in RowColors.
  void SetRowColor(int row, uint32_t rgb);
  void AssignRowColor();
  void ApplyRowColors();

  void SaveTableAttributes();
  void LoadTableAttributes();
  void SaveStartupAttributes();
  // Start-up: the attribute file "StartupFile.cfg" if it exists, then the 31 row colours
  // (from the file or the defaults) on the four tables that show them.
  void LoadStartupAttributes();

  // false after a message to the operator; a refused file changes nothing.
  bool WriteAttributesFile(const QString& path);
  bool ReadAttributesFile(const QString& path);

 private:
  AppContext& ctx_;
};

}  // namespace tavolux
