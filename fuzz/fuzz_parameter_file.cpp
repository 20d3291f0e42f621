// Parameter-file reader: any bytes are either refused whole, naming a line of the file in one
// sentence and leaving the words as they were, or give 247 words that the program writes back
// into a file reading back the same, and that reach the panels with MAXCOL-No at most 31.
#include <cstdlib>

#include "core/model/parameter_block.h"
#include "core/files/parameter_file.h"

using namespace tavolux;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  ParameterFileWords words;
  words.fill(4242);
  const ParameterFileWords untouched = words;
  ParameterFileProblem problem;
  if (!ParseParameterFile(bytes, words, &problem)) {
    if (words != untouched) std::abort();
    if (problem.line < 1 || problem.line > kParamFileWordCount + 1) std::abort();
    if (problem.reason.isEmpty() || problem.reason.contains(QLatin1Char('\n')) ||
        problem.reason.contains(QLatin1Char('\r')))
      std::abort();
    return 0;
  }

  const QByteArray file = FormatParameterFile(words);
  if (file.size() != kParamFileWordCount * (kParameterFieldWidth + 2)) std::abort();
  ParameterFileWords back;
  back.fill(1);
  if (!ParseParameterFile(file, back, nullptr) || back != words) std::abort();

  // Loaded into the block and unpacked, as a file load does; packed again, as a save does.
  WorkingCopy wc;
  StoreFileWords(words, wc.block);
  UnpackParameterBlock(wc);
  if (wc.params[kMaxColNoWord] > kMaxColNoLimit) std::abort();
  PackParameterBlock(wc);
  const ParameterFileWords saved = FileWordsOf(wc.block);
  for (int i = 0; i < kParamFileWordCount; ++i) {
    const size_t k = static_cast<size_t>(i);
    if (i != kMaxColNoWord && saved[k] != words[k]) std::abort();
  }
  return 0;
}
