#pragma once
// Names of the graph controls of the live-data panel and the three-sides window. The signal
// history moves their cursors and zoom every frame, the colour-space graphs draw into them;
// static strings, so the per-frame lookups build no text.
#include <QString>

namespace tavolux::graphs {

inline const QString kRgbStrip = QStringLiteral("GraphRgbStrip");
inline const QString kXYCursor = QStringLiteral("GraphXYCursor");
inline const QString kIntStrip = QStringLiteral("GraphIntStrip");
inline const QString kXYTeach = QStringLiteral("GraphXYTeach");
inline const QString kIntTeach = QStringLiteral("GraphIntTeach");
inline const QString kSidesXY = QStringLiteral("Graph3SidesXY");
inline const QString kSidesXInt = QStringLiteral("Graph3SidesXInt");
inline const QString kSidesYInt = QStringLiteral("Graph3SidesYInt");
inline const QString kSidesStrip = QStringLiteral("Graph3SidesStrip");

}  // namespace tavolux::graphs
