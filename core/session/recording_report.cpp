/*
 * Turns the tallies of a recording into the title and text shown at its end. A first test sends a
 * run without losses to a short INFO! text; any other run collects sentences in a list, joined one
 * per line under ATTENTION!. No state is kept between calls, so the caller must pass complete
 * tallies, as Session::Outcome() does by copying in line counts, file and reason.
 */
#include "core/session/recording_report.h"

#include <QStringList>

namespace tavolux {

namespace {

// Only exactly 1 takes the singular, so 0 gives "0 frames".
QString Count(uint64_t n, const char* one, const char* many) {
  return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

}  // namespace

ClosingMessage ClosingMessageOf(const RecordingOutcome& o) {
  // Skipped bytes stay out of this sum, so noise alone cannot turn the message into a warning.
  const uint64_t framesLost = o.framesDropped + o.framesDamaged + o.framesSkipped;
  if (o.end == RecordingEnd::Finished && o.linesLost == 0 && framesLost == 0 && o.answersUnmarked == 0) {
    if (o.bytesSkipped == 0) return {QStringLiteral("INFO!"), QStringLiteral("File has been saved!")};
    // One arg() call fills all markers in a single pass, so a "%1" inside the file name is left as
    // it is.
    return {QStringLiteral("INFO!"),
            QStringLiteral("File has been saved!\n%1 on the line belonged to no frame and %2 skipped (noise); "
                           "no frame was lost.\nFile: %3")
                .arg(Count(o.bytesSkipped, "byte", "bytes"), QLatin1String(o.bytesSkipped == 1 ? "was" : "were"),
                     RecordFileText(o.file))};
  }

  QStringList parts;
  // Based on lines tried, not asked: 100 asked, 40 tried and 2 lost gives "38 of 100 lines were
  // written."
  const int written = o.linesTried - o.linesLost;
  if (o.end != RecordingEnd::Finished) {
    parts << (o.end == RecordingEnd::Timeout
                  ? QStringLiteral("The recording stopped early: TIMEOUT, the sensor did not answer.")
                  : QStringLiteral("The recording stopped early: the connection to the sensor was lost."));
    if (o.linesAsked > 0)
      parts << QStringLiteral("%1 of %2 lines were written.").arg(written).arg(o.linesAsked);
    else
      parts << (written == 1 ? QStringLiteral("1 line was written.") : QStringLiteral("%1 lines were written.").arg(written));
  } else if (o.linesLost == 0) {
    // With no line and no frame lost, only unmarked answers can have failed the first test, hence
    // the second wording.
    parts << (framesLost > 0 ? QStringLiteral("File has been saved, but not everything the sensor sent is in it!")
                             : QStringLiteral("File has been saved, but not every answer was a measurement!"));
  }
  if (o.linesLost > 0)
    parts << QStringLiteral("%1 of %2 lines could not be written and are lost!").arg(o.linesLost).arg(o.linesTried);
  if (framesLost > 0) {
    // Causes with a zero count are left out: 3 dropped and 1 skipped reads "4 frames ... were lost
    // (3 because the receive buffer was full, 1 out of step)."
    QStringList why;
    if (o.framesDropped > 0) why << QStringLiteral("%1 because the receive buffer was full").arg(o.framesDropped);
    if (o.framesDamaged > 0) why << QStringLiteral("%1 damaged on the line").arg(o.framesDamaged);
    if (o.framesSkipped > 0) why << QStringLiteral("%1 out of step").arg(o.framesSkipped);
    parts << QStringLiteral("%1 sent by the sensor %2 lost (%3).")
                 .arg(Count(framesLost, "frame", "frames"), QLatin1String(framesLost == 1 ? "was" : "were"),
                      why.join(QStringLiteral(", ")));
  }
  if (o.answersUnmarked > 0)
    parts << QStringLiteral("%1 without the answer mark %2 no measurement; no line was written for %3.")
                 .arg(Count(o.answersUnmarked, "answer", "answers"),
                      QLatin1String(o.answersUnmarked == 1 ? "was" : "were"),
                      QLatin1String(o.answersUnmarked == 1 ? "it" : "them"));
  // Reached only alongside some other trouble, since noise alone has already returned as INFO!.
  if (o.bytesSkipped > 0)
    parts << QStringLiteral("%1 on the line belonged to no frame and %2 skipped (noise).")
                 .arg(Count(o.bytesSkipped, "byte", "bytes"), QLatin1String(o.bytesSkipped == 1 ? "was" : "were"));
  parts << QStringLiteral("File: %1").arg(RecordFileText(o.file));
  if (o.linesLost > 0) parts << QStringLiteral("Reason: %1").arg(o.lostReason);
  return {QStringLiteral("ATTENTION!"), parts.join(QLatin1Char('\n'))};
}

// The placeholder keeps the "File:" line from ending blank when the path is empty.
QString RecordFileText(const QString& file) { return file.isEmpty() ? QStringLiteral("(none)") : file; }

}  // namespace tavolux
