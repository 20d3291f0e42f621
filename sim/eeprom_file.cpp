/*
 * Builds the memory image a new simulated sensor starts with, and moves such an image to and from
 * a text file. The file is a magic line followed by lines that each hold a key and its numbers.
 * Loading first gathers the lines by key, then fills a copy of the caller's image, and assigns it
 * back only once every key has passed. The factory teach rows come from running the optical model
 * on the targets, so they match what that model measures later under the same settings.
 */
#include "sim/eeprom_file.h"

#include "core/files/file_trust.h"
#include "core/files/whole_file.h"

#include <QFile>
#include <QTextStream>
#include <cmath>
#include <map>
#include <vector>

namespace tavolux::sim {
namespace {

constexpr const char* kMagic = "tavolux-sim-eeprom";
constexpr int kFormatVersion = 1;

void PutLine(QTextStream& out, const char* key, const uint16_t* values, int count) {
  out << key;
  for (int i = 0; i < count; ++i) out << ' ' << values[i];
  out << '\n';
}

// An absent key is no error: into keeps what it held. A key that is present must carry exactly N
// numbers, so a line with the key alone fails as 0 numbers.
template <size_t N>
bool Take(const std::map<QString, std::vector<uint16_t>>& lines, const char* key,
          std::array<uint16_t, N>& into, QString* error) {
  const auto it = lines.find(QLatin1String(key));
  if (it == lines.end()) return true;
  if (it->second.size() != N) {
    *error = QStringLiteral("%1: %2 numbers, expected %3").arg(key).arg(it->second.size()).arg(N);
    return false;
  }
  std::copy(it->second.begin(), it->second.end(), into.begin());
  return true;
}

}  // namespace

EepromImage FactoryEeprom() {
  EepromImage e;
  e.factors = {1024, 1024, 1024};
  // Offsets equal to the rounded dark levels (40, 46, 35) cancel them in Measure, which leaves the
  // raw counts as signal alone.
  for (int c = 0; c < 3; ++c) e.offsets[c] = static_cast<uint16_t>(std::lround(kDarkLevel[c]));
  e.baudIndex = 1;  // 19200 baud
  e.cubeRoot = FactoryCubeRootTable();

  // These settings must be in place before the teach loop below, because Measure reads power,
  // gain, LED mode and CALCMODE from p.
  ParamImage& p = e.params;
  p[kWordPower] = 800;
  p[kWordPmode] = 0;  // STAT
  p[kWordAverage] = 4;
  p[kWordEvalmode] = kBestHit;
  p[kWordHold] = 10;
  p[kWordIntegral] = 0;
  p[kWordOutmode] = 1;  // BINARY
  p[kWordTrigger] = kTrigCont;
  p[kWordExteach] = 0;
  p[kWordCalcmode] = 0;  // X/Y INT
  p[kWordDynWinLo] = 2000;
  p[kWordDynWinHi] = 3000;
  p[kWordColorGroups] = 0;
  p[kWordLedMode] = 1;  // AC
  p[kWordGain] = 3;     // AMP4
  p[kWordIntlim] = 100;

  // Rows left untaught read like a reset table: every cell 1.
  for (int r = 0; r < kTeachRows; ++r)
    for (int k = 0; k < 5; ++k) p[static_cast<size_t>(RowBase(r) + k)] = 1;

  // Teach every target but the last (black stays unknown, below INTLIM anyway).
  const auto& targets = Targets();
  // Black would read 86, 78 and 67 under these settings, a mean of 77 against an INTLIM of 100.
  const int taught = static_cast<int>(targets.size()) - 1;
  const std::array<uint16_t, 5> groups{0, 1, 2, 3, 1};
  std::mt19937 unused;
  for (int r = 0; r < taught; ++r) {
    // White gives raw counts 2592, 2333 and 2022, sum 6947, so its row gets X = 4095 * 2592 / 6947
    // = 1527, Y = 1375 and INT = 2315. With noise 0 Measure never draws from the generator.
    const Reading m = Measure(targets[static_cast<size_t>(r)].reflectance, p, e.factors, e.offsets,
                              e.cubeRoot, true, 0.0, unused);
    // This cell order fits CALCMODE 0 and 1. For modes 2 and 3 EvaluateTeachTable takes row[2] as
    // the third coordinate and row[3] as the tolerance.
    uint16_t* row = &p[static_cast<size_t>(RowBase(r))];
    row[0] = m.a;
    row[1] = m.b;
    row[2] = 200;  // CTO
    row[3] = m.c;
    row[4] = 200;  // ITO
    row[5] = groups[static_cast<size_t>(r) % groups.size()];
    row[6] = 0;
  }
  // Limits the evaluation to the rows just taught, so the filler rows of 1s are not compared.
  p[kWordMaxColNo] = static_cast<uint16_t>(taught);
  return e;
}

EepromLoad LoadEepromFile(const QString& path, EepromImage& image, QString* error) {
  if (!QFile::exists(path)) return EepromLoad::Missing;
  // A FIFO or a device given as the EEPROM is refused, never waited on or read as an image.
  QFile f;
  if (!OpenRegularForReading(f, path, error)) return EepromLoad::Invalid;
  std::map<QString, std::vector<uint16_t>> lines;
  bool sawMagic = false;
  int lineNo = 0;
  while (!f.atEnd()) {
    ++lineNo;
    const QString line = QString::fromUtf8(f.readLine()).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (!sawMagic) {
      if (parts.size() != 2 || parts[0] != QLatin1String(kMagic) ||
          parts[1] != QString::number(kFormatVersion)) {
        *error = QStringLiteral("not a simulator EEPROM file (line %1)").arg(lineNo);
        return EepromLoad::Invalid;
      }
      sawMagic = true;
      continue;
    }
    std::vector<uint16_t> values;
    for (int i = 1; i < parts.size(); ++i) {
      bool ok = false;
      const uint v = parts[i].toUInt(&ok);
      if (!ok || v > 0xFFFF) {
        *error = QStringLiteral("line %1: bad number \"%2\"").arg(lineNo).arg(parts[i]);
        return EepromLoad::Invalid;
      }
      values.push_back(static_cast<uint16_t>(v));
    }
    // If a key is repeated, its last line wins. An unknown key is stored but not looked up, so it
    // has no effect.
    lines[parts[0]] = std::move(values);
  }
  if (!sawMagic) {
    *error = QStringLiteral("empty file");
    return EepromLoad::Invalid;
  }
  EepromImage loaded = image;
  // Take fills a std::array, so the single baud index passes through an array of one.
  std::array<uint16_t, 1> baud{loaded.baudIndex};
  if (!Take(lines, "params", loaded.params, error) || !Take(lines, "factors", loaded.factors, error) ||
      !Take(lines, "offsets", loaded.offsets, error) || !Take(lines, "baud", baud, error) ||
      !Take(lines, "cuberoot", loaded.cubeRoot, error))
    return EepromLoad::Invalid;
  loaded.baudIndex = baud[0];
  image = loaded;
  return EepromLoad::Loaded;
}

bool SaveEepromFile(const QString& path, const EepromImage& image, QString* error) {
  QByteArray bytes;
  {
    // The stream buffers its text and flushes it when destroyed, so this block must end before
    // bytes is handed on.
    QTextStream out(&bytes, QIODevice::WriteOnly);
    out << kMagic << ' ' << kFormatVersion << '\n';
    out << "# 30 parameter words, then 31 teach rows of 7 words\n";
    PutLine(out, "params", image.params.data(), kImageWords);
    PutLine(out, "factors", image.factors.data(), 3);
    PutLine(out, "offsets", image.offsets.data(), 3);
    PutLine(out, "baud", &image.baudIndex, 1);
    PutLine(out, "cuberoot", image.cubeRoot.data(), kCubeRootEntries);
  }
  return SaveWholeFile(path, bytes, error);
}

}  // namespace tavolux::sim
