#pragma once
// The shared records of the program in one object that the entry creates. Subsystems hold a
// reference to it; tests build a fresh one, so no state leaks between them. It names no
// subsystem: each is handed the others it uses when it is built (gui/application.cpp).
#include <QString>
#include <array>
#include <cstdint>
#include <vector>

#include "core/files/program_folders.h"
#include "core/model/measurement_frame.h"
#include "core/model/parameter_block.h"
#include "core/session/session.h"
#include "core/files/attribute_file.h"

namespace ui {
class Ui;
}

namespace tavolux {

// Handles of the eighteen panels, in the order they are loaded.
struct PanelHandles {
  int MAINP = 0, PARAP1 = 0, PARAP2 = 0, TTP = 0, DATAP = 0, TAP = 0, INTERFACEP = 0, RECP = 0,
      CALIBP1 = 0, CALIBP2 = 0, GRAPHP = 0, TEACHP1 = 0, TEACHP2 = 0, COLBIGP = 0, GRPBIGP = 0,
      P3SIDESVIEW = 0, PwCalib2P = 0, PwAccessP = 0;
};


constexpr int kRampSize = 4096;

struct AppContext {
  AppContext(ui::Ui& u, Session& s)
      : ui(u), session(s), wc(s.image), frame(s.frame), AcquisitionRunning(s.Running) {}
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  ui::Ui& ui;
  // The sensor: its image, last frame, run flag and link live in the session; the panels show
  // and edit them through these names.
  Session& session;
  WorkingCopy& wc;  // ParameterBlock, ParameterSet, TeachTable, GroupTable, HoldTable
  MeasurementFrame& frame;
  uint16_t& AcquisitionRunning;
  PanelHandles p;
  Paths paths;

  uint16_t ParameterTarget = 1;  // 1 RAM, 2 EEPROM, 3 FILE
  uint16_t TeachRowCount = kTeachRowCount;
  uint16_t OutputCount = 5;
  // Row indicator colours: 0..30 for the teach rows, 31..44 kept for the attribute files.
  RowColorArray RowColors = DefaultRowColors();
  std::vector<uint16_t> RampUp, RampDown;
  int EditGridGroupsLastCell = 1;  // last active row of the colour-group table
  // Colour of the last live frame (0xRRGGBB); TEACH DATA TO gives it to a new row.
  uint32_t LiveColour = 0;
};

}  // namespace tavolux
