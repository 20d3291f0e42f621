#pragma once
// Arithmetic of the colour teach table that needs no panel: the default tolerances that TEACH
// DATA TO writes, and the rearrangement of the rows when CALCMODE changes between its
// two-dimensional and three-dimensional modes.
#include <array>
#include <cstdint>

#include "core/model/parameter_block.h"

namespace tavolux {

enum CalcMode : uint16_t { kCalcXyInt = 0, kCalcSiM = 1, kCalcXyInt3 = 2, kCalcSiM3 = 3 };
enum EvalMode : uint16_t { kEvalFirstHit = 0, kEvalBestHit = 1, kEvalMinDist = 2, kEvalCol5 = 3 };
enum PowerMode : uint16_t { kPmodeStat = 0, kPmodeDyn = 1 };

// "X/Y/INT" and "s/i/M": one tolerance sphere; "X/Y INT" and "s/i M": circle plus band.
inline bool IsThreeDimensional(uint16_t calcmode) {
  return calcmode == kCalcXyInt3 || calcmode == kCalcSiM3;
}
inline bool IsTwoDimensional(uint16_t calcmode) {
  return calcmode == kCalcXyInt || calcmode == kCalcSiM;
}

// What each CALCMODE calls the teach table's five value columns and the live signal sources 1..3;
// the third source is the mode's own name ("X/Y INT", "s/i M", "X/Y/INT", "s/i/M").
struct CalcModeLabels {
  const char* columns[kTeachValueCount];
  const char* sources[3];
};
// calcmode 0..3; any other value gives the labels of 0.
const CalcModeLabels& CalcModeLabelsOf(uint16_t calcmode);
// The mode's name, or nullptr for a value that is no CALCMODE.
inline const char* CalcModeName(uint16_t calcmode) {
  return calcmode < 4 ? CalcModeLabelsOf(calcmode).sources[2] : nullptr;
}

// Where a row keeps its intensity band, as grid columns from 1: INT and ITO in the circle modes,
// INT and TOL in the sphere modes.
struct IntensityColumns {
  int intensity, tolerance;
};
inline IntensityColumns IntensityColumnsOf(uint16_t calcmode) {
  return IsThreeDimensional(calcmode) ? IntensityColumns{3, 4} : IntensityColumns{4, 5};
}
// Index into TeachRow::v of the radius around (X, Y): CTO (siTO) in the circle modes, TOL in the
// sphere modes.
inline int RadiusIndex(uint16_t calcmode) { return IsThreeDimensional(calcmode) ? 3 : 2; }

// The intensity band drawn for the selected row: intensity +/- tolerance, from 0 up to 4096.
struct IntensityBand {
  int lo, hi;
};
inline IntensityBand IntensityBandOf(int intensity, int tolerance) {
  const int hi = intensity + tolerance, lo = intensity - tolerance;
  return {lo < 0 ? 0 : lo, hi > 4096 ? 4096 : hi};
}

// The cells TEACH DATA TO writes into one row: the coordinates, the intensity and the default
// tolerances for the evaluation mode. Returns how many cells from Value1 on are written: 5, or 4
// in the three-dimensional modes, whose Value5 is a spare the teach leaves alone.
int TaughtCells(uint16_t evalmode, uint16_t calcmode, uint16_t pmode, uint16_t x, uint16_t y,
                uint16_t intensity, std::array<uint16_t, kTeachValueCount>& cells);

// One row from the layout of `from` to that of `to`. Between two modes of the same kind the row
// stays as it is: X/Y and s/i are not converted into each other.
TeachRow ConvertTeachRow(const TeachRow& row, uint16_t from, uint16_t to);
void ConvertTeachTable(TeachTable& table, uint16_t from, uint16_t to);

}  // namespace tavolux
