#pragma once
// The simulated optics and the colour evaluation: what the sensor measures on a target, the
// coordinates it computes from that, and which teach row the result hits. Pure functions over
// the sensor's parameter image, so the evaluation rules can be checked case by case.
#include <QString>
#include <QtGlobal>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace tavolux::sim {

constexpr int kParamWords = 30;
constexpr int kTeachRows = 31;
constexpr int kRowWords = 7;
constexpr int kImageWords = kParamWords + kTeachRows * kRowWords;  // 247
constexpr int kCubeRootEntries = 256;

// Where the sensor keeps each setting in its parameter words. GAIN, AVERAGE, INTEGRAL and
// INTLIM share words 2, 5, 15 and 16, and DYN WIN LO/HI words 11 and 12, in this firmware's order.
enum ParamWord : int {
  kWordPower = 0, kWordPmode = 1, kWordAverage = 2, kWordEvalmode = 3, kWordHold = 4,
  kWordIntegral = 5, kWordMaxColNo = 6, kWordOutmode = 7, kWordTrigger = 8, kWordExteach = 9,
  kWordCalcmode = 10, kWordDynWinLo = 11, kWordDynWinHi = 12, kWordColorGroups = 13,
  kWordLedMode = 14, kWordGain = 15, kWordIntlim = 16,
};

enum EvalMode : uint16_t { kFirstHit = 0, kBestHit = 1, kMinDist = 2, kCol5 = 3 };
enum TriggerMode : uint16_t {
  kTrigCont = 0, kTrigSelf = 1, kTrigExt1 = 2, kTrigExt2 = 3, kTrigExt3 = 4, kTrigExt3Cal = 5,
  kTrigExt4 = 6,
};
constexpr uint16_t kLedModeDc = 0;
constexpr uint16_t kLedModeOff = 3;
constexpr uint16_t kPmodeDyn = 1;
constexpr uint16_t kNoColour = 255;

using ParamImage = std::array<uint16_t, kImageWords>;
using Triple = std::array<uint16_t, 3>;
using CubeRootTable = std::array<uint16_t, kCubeRootEntries>;

inline int RowBase(int row) { return kParamWords + kRowWords * row; }

struct Rgb {
  double r, g, b;
};

struct Target {
  const char* name;
  Rgb reflectance;
};

// The targets that pass under the sensor in turn: white first (the belt, taught as colour 0).
const std::vector<Target>& Targets();
// Index of the target called name (case-insensitive), or -1.
int TargetIndex(const QString& name);

// Receiver dark level per channel: what command 35 measures with the receiver covered.
constexpr std::array<double, 3> kDarkLevel{40.0, 46.0, 35.0};

// Entry i = integer part of 1000 * cbrt(16 i): the table the sensor leaves the factory with.
CubeRootTable FactoryCubeRootTable();

struct Reading {
  Triple raw{};  // after offset subtraction, before the correction factor
  Triple cal{};  // raw * factor / 1024
  uint16_t a = 0, b = 0, c = 0;  // X, Y, INT or s, i, M by CALCMODE
};

// Light counts reaching the receiver per channel, before dark level, noise and offset.
std::array<double, 3> SignalCounts(const Rgb& reflectance, const ParamImage& p, bool transmitterOn);

// One measurement of a target. noiseCounts 0 gives the noise-free reading.
Reading Measure(const Rgb& reflectance, const ParamImage& p, const Triple& factors,
                const Triple& offsets, const CubeRootTable& cube, bool transmitterOn,
                double noiseCounts, std::mt19937& rng);

// Fills a, b, c of r from r.cal according to CALCMODE.
void ComputeCoordinates(Reading& r, uint16_t calcMode, const CubeRootTable& cube);

struct TeachResult {
  uint16_t colourNo = kNoColour;
  uint16_t group = kNoColour;
  int16_t deltaC = -1;
};

// The reflectance that a noise-free Measure under p, factors, offsets and cube reads as the
// coordinates (a, b, c) of p's CALCMODE: Measure run backwards. False when no light reaches the
// receiver (LED MODE OFF, POWER 0). Under PMODE DYN the sensor sets its own power, so only the
// chromaticity lands where asked.
bool ReflectanceFor(const ParamImage& p, const Triple& factors, const Triple& offsets,
                    const CubeRootTable& cube, uint16_t a, uint16_t b, uint16_t c, Rgb* out);

// The rows the evaluation looks at (the first MAXCOL-No, at most five in COL5) that hold a
// taught colour: a row whose first two values are both 10 or less is an empty one.
std::vector<int> TaughtRows(const ParamImage& p);

// What passes under the sensor at a moment of a production line: in each slot of cycleMs the
// next part comes along on a white belt and is in view (IN0 high) for the first 60 %. The parts
// are the taught colours of the table in turn, each drifting slowly around its row, then one
// reject: an off-colour part between two taught colours or a dark part below INTLIM, in turns.
// Parts slide in and out over a few per cent of the slot, so the reading crosses untaught
// colours on the way. Without a taught row the fixed targets take turns instead.
// IN0: high while a part is in front of the light barrier, the first 60 % of each slot.
bool InputHighAt(qint64 ms, int cycleMs);

struct LineScene {
  Rgb reflectance{};
  bool in0 = false;
  int row = -1;  // the teach row the part in view is modelled on; -1 for belt, reject, target
};
LineScene SceneAt(qint64 ms, int cycleMs, const ParamImage& p, const Triple& factors,
                  const Triple& offsets, const CubeRootTable& cube);

// Compares the coordinates with the teach rows as EVALMODE, MAXCOL-No, CALCMODE, COLOR GROUPS and
// INTLIM of p say.
TeachResult EvaluateTeachTable(const ParamImage& p, uint16_t a, uint16_t b, uint16_t c);

}  // namespace tavolux::sim
