#pragma once
// Table-attribute files ("TableAttributes.cfg", "StartupFile.cfg"): the 45 row-colour entries,
// one per line in a 10-character field, then the 31 row specifications, one per line.
// Widget-free, so the format is tested on its own.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

namespace tavolux {

constexpr int kRowColorCount = 45;   // 31 rows, then 14 entries kept for the file's sake
constexpr int kRowSpecCount = 31;
constexpr int kRowSpecMaxChars = 99;  // a specification is kept to this many UTF-16 units
constexpr int kAttributeLineCount = kRowColorCount + kRowSpecCount;

using RowColorArray = std::array<uint32_t, kRowColorCount>;  // 0xRRGGBB, or any 32-bit pattern read

// Entry k has the colour of k mod 15 in the fifteen-colour palette.
RowColorArray DefaultRowColors();

struct AttributeFileProblem {
  int line = 0;  // 1-based; 0 when the file as a whole is at fault
  QString text;
};

// The part of a specification a file keeps: at most kRowSpecMaxChars, never half a surrogate
// pair (a character beyond the BMP that does not fit whole is left out whole), line breaks as
// blanks so the file keeps its lines.
QString KeptRowSpecification(const QString& spec);

// Lines of CR LF; each specification as KeptRowSpecification gives it, so every file written
// loads back as it was written.
QByteArray FormatAttributesFile(const RowColorArray& colors, const QStringList& specs);
// All or nothing: on false, colors and specs are untouched and problem names the line.
// Blanks around the numbers and either line end are accepted; a file that stops after the
// colours or part-way through the specifications gives empty specifications for the rest.
bool ParseAttributesFile(const QByteArray& text, RowColorArray& colors, QStringList& specs,
                         AttributeFileProblem* problem);

// Rewritten whole through SaveWholeFile: a failed write leaves any old file as it was.
bool WriteAttributesFile(const QString& path, const RowColorArray& colors, const QStringList& specs,
                         QString* error);
bool ReadAttributesFile(const QString& path, RowColorArray& colors, QStringList& specs,
                        AttributeFileProblem* problem);

}  // namespace tavolux
