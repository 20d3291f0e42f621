// What a recording's closing message says: "saved" only for a recording that ran to its end with
// everything in the file; otherwise why it stopped, how many lines were written of how many, and
// what was lost.
#include <gtest/gtest.h>

#include "core/session/recording_report.h"

using namespace tavolux;

namespace {

// Builds one RecordingOutcome per case, passes it to ClosingMessageOf and compares title and text
// character for character, so a change to wording, singular or plural, or line order in the
// message has to be made in this table too. Outcomes that need frame, byte or answer counters are
// filled in first, then copied into the table beside the expected strings. The loop uses EXPECT,
// so one mismatch does not keep the later cases from being checked.
TEST(RecordingReport, ClosingMessageSaysWhatHappened) {
  // tried includes the lost lines: 7 tried with 1 lost reads as "6 lines were written". asked is 0
  // for a recording that runs until STOP, and the text then leaves out the "of 100" part.
  auto outcome = [](RecordingEnd end, int tried, int lost, int asked) {
    RecordingOutcome o;
    o.end = end, o.linesTried = tried, o.linesLost = lost, o.linesAsked = asked;
    o.file = QStringLiteral("/data/RecordFile.dat");
    // Set in every outcome, even with no line lost, so the cases also prove that "Reason:" appears
    // only when lines were lost.
    o.lostReason = QStringLiteral("No space left on device");
    return o;
  };
  // All 300 lines were written, yet the title must be ATTENTION!: 2 dropped + 1 damaged give the 3
  // lost frames in the text.
  RecordingOutcome dropped = outcome(RecordingEnd::Finished, 300, 0, 0);
  dropped.framesDropped = 2, dropped.framesDamaged = 1;
  RecordingOutcome skipped = outcome(RecordingEnd::Finished, 222, 0, 0);
  skipped.bytesSkipped = 40, skipped.realignments = 1, skipped.framesSkipped = 1;
  // Differs from the case above in having no skipped frame: bytes skipped alone keep the title at
  // INFO!, though the text still mentions them.
  RecordingOutcome noise = outcome(RecordingEnd::Finished, 50, 0, 0);
  noise.bytesSkipped = 1, noise.realignments = 1;
  RecordingOutcome garbage = outcome(RecordingEnd::Finished, 5, 0, 5);
  garbage.answersUnmarked = 2;
  // An early end and a damaged frame together: the message must give both, with the singular "1
  // line was".
  RecordingOutcome lostAndDamaged = outcome(RecordingEnd::ConnectionLost, 1, 0, 0);
  lostAndDamaged.framesDamaged = 1;

  const struct {
    const char* what;
    RecordingOutcome o;
    const char* title;
    QString text;
  } cases[] = {
      {"all of the set number", outcome(RecordingEnd::Finished, 100, 0, 100), "INFO!", "File has been saved!"},
      {"STOP before the set number", outcome(RecordingEnd::Finished, 6, 0, 100), "INFO!", "File has been saved!"},
      {"a time-out after 6 of 100", outcome(RecordingEnd::Timeout, 6, 0, 100), "ATTENTION!",
       "The recording stopped early: TIMEOUT, the sensor did not answer.\n6 of 100 lines were written.\n"
       "File: /data/RecordFile.dat"},
      {"a lost connection, until STOP, one line lost", outcome(RecordingEnd::ConnectionLost, 7, 1, 0), "ATTENTION!",
       "The recording stopped early: the connection to the sensor was lost.\n6 lines were written.\n"
       "1 of 7 lines could not be written and are lost!\nFile: /data/RecordFile.dat\nReason: No space left on device"},
      {"lines lost", outcome(RecordingEnd::Finished, 3, 3, 3), "ATTENTION!",
       "3 of 3 lines could not be written and are lost!\nFile: /data/RecordFile.dat\nReason: No space left on device"},
      {"frames dropped and damaged", dropped, "ATTENTION!",
       "File has been saved, but not everything the sensor sent is in it!\n3 frames sent by the sensor were lost "
       "(2 because the receive buffer was full, 1 damaged on the line).\nFile: /data/RecordFile.dat"},
      {"a frame out of step and 40 bytes skipped", skipped, "ATTENTION!",
       "File has been saved, but not everything the sensor sent is in it!\n1 frame sent by the sensor was lost "
       "(1 out of step).\n40 bytes on the line belonged to no frame and were skipped (noise).\n"
       "File: /data/RecordFile.dat"},
      {"noise alone, no frame lost", noise, "INFO!",
       "File has been saved!\n1 byte on the line belonged to no frame and was skipped (noise); no frame was "
       "lost.\nFile: /data/RecordFile.dat"},
      {"two garbage answers", garbage, "ATTENTION!",
       "File has been saved, but not every answer was a measurement!\n2 answers without the answer mark were no "
       "measurement; no line was written for them.\nFile: /data/RecordFile.dat"},
      {"one line, then a damaged frame and the connection gone", lostAndDamaged, "ATTENTION!",
       "The recording stopped early: the connection to the sensor was lost.\n1 line was written.\n"
       "1 frame sent by the sensor was lost (1 damaged on the line).\nFile: /data/RecordFile.dat"},
  };
  for (const auto& c : cases) {
    const ClosingMessage m = ClosingMessageOf(c.o);
    // what names the failing case, since all cases share these two checks.
    EXPECT_EQ(m.title, c.title) << c.what;
    EXPECT_EQ(m.text, c.text) << c.what;
  }
}

}  // namespace
