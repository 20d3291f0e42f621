// Table-attribute reader ("TableAttributes.cfg", and "StartupFile.cfg" at every start): any bytes
// are either refused whole, naming a line in one sentence and changing nothing, or give 45
// colours and 31 specifications of at most 99 characters, which the program writes into a file
// of 76 lines that reads back the same.
#include <cstdlib>

#include "core/files/attribute_file.h"

using namespace tavolux;

namespace {

bool OneLine(const QString& s) { return !s.contains(QLatin1Char('\n')) && !s.contains(QLatin1Char('\r')); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  RowColorArray colors = DefaultRowColors();
  const RowColorArray untouched = colors;
  QStringList specs{QStringLiteral("keep")};
  AttributeFileProblem problem;
  if (!ParseAttributesFile(bytes, colors, specs, &problem)) {
    if (colors != untouched || specs != QStringList{QStringLiteral("keep")}) std::abort();
    if (problem.line < 1 || problem.text.isEmpty() || !OneLine(problem.text)) std::abort();
    return 0;
  }
  if (specs.size() != kRowSpecCount) std::abort();
  for (const QString& s : specs) {
    if (s.size() > kRowSpecMaxChars || s.contains(QLatin1Char('\n'))) std::abort();
  }

  // What the panel shows is what a save writes: the same colours and specifications come back,
  // except that a line break inside a specification is written as a blank.
  const QByteArray file = FormatAttributesFile(colors, specs);
  if (file.count('\n') != kAttributeLineCount) std::abort();
  RowColorArray backColors{};
  QStringList backSpecs;
  if (!ParseAttributesFile(file, backColors, backSpecs, nullptr)) std::abort();
  if (backColors != colors || backSpecs.size() != kRowSpecCount) std::abort();
  for (int r = 0; r < kRowSpecCount; ++r) {
    QString want = specs[r];
    want.replace(QLatin1Char('\r'), QLatin1Char(' '));
    if (backSpecs[r] != want || !OneLine(backSpecs[r])) std::abort();
  }
  return 0;
}
