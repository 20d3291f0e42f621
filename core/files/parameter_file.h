#pragma once
// The parameter file: block words 0..246 as text, one unsigned number per line, each
// right-aligned in a field of 10 characters. Widget-free.
//
// Reading is all or nothing: a file that is short, holds anything but a number on one of its
// 247 lines or a value above 65535 is refused as a whole, because half a file applied to the
// panels would mix two sensors' settings without anybody noticing.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

#include "core/model/parameter_block.h"

namespace tavolux {

using ParameterFileWords = std::array<uint16_t, kParamFileWordCount>;

constexpr int kParameterFieldWidth = 10;
// A file of 247 lines of 10 characters is under 3 KB; anything far larger is no parameter file.
constexpr qint64 kParameterFileMaxBytes = qint64{64} * 1024;

QByteArray FormatParameterFile(const ParameterFileWords& words);

struct ParameterFileProblem {
  int line = 0;    // 1-based line that is wrong; 0 when the file as a whole is the problem
  QString reason;  // one sentence for the operator
};

// Leading and trailing blanks and either line end (LF or CR LF) are accepted; blank lines after
// the 247th number are ignored. On failure `words` is left as it was.
bool ParseParameterFile(const QByteArray& text, ParameterFileWords& words,
                        ParameterFileProblem* problem);

// Written through a save file: a failed save leaves an existing file as it was.
bool WriteParameterFile(const QString& path, const ParameterFileWords& words, QString* error);
bool ReadParameterFile(const QString& path, ParameterFileWords& words, ParameterFileProblem* problem);

// Block words 0..246 in and out.
ParameterFileWords FileWordsOf(const ParameterBlock& block);
void StoreFileWords(const ParameterFileWords& words, ParameterBlock& block);

}  // namespace tavolux
