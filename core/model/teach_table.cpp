#include "core/model/teach_table.h"

namespace tavolux {

const CalcModeLabels& CalcModeLabelsOf(uint16_t calcmode) {
  static const CalcModeLabels kLabels[4] = {
      {{"X", "Y", "CTO", "INT", "ITO"}, {"X/Y", "INT", "X/Y INT"}},
      {{"s", "i", "siTO", "M", "MTO"}, {"s/i", "M", "s/i M"}},
      {{"X", "Y", "INT", "TOL", ""}, {"X/Y", "INT", "X/Y/INT"}},
      {{"s", "i", "M", "TOL", ""}, {"s/i", "M", "s/i/M"}},
  };
  return kLabels[calcmode < 4 ? calcmode : 0];
}

namespace {

// Radius of the colour tolerance (circle or sphere) by evaluation mode: BEST HIT may be
// generous because the nearest row wins; MIN DIST looks only at distances, so a tight value
// keeps rows apart; FIRST HIT (and everything else) sits between.
uint16_t DefaultColourTolerance(uint16_t evalmode) {
  switch (evalmode) {
    case kEvalBestHit: return 200;
    case kEvalMinDist: return 40;
    default: return 100;
  }
}

// Half width of the intensity band in "X/Y INT"; a regulated transmitter (PMODE DYN) keeps the
// intensity steadier, so the band is narrower.
uint16_t DefaultIntensityTolerance(uint16_t evalmode, uint16_t pmode) {
  const bool stat = pmode == kPmodeStat;
  switch (evalmode) {
    case kEvalBestHit:
    case kEvalMinDist: return stat ? 200 : 100;
    default: return stat ? 100 : 50;
  }
}

constexpr uint16_t kDefaultMTolerance = 50;

}  // namespace

int TaughtCells(uint16_t evalmode, uint16_t calcmode, uint16_t pmode, uint16_t x, uint16_t y,
                uint16_t intensity, std::array<uint16_t, kTeachValueCount>& cells) {
  cells = {x, y, 0, 0, 0};
  const uint16_t tol = DefaultColourTolerance(evalmode);
  if (IsThreeDimensional(calcmode)) {
    cells[2] = intensity;
    cells[3] = tol;
    return 4;
  }
  cells[2] = tol;
  cells[3] = intensity;
  cells[4] = calcmode == kCalcSiM ? kDefaultMTolerance : DefaultIntensityTolerance(evalmode, pmode);
  return 5;
}

TeachRow ConvertTeachRow(const TeachRow& row, uint16_t from, uint16_t to) {
  const auto& v = row.v;
  TeachRow out = row;
  if (IsTwoDimensional(from) && IsThreeDimensional(to)) {
    // [X, Y, CTO, INT, ITO] -> [X, Y, INT, TOL = CTO, 1]
    out.v = {v[0], v[1], v[3], v[2], 1};
  } else if (IsThreeDimensional(from) && IsTwoDimensional(to)) {
    // [X, Y, INT, TOL, spare] -> [X, Y, CTO = TOL, INT, ITO = TOL]
    out.v = {v[0], v[1], v[3], v[2], v[3]};
  }
  return out;
}

void ConvertTeachTable(TeachTable& table, uint16_t from, uint16_t to) {
  for (TeachRow& row : table.rows) row = ConvertTeachRow(row, from, to);
}

}  // namespace tavolux
