#include "sim/colour_model.h"

#include <algorithm>
#include <cmath>

namespace tavolux::sim {
namespace {

// Counts a channel of sensitivity 1.0 gives on a perfect reflector at full POWER and AMP4.
constexpr double kFullScale = 3600.0;
// The receiver is not equally sensitive in its three channels; white-light correction exists
// to even this out.
constexpr std::array<double, 3> kSensitivity{1.00, 0.90, 0.78};
// Extraneous light that only LED MODE DC lets through (AC and PULSE demodulate it away).
constexpr double kAmbientCounts = 60.0;
// GAIN stages AMP1 .. AMP8 (codes 0 .. 7), AMP4 being unity.
constexpr std::array<double, 8> kGainFactor{0.35, 0.5, 0.71, 1.0, 1.41, 2.0, 2.83, 4.0};
constexpr double kAdcMax = 4095.0;
// DYN regulation aims here when neither window word is set.
constexpr double kDefaultDynTarget = 2500.0;

double GainFactor(const ParamImage& p) {
  return kGainFactor[std::min<size_t>(p[kWordGain], kGainFactor.size() - 1)];
}

uint16_t CubeRootOf(uint16_t value, const CubeRootTable& cube) {
  return cube[std::min<size_t>(value / 16u, kCubeRootEntries - 1)];
}

// The smallest value whose cube-root entry comes nearest to c: the table read backwards, which
// also works (as well as it can) on a damaged table.
double InverseCubeRoot(double c, const CubeRootTable& cube) {
  size_t best = 0;
  for (size_t i = 1; i < cube.size(); ++i)
    if (std::abs(cube[i] - c) < std::abs(cube[best] - c)) best = i;
  return std::min(kAdcMax, 16.0 * static_cast<double>(best) + 8.0);
}

// Production line: share of a slot the part is in view, and of a slot it takes to slide in or out.
constexpr double kInViewShare = 0.60;
constexpr double kEdgeShare = 0.04;
// A part drifts around its taught colour: each channel by up to 2 %, the whole by up to 3 %,
// with periods that never line up, so the reading wanders inside the tolerance.
constexpr std::array<double, 3> kChannelDrift{0.02, 0.02, 0.02};
constexpr std::array<double, 3> kChannelPeriodMs{1700.0, 2300.0, 2900.0};
constexpr double kBrightnessDrift = 0.03;
constexpr double kBrightnessPeriodMs = 3700.0;
constexpr double kTwoPi = 6.283185307179586;

Rgb Blend(const Rgb& from, const Rgb& to, double w) {
  return {from.r + (to.r - from.r) * w, from.g + (to.g - from.g) * w, from.b + (to.b - from.b) * w};
}

Rgb Drift(const Rgb& in, qint64 ms) {
  const double t = static_cast<double>(ms);
  auto channel = [t](int c) { return 1.0 + kChannelDrift[c] * std::sin(kTwoPi * t / kChannelPeriodMs[c] + c); };
  const double all = 1.0 + kBrightnessDrift * std::sin(kTwoPi * t / kBrightnessPeriodMs);
  return {in.r * channel(0) * all, in.g * channel(1) * all, in.b * channel(2) * all};
}

const Rgb& TargetReflectance(const char* name) {
  return Targets()[static_cast<size_t>(TargetIndex(QLatin1String(name)))].reflectance;
}

}  // namespace

const std::vector<Target>& Targets() {
  static const std::vector<Target> targets{
      {"white", {0.90, 0.90, 0.90}}, {"red", {0.75, 0.12, 0.10}},
      {"green", {0.15, 0.60, 0.20}}, {"blue", {0.10, 0.22, 0.75}},
      {"yellow", {0.85, 0.78, 0.12}}, {"black", {0.03, 0.03, 0.03}},
  };
  return targets;
}

int TargetIndex(const QString& name) {
  const auto& t = Targets();
  for (size_t i = 0; i < t.size(); ++i)
    if (name.compare(QLatin1String(t[i].name), Qt::CaseInsensitive) == 0) return static_cast<int>(i);
  return -1;
}

CubeRootTable FactoryCubeRootTable() {
  CubeRootTable t{};
  const double e = 1.0 / 3.0;
  for (int i = 0; i < kCubeRootEntries; ++i)
    t[static_cast<size_t>(i)] = static_cast<uint16_t>(1000.0 * std::pow(16.0 * i, e));
  return t;
}

std::array<double, 3> SignalCounts(const Rgb& reflectance, const ParamImage& p, bool transmitterOn) {
  const std::array<double, 3> refl{reflectance.r, reflectance.g, reflectance.b};
  std::array<double, 3> s{};
  if (!transmitterOn || p[kWordLedMode] == kLedModeOff) return s;
  const double gain = GainFactor(p);
  double power = std::min<double>(p[kWordPower], 1000.0) / 1000.0;
  if (p[kWordPmode] == kPmodeDyn) {
    // The sensor tunes the transmitter so that its strongest channel sits mid-window.
    double lo = p[kWordDynWinLo], hi = p[kWordDynWinHi];
    if (lo > hi) std::swap(lo, hi);
    const double aim = (lo == 0.0 && hi == 0.0) ? kDefaultDynTarget : (lo + hi) / 2.0;
    double peak = 0.0;
    for (int c = 0; c < 3; ++c) peak = std::max(peak, refl[c] * kSensitivity[c] * gain * kFullScale);
    power = peak > 0.0 ? std::clamp(aim / peak, 0.0, 1.0) : 1.0;
  }
  for (int c = 0; c < 3; ++c) s[c] = refl[c] * kSensitivity[c] * power * gain * kFullScale;
  return s;
}

Reading Measure(const Rgb& reflectance, const ParamImage& p, const Triple& factors,
                const Triple& offsets, const CubeRootTable& cube, bool transmitterOn,
                double noiseCounts, std::mt19937& rng) {
  const auto signal = SignalCounts(reflectance, p, transmitterOn);
  const double ambient = p[kWordLedMode] == kLedModeDc ? kAmbientCounts * GainFactor(p) : 0.0;
  // AVERAGE and INTEGRAL both smooth the raw signal; more of either means less noise.
  const double smoothing = std::sqrt(std::max<double>(1.0, p[kWordAverage])) *
                           std::sqrt(1.0 + p[kWordIntegral] / 10.0);
  Reading r;
  for (int c = 0; c < 3; ++c) {
    double v = kDarkLevel[c] + signal[c] + ambient;
    if (noiseCounts > 0.0) {
      std::normal_distribution<double> noise(0.0, noiseCounts * (1.0 + signal[c] / 2048.0) / smoothing);
      v += noise(rng);
    }
    const double adc = std::clamp(std::round(v), 0.0, kAdcMax);
    const double raw = std::max(0.0, adc - offsets[c]);
    r.raw[c] = static_cast<uint16_t>(raw);
    r.cal[c] = static_cast<uint16_t>(std::min<uint32_t>(
        65535u, static_cast<uint32_t>(r.raw[c]) * factors[c] / 1024u));
  }
  ComputeCoordinates(r, p[kWordCalcmode], cube);
  return r;
}

void ComputeCoordinates(Reading& r, uint16_t calcMode, const CubeRootTable& cube) {
  if (calcMode == 1 || calcMode == 3) {
    // s/i/M: a perceptual space built on the cube roots of the three channels, so its
    // result depends on the table written with commands 180/182.
    const int cr = CubeRootOf(r.cal[0], cube);
    const int cg = CubeRootOf(r.cal[1], cube);
    const int cb = CubeRootOf(r.cal[2], cube);
    r.a = static_cast<uint16_t>(std::clamp(2048 + (cr - cg) / 4, 0, 4095));
    r.b = static_cast<uint16_t>(std::clamp(2048 + (cg - cb) / 4, 0, 4095));
    r.c = static_cast<uint16_t>((cr + cg + cb) / 12);
    return;
  }
  // X/Y/INT: chromaticity (share of red and green in the sum) scaled to 12 bits, and the mean.
  const uint32_t sum = uint32_t{r.cal[0]} + r.cal[1] + r.cal[2];
  r.a = sum ? static_cast<uint16_t>(4095u * r.cal[0] / sum) : 0;
  r.b = sum ? static_cast<uint16_t>(4095u * r.cal[1] / sum) : 0;
  r.c = static_cast<uint16_t>(sum / 3u);
}

bool ReflectanceFor(const ParamImage& p, const Triple& factors, const Triple& offsets,
                    const CubeRootTable& cube, uint16_t a, uint16_t b, uint16_t c, Rgb* out) {
  const double gain = GainFactor(p);
  const double power = std::min<double>(p[kWordPower], 1000.0) / 1000.0;
  if (p[kWordLedMode] == kLedModeOff || power <= 0.0) return false;
  std::array<double, 3> cal{};
  const uint16_t calcMode = p[kWordCalcmode];
  if (calcMode == 1 || calcMode == 3) {
    const double sr = 4.0 * (a - 2048.0), gb = 4.0 * (b - 2048.0);  // cR - cG, cG - cB
    const double cg = (12.0 * c - sr + gb) / 3.0;
    cal = {InverseCubeRoot(cg + sr, cube), InverseCubeRoot(cg, cube), InverseCubeRoot(cg - gb, cube)};
  } else {
    const double sum = 3.0 * c;
    cal[0] = a * sum / 4095.0;
    cal[1] = b * sum / 4095.0;
    cal[2] = std::max(0.0, sum - cal[0] - cal[1]);
  }
  const double ambient = p[kWordLedMode] == kLedModeDc ? kAmbientCounts * gain : 0.0;
  std::array<double, 3> refl{};
  for (size_t ch = 0; ch < 3; ++ch) {
    const double factor = factors[ch] ? factors[ch] : 1024.0;
    // Rounded up, so the truncation of the correction on the way forward lands on cal.
    const double raw = std::ceil(cal[ch] * 1024.0 / factor);
    const double signal = raw + offsets[ch] - kDarkLevel[ch] - ambient;
    refl[ch] = std::max(0.0, signal) / (kSensitivity[ch] * power * gain * kFullScale);
  }
  *out = {refl[0], refl[1], refl[2]};
  return true;
}

std::vector<int> TaughtRows(const ParamImage& p) {
  int rows = std::min<int>(p[kWordMaxColNo], kTeachRows);
  if (p[kWordEvalmode] == kCol5) rows = std::min(rows, 5);
  std::vector<int> taught;
  for (int r = 0; r < rows; ++r) {
    const uint16_t* v = &p[static_cast<size_t>(RowBase(r))];
    if (v[0] > 10 || v[1] > 10) taught.push_back(r);
  }
  return taught;
}

bool InputHighAt(qint64 ms, int cycleMs) {
  return static_cast<double>(ms % cycleMs) < kInViewShare * cycleMs;
}

LineScene SceneAt(qint64 ms, int cycleMs, const ParamImage& p, const Triple& factors,
                  const Triple& offsets, const CubeRootTable& cube) {
  if (cycleMs <= 0) cycleMs = 3000;
  const Rgb& belt = TargetReflectance("white");
  const qint64 slot = ms / cycleMs;
  const double f = static_cast<double>(ms % cycleMs) / cycleMs;

  auto rowReflectance = [&](int r, Rgb* out) {
    const uint16_t* v = &p[static_cast<size_t>(RowBase(r))];
    const bool threeD = p[kWordCalcmode] == 2 || p[kWordCalcmode] == 3;
    return ReflectanceFor(p, factors, offsets, cube, v[0], v[1], threeD ? v[2] : v[3], out);
  };

  Rgb part = belt;
  int row = -1;
  const std::vector<int> rows = TaughtRows(p);
  if (rows.empty()) {
    part = Targets()[static_cast<size_t>(slot % static_cast<qint64>(Targets().size()))].reflectance;
  } else {
    const qint64 n = static_cast<qint64>(rows.size()) + 1;
    const qint64 k = slot % n;
    const qint64 round = slot / n;
    if (k < n - 1) {
      row = rows[static_cast<size_t>(k)];
      if (!rowReflectance(row, &part)) part = belt;
      part = Drift(part, ms);
    } else if (round % 2 == 0) {
      // Off colour: halfway between two neighbouring taught colours (or, with only one, that
      // colour with its red raised and its blue lowered).
      const size_t i = static_cast<size_t>((round / 2) % static_cast<qint64>(rows.size()));
      Rgb one = belt, two = belt;
      rowReflectance(rows[i], &one);
      if (rows.size() > 1) {
        rowReflectance(rows[(i + 1) % rows.size()], &two);
        part = Blend(one, two, 0.5);
      } else {
        part = {one.r * 1.25, one.g, one.b * 0.8};
      }
    } else {
      part = TargetReflectance("black");
    }
  }

  // How far the part has slid into view.
  double w = 0.0;
  if (f < kEdgeShare)
    w = f / kEdgeShare;
  else if (f < kInViewShare)
    w = 1.0;
  else if (f < kInViewShare + kEdgeShare)
    w = 1.0 - (f - kInViewShare) / kEdgeShare;

  LineScene s;
  s.reflectance = Blend(belt, part, w);
  s.in0 = InputHighAt(ms, cycleMs);
  s.row = w >= 1.0 ? row : -1;
  return s;
}

TeachResult EvaluateTeachTable(const ParamImage& p, uint16_t a, uint16_t b, uint16_t c) {
  TeachResult none;
  if (c < p[kWordIntlim]) return none;
  const uint16_t mode = p[kWordEvalmode];
  const uint16_t calc = p[kWordCalcmode];
  const bool threeD = calc == 2 || calc == 3;
  int rows = std::min<int>(p[kWordMaxColNo], kTeachRows);
  if (mode == kCol5) rows = std::min(rows, 5);
  if (rows == 0) return none;

  int best = -1;
  double bestDist = 0.0;
  double lastDist = 0.0;
  for (int r = 0; r < rows; ++r) {
    const uint16_t* v = &p[static_cast<size_t>(RowBase(r))];
    const double da = double(a) - v[0], db = double(b) - v[1];
    double dist;
    bool inBand, hit;
    if (threeD) {
      const double dc = double(c) - v[2];
      dist = std::sqrt(da * da + db * db + dc * dc);
      inBand = true;
      hit = dist <= v[3];
    } else {
      dist = std::sqrt(da * da + db * db);
      inBand = std::abs(double(c) - v[3]) <= v[4];
      hit = inBand && dist <= v[2];
    }
    lastDist = dist;
    if (mode == kBestHit || mode == kCol5) {
      if (hit && (best < 0 || dist < bestDist)) best = r, bestDist = dist;
    } else if (mode == kMinDist) {
      // The nearest row wins; the colour tolerance plays no part, the intensity band does.
      if (inBand && (best < 0 || dist < bestDist)) best = r, bestDist = dist;
    } else if (hit) {  // FIRST HIT, and any unknown mode
      best = r, bestDist = dist;
      break;
    }
  }
  auto toDelta = [](double d) { return static_cast<int16_t>(std::min(32767L, std::lround(d))); };
  if (best < 0) {
    if (mode != kBestHit && mode != kMinDist && mode != kCol5) none.deltaC = toDelta(lastDist);
    return none;
  }
  TeachResult hit;
  hit.colourNo = static_cast<uint16_t>(best);
  hit.deltaC = toDelta(bestDist);
  if (p[kWordColorGroups] == 1 && mode != kCol5) hit.group = p[static_cast<size_t>(RowBase(best) + 5)];
  return hit;
}

}  // namespace tavolux::sim
