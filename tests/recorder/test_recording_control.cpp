// The recorder panel against the real simulator: choosing the file, interval, triggered and
// manual recording, STOP, and what the operator is told at the end.
#include <QElapsedTimer>
#include <algorithm>
#include <map>
#include <QAbstractButton>
#include <QTest>
#include <QTimer>

#include "core/protocol/frame_codec.h"
#include "link/link_fixture.h"
#include "gui/record_graph.h"
#include "core/model/parameter_block.h"
#include "core/files/record_file.h"
#include "gui/recording_control.h"
#include "core/session/recording_report.h"

using namespace tavolux;
using namespace tavolux::test;

namespace {

const QString kSaved = QStringLiteral("File has been saved!");

class Recording : public LinkFixture {
 protected:
  void StartRecorder(const QStringList& simArgs = {}, Transport transport = Transport::Tcp) {
    StartSim(transport, simArgs);
    OpenLinkDirect(transport);
    ctx().paths.RecordFile = path("RecordFile.dat");
    // The panel asks for 1 s at least; the loop's own rule for 0 (no wait) is tested here, and
    // keeps the tests that need no interval quick.
    u().SetCtrlAttribute(p().RECP, "EditInterval", ui::Attr::Min, 0);
    Click(p().MAINP, "ButtonRecorder");
    ASSERT_EQ(app->shell().CurrentSettingsPanel(), 5);
    rec().onRequest = [this] {
      requestTimes.push_back(clock.nsecsElapsed() / 1e9);
      if (onRequest) onRequest(static_cast<int>(requestTimes.size()));
    };
    clock.start();
  }
  RecordingControl& rec() { return app->recorder(); }
  QString path(const QString& name) const { return dir() + "/" + name; }
  void Click(int panel, const char* control) {
    QTest::mouseClick(u().Ctrl(panel, control).body(), Qt::LeftButton);
  }
  void SetMode(int mode) {
    u().SetCtrlVal(p().RECP, "EditSelectDataRec", mode);
    u().Fire(p().RECP, "EditSelectDataRec", ui::Event::Commit);
  }
  void SetNumber(const char* control, int value) {
    u().SetCtrlVal(p().RECP, control, value);
    u().Fire(p().RECP, control, ui::Event::Commit);
  }
  // A new record file chosen through the dialog.
  void ChooseNewFile(const QString& file) {
    popups.fileAnswers = {file};
    Click(p().RECP, "ButtonSelRecFile");
  }
  QList<QByteArray> Lines(const QString& file) {
    QList<QByteArray> lines = ReadFile(file).split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
    return lines;
  }
  int Num(const char* control) { return u().GetCtrlInt(p().RECP, control); }
  std::vector<std::vector<uint16_t>> Sent(uint16_t cmd) {
    std::vector<std::vector<uint16_t>> out;
    for (const auto& f : frames())
      if (f[1] == cmd) out.push_back(f);
    return out;
  }
  QElapsedTimer clock;
  std::vector<double> requestTimes;
  std::function<void(int)> onRequest;
};

// The three outcomes of the file dialog, and an existing file taken over.
TEST_F(Recording, SelectRecordFileNewExistingYesNoAndCancel) {
  StartRecorder();
  const QString fresh = path("fresh.dat");
  ChooseNewFile(fresh);
  EXPECT_EQ(ctx().paths.RecordFile, fresh);
  EXPECT_EQ(u().GetCtrlString(p().RECP, "DispRecFile"), fresh);
  EXPECT_EQ(ReadFile(fresh), RecordHeaderLine());

  // An existing file, and No: nothing changes.
  const QString old = path("old.dat");
  WriteFile(old, "earlier run\r\n");
  popups.shown.clear();
  popups.fileAnswers = {old};
  popups.confirmAnswers = {false};
  Click(p().RECP, "ButtonSelRecFile");
  ASSERT_EQ(popups.shown.size(), 2u);
  EXPECT_EQ(popups.shown[1].text, "File already exist! \nDo you want to select existing file?");
  EXPECT_EQ(popups.shown[1].title, "ATTENTION!");
  EXPECT_EQ(ctx().paths.RecordFile, fresh);
  EXPECT_EQ(u().GetCtrlString(p().RECP, "DispRecFile"), fresh);
  EXPECT_EQ(ReadFile(old), "earlier run\r\n");

  // Yes: the warning, and the file starts anew with its header.
  popups.shown.clear();
  popups.fileAnswers = {old};
  popups.confirmAnswers = {true};
  Click(p().RECP, "ButtonSelRecFile");
  ASSERT_EQ(popups.shown.size(), 3u);
  EXPECT_EQ(popups.shown[2].text, " Make sure, that the file is not opened by any other program." + QString(36, ' ') +
                                      "\n Otherwise it can not be saved.");
  EXPECT_EQ(ctx().paths.RecordFile, old);
  EXPECT_EQ(u().GetCtrlString(p().RECP, "DispRecFile"), old);
  EXPECT_EQ(ReadFile(old), RecordHeaderLine());

  // Cancel: no file, the display keeps its text, and a recording says nothing will be written.
  popups.shown.clear();
  popups.fileAnswers = {""};
  Click(p().RECP, "ButtonSelRecFile");
  EXPECT_EQ(popups.LastText(), "No filename was choosen! \nRecording will not be done! ");
  EXPECT_EQ(popups.LastTitle(), "ATTENTION!");
  EXPECT_TRUE(ctx().paths.RecordFile.isEmpty());
  EXPECT_EQ(u().GetCtrlString(p().RECP, "DispRecFile"), old);

  SetMode(0);
  SetNumber("EditInterval", 0);
  SetNumber("EditRecVal", 2);
  popups.shown.clear();
  Click(p().RECP, "ButtonStartRecord");
  ASSERT_GE(popups.shown.size(), 3u);
  EXPECT_TRUE(popups.shown[0].text.startsWith("No record file is chosen!")) << qPrintable(popups.shown[0].text);
  EXPECT_EQ(popups.shown[1].text, RecordingControl::kRightFileQuestion);
  EXPECT_EQ(popups.Count(kSaved), 0);
  EXPECT_TRUE(popups.LastText().startsWith("2 of 2 lines could not be written")) << qPrintable(popups.LastText());
  EXPECT_EQ(ReadFile(old), RecordHeaderLine());
}

// Which controls each mode shows, and the record time of mode 0.
TEST_F(Recording, ModesShowTheirControlsAndTheRecordTime) {
  StartRecorder();
  const struct {
    const char* control;
    bool shown[4];
  } rows[] = {
      {"EditInterval", {1, 1, 0, 0}},       {"EditRecVal", {1, 0, 0, 0}},
      {"DispRecordTimeDays", {1, 0, 0, 0}}, {"DispRecordedValues", {1, 0, 1, 0}},
      {"DispRecordCounter", {0, 1, 0, 1}},  {"DispRemaining", {1, 0, 0, 0}},
      {"ButtonStartRecord", {1, 1, 0, 0}},  {"ButtonStopRecord", {1, 1, 0, 0}},
      {"ButtonManualRecord", {0, 0, 1, 0}}, {"ButtonStartTrigRec", {0, 0, 0, 1}},
      {"ButtonStopTrigRec", {0, 0, 0, 1}},
  };
  for (int mode = 3; mode >= 0; --mode) {
    SetMode(mode);
    for (const auto& r : rows)
      EXPECT_EQ(u().Ctrl(p().RECP, r.control).body()->isVisible(), r.shown[mode]) << r.control << " mode " << mode;
  }
  SetNumber("EditInterval", 3600);
  SetNumber("EditRecVal", 25);
  EXPECT_EQ(Num("DispRecordTimeDays"), 1);
  EXPECT_EQ(Num("DispRecordTimeHours"), 1);
  EXPECT_EQ(Num("DispRecordTimeMinutes"), 0);
  EXPECT_EQ(Num("DispRecordTimeSeconds"), 0);
  EXPECT_EQ(Num("DispRemaining"), 25);
}

// Mode 0: the set number of lines, the interval measured from request to request even when
// each answer takes 60 ms, and the counters; interval 0 does not wait.
TEST_F(Recording, IntervalRecordingWritesTheSetNumberAtTheInterval) {
  StartRecorder({"--fault", "split"});
  ChooseNewFile(path("interval.dat"));
  SetMode(0);
  SetNumber("EditInterval", 1);
  SetNumber("EditRecVal", 3);
  std::vector<int> remaining;
  onRequest = [&](int n) {
    if (n > 1) remaining.push_back(Num("DispRemaining"));
  };
  popups.shown.clear();
  Click(p().RECP, "ButtonStartRecord");
  ASSERT_EQ(requestTimes.size(), 3u);
  for (size_t i = 1; i < requestTimes.size(); ++i) {
    const double gap = requestTimes[i] - requestTimes[i - 1];
    EXPECT_GE(gap, 0.999) << "tick " << i;
    EXPECT_LT(gap, 1.045) << "tick " << i << ": the 60 ms answer must not add to the interval";
  }
  remaining.push_back(Num("DispRemaining"));
  EXPECT_EQ(remaining, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(Num("DispRecordedValues"), 3);
  EXPECT_EQ(popups.shown[0].text, RecordingControl::kRightFileQuestion);
  EXPECT_EQ(popups.shown[1].text, RecordingControl::NotOpenedWarning(34));
  EXPECT_EQ(popups.LastText(), kSaved);
  EXPECT_EQ(popups.LastTitle(), "INFO!");
  const auto lines = Lines(path("interval.dat"));
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[1].count('\t'), 10);
  EXPECT_TRUE(lines[3].endsWith('\r'));
  EXPECT_FALSE(u().IsDimmed(p().RECP, "EditInterval"));
  EXPECT_FALSE(u().IsDimmed(p().RECP, "ButtonStartRecord"));

  // Interval 0: one request after the other.
  requestTimes.clear();
  SetNumber("EditInterval", 0);
  SetNumber("EditRecVal", 5);
  clock.restart();
  Click(p().RECP, "ButtonStartRecord");
  ASSERT_EQ(requestTimes.size(), 5u);
  EXPECT_LT(requestTimes.back() - requestTimes.front(), 0.8);
  EXPECT_EQ(Lines(path("interval.dat")).size(), 9);
}

// Mode 1 runs until STOP: the counter counts, the recorded-values display stays 0.
TEST_F(Recording, UntilStopCountsUntilStopIsClicked) {
  StartRecorder();
  ChooseNewFile(path("stop.dat"));
  SetMode(1);
  SetNumber("EditInterval", 1);
  onRequest = [&](int n) {
    if (n == 3) QTimer::singleShot(150, [&] { Click(p().RECP, "ButtonStopRecord"); });
  };
  QElapsedTimer t;
  t.start();
  Click(p().RECP, "ButtonStartRecord");
  EXPECT_LT(t.elapsed(), 2600) << "STOP ends the wait at once";
  EXPECT_EQ(requestTimes.size(), 3u);
  EXPECT_EQ(Num("DispRecordCounter"), 3);
  EXPECT_EQ(Num("DispRecordedValues"), 0);
  EXPECT_EQ(Lines(path("stop.dat")).size(), 4);
}

// While an interval recording runs, INTERVAL, VALUES and START are indicators: shown as they
// are, not greyed, START red, and neither a click nor a key changes or presses them. Afterwards
// they are controls again and START is grey.
TEST_F(Recording, IntervalRecordingTurnsItsSettingsIntoIndicators) {
  StartRecorder();
  ChooseNewFile(path("indicators.dat"));
  SetMode(0);
  SetNumber("EditInterval", 0);
  SetNumber("EditRecVal", 100);
  const int r = p().RECP;
  auto* start = qobject_cast<QAbstractButton*>(u().Ctrl(r, "ButtonStartRecord").body());
  ASSERT_NE(start, nullptr);
  int startClicks = 0;
  bool trying = false;
  QObject::connect(start, &QAbstractButton::clicked, [&] { startClicks += trying ? 1 : 0; });
  auto tryToChange = [&] {
    trying = true;
    for (const char* name : {"EditInterval", "EditRecVal"}) {
      QWidget* box = u().Ctrl(r, name).body();
      QTest::keyClick(box, Qt::Key_Up);
      QTest::keyClick(box, Qt::Key_5);
      QTest::keyClick(box, Qt::Key_Return);
    }
    QTest::mouseClick(start, Qt::LeftButton);
    start->setFocus();
    QTest::keyClick(start, Qt::Key_Space);
    QTest::keyClick(start, Qt::Key_Return);
    trying = false;
  };
  struct Seen {
    bool dimmed, visible, readOnly;
  };
  std::map<std::string, Seen> during;
  uint32_t colourDuring = 0;
  int intervalDuring = -1, valuesDuring = -1;
  onRequest = [&](int n) {
    if (n != 2) return;
    for (const char* name : {"EditInterval", "EditRecVal", "ButtonStartRecord"})
      during[name] = {u().IsDimmed(r, name), u().GetCtrlAttribute(r, name, ui::Attr::Visible).toBool(),
                      u().GetCtrlAttribute(r, name, ui::Attr::ReadOnly).toBool()};
    colourDuring = u().GetCtrlAttribute(r, "ButtonStartRecord", ui::Attr::CmdButtonColor).toUInt();
    tryToChange();
    intervalDuring = Num("EditInterval");
    valuesDuring = Num("EditRecVal");
    Click(r, "ButtonStopRecord");
  };
  Click(r, "ButtonStartRecord");
  ASSERT_EQ(during.size(), 3u);
  for (const auto& [name, seen] : during) {
    EXPECT_FALSE(seen.dimmed) << name;
    EXPECT_TRUE(seen.visible) << name;
    EXPECT_TRUE(seen.readOnly) << name;
  }
  EXPECT_EQ(colourDuring, 0xFF0000u);
  EXPECT_EQ(intervalDuring, 0);
  EXPECT_EQ(valuesDuring, 100);
  EXPECT_EQ(startClicks, 0) << "START pressed while it is an indicator";

  for (const char* name : {"EditInterval", "EditRecVal", "ButtonStartRecord"}) {
    EXPECT_FALSE(u().IsDimmed(r, name)) << name;
    EXPECT_FALSE(u().GetCtrlAttribute(r, name, ui::Attr::ReadOnly).toBool()) << name;
  }
  EXPECT_EQ(u().GetCtrlAttribute(r, "ButtonStartRecord", ui::Attr::CmdButtonColor).toUInt(), 0xE0E0E0u);
  QTest::keyClick(u().Ctrl(r, "EditInterval").body(), Qt::Key_Up);
  EXPECT_EQ(Num("EditInterval"), 1) << "INTERVAL is a control again";
}

// A time-out ends the recording without a line that repeats the last frame.
TEST_F(Recording, NoLineAfterATimeout) {
  StartRecorder({"--fault", "noanswer:3"});
  link().AnswerTimeoutS = 0.2;
  ChooseNewFile(path("timeout.dat"));
  SetMode(0);
  SetNumber("EditInterval", 0);
  SetNumber("EditRecVal", 10);
  Click(p().RECP, "ButtonStartRecord");
  EXPECT_EQ(requestTimes.size(), 3u);
  EXPECT_EQ(Lines(path("timeout.dat")).size(), 3) << "header and the two measured frames";
  EXPECT_EQ(status(), "TIMEOUT");
  EXPECT_EQ(popups.LastTitle(), "ATTENTION!");
  EXPECT_EQ(popups.LastText(), "The recording stopped early: TIMEOUT, the sensor did not answer.\n"
                               "2 of 10 lines were written.\nFile: " + path("timeout.dat"));
  EXPECT_EQ(Num("DispRecordedValues"), 2);
}

// An answer without the answer mark (garbage on the line) measured nothing: no line, not one of
// the set number, counted and named at the end.
TEST_F(Recording, AnAnswerWithoutTheMarkWritesNoLine) {
  StartRecorder({"--fault", "garbage:3", "--target", "white", "--noise", "0"});
  ChooseNewFile(path("garbage.dat"));
  SetMode(0);
  SetNumber("EditInterval", 0);
  SetNumber("EditRecVal", 4);
  Click(p().RECP, "ButtonStartRecord");
  EXPECT_EQ(requestTimes.size(), 5u);
  const auto lines = Lines(path("garbage.dat"));
  ASSERT_EQ(lines.size(), 5) << "header and the four measured frames";
  auto values = [](const QByteArray& line) { return line.split('\t').mid(2); };
  for (int i = 2; i < lines.size(); ++i) EXPECT_EQ(values(lines[i]), values(lines[1])) << "line " << i;
  EXPECT_EQ(rec().Outcome.answersUnmarked, 1u);
  EXPECT_EQ(Num("DispRecordedValues"), 4);
  EXPECT_EQ(popups.LastTitle(), "ATTENTION!");
  EXPECT_EQ(popups.LastText(), "File has been saved, but not every answer was a measurement!\n"
                               "1 answer without the answer mark was no measurement; no line was written for it.\n"
                               "File: " + path("garbage.dat"));
}

// The server closing the connection ends the recording early, and the message says so.
TEST_F(Recording, LostConnectionEndsTheRecordingEarlyAndSaysSo) {
  StartRecorder({"--fault", "disconnect:6"});
  link().AnswerTimeoutS = 0.3;
  ChooseNewFile(path("lost.dat"));
  SetMode(0);
  SetNumber("EditInterval", 0);
  SetNumber("EditRecVal", 100);
  popups.shown.clear();
  Click(p().RECP, "ButtonStartRecord");
  EXPECT_EQ(popups.Count("Server has closed connection!"), 1);
  EXPECT_EQ(popups.Count(kSaved), 0);
  EXPECT_EQ(popups.LastTitle(), "ATTENTION!");
  EXPECT_TRUE(popups.LastText().startsWith("The recording stopped early: the connection to the sensor was lost.\n"
                                           "6 of 100 lines were written."))
      << qPrintable(popups.LastText());
  EXPECT_EQ(Lines(path("lost.dat")).size(), 7);
}

// The record file that was never chosen gets no header: its lines start at the top, and later
// recordings (and later runs of the program) append below them. A file chosen afterwards starts
// with the header as before.
TEST_F(Recording, DefaultFileNeverChosenGetsNoHeader) {
  StartRecorder();
  ASSERT_FALSE(QFile::exists(ctx().paths.RecordFile));
  SetMode(0);
  SetNumber("EditInterval", 0);
  SetNumber("EditRecVal", 2);
  for (int run = 1; run <= 2; ++run) {
    Click(p().RECP, "ButtonStartRecord");
    EXPECT_EQ(popups.LastText(), kSaved);
    const auto lines = Lines(ctx().paths.RecordFile);
    ASSERT_EQ(lines.size(), 2 * run);
    for (int i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].count('\t'), 10) << i;
      EXPECT_NE(lines[i] + '\n', RecordHeaderLine()) << i;
    }
  }
  ChooseNewFile(path("chosen.dat"));
  Click(p().RECP, "ButtonStartRecord");
  const auto chosen = Lines(path("chosen.dat"));
  ASSERT_EQ(chosen.size(), 3);
  EXPECT_EQ(chosen[0] + '\n', RecordHeaderLine());
}

TEST_F(Recording, LostLinesAreReportedAtTheEnd) {
  StartRecorder();
  ASSERT_TRUE(QDir(dir()).mkdir("folder.dat"));
  for (const QString& target : {path("folder.dat"), path("missing/RecordFile.dat")}) {
    ctx().paths.RecordFile = target;
    SetMode(0);
    SetNumber("EditInterval", 0);
    SetNumber("EditRecVal", 3);
    popups.shown.clear();
    Click(p().RECP, "ButtonStartRecord");
    EXPECT_EQ(popups.Count(kSaved), 0) << qPrintable(target);
    EXPECT_TRUE(popups.LastText().startsWith("3 of 3 lines could not be written and are lost!"))
        << qPrintable(popups.LastText());
    EXPECT_TRUE(popups.LastText().contains(target));
    EXPECT_EQ(rec().LinesLost, 3);
    EXPECT_EQ(Num("DispRecordedValues"), 3) << "the counters go on";
  }
}

// Triggered recording: command 50 with 1, every frame kept even two back to back, only frames
// with the answer mark counted and written, STOP ends the wait, command 50 with 0. The graph
// goes on from where the previous recording left it.
TEST_F(Recording, TriggeredRecordingCountsOnlyMarkedFrames) {
  StartRecorder({"--trigger-ms", "15", "--trigger-burst", "2", "--trigger-unmarked", "3"});
  ChooseNewFile(path("trig.dat"));
  SetMode(3);  // clears the graph
  // Two frames of an earlier recording on the graph.
  ctx().frame.Red = 100;
  app->recordGraph().AppendRecordGraph();
  app->recordGraph().AppendRecordGraph();
  ASSERT_EQ(app->recordGraph().RecordGraphIndex(), 2);

  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (rec().RunningCount >= 20) {
      poll.stop();
      Click(p().RECP, "ButtonStopTrigRec");
    }
  });
  poll.start();
  popups.shown.clear();
  Click(p().RECP, "ButtonStartTrigRec");
  EXPECT_EQ(popups.shown[1].text, RecordingControl::NotOpenedWarning(42));
  EXPECT_EQ(popups.LastText(), kSaved);
  EXPECT_FALSE(u().IsDimmed(p().RECP, "ButtonStartTrigRec"));

  // The simulator numbers its frames; every third goes without the mark.
  const int framesSeen = ctx().wc.block[kLiveWords + 17];
  const int recorded = static_cast<int>(rec().RunningCount);
  EXPECT_GE(recorded, 20);
  EXPECT_EQ(recorded, framesSeen - framesSeen / 3) << "no frame lost, no unmarked frame counted";
  EXPECT_EQ(Num("DispRecordCounter"), recorded);
  EXPECT_EQ(Lines(path("trig.dat")).size(), 1 + recorded);

  // The simulator logs the closing command 50 when it reads it, which may be after STOP returns.
  ASSERT_TRUE(WaitFor([&] { return Sent(kCmdTriggeredSending).size() >= 2; }, 2000));
  const auto trig = Sent(kCmdTriggeredSending);
  EXPECT_EQ(trig.front()[2], 1);
  EXPECT_EQ(trig.back()[2], 0);

  // The graph's x goes on from 2, joined to the point before.
  const int plots = u().GetNumGraphPlots(p().GRAPHP, "GraphGpRed");
  ASSERT_EQ(plots, 1);
  QVector<QPointF> points;
  for (int h = 1; h < 100 && points.isEmpty(); ++h) points = u().GetPlotPoints(p().GRAPHP, "GraphGpRed", h);
  ASSERT_EQ(points.size(), 1 + 2 + recorded);
  for (int i = 1; i < points.size(); ++i) EXPECT_EQ(points[i].x(), i - 1) << i;
  EXPECT_EQ(app->recordGraph().RecordGraphIndex(), 2 + recorded);
}

class TriggeredOnLine : public Recording, public ::testing::WithParamInterface<Transport> {
 protected:
  // A triggered recording that STOP ends once `frames` lines are recorded (or after 20 s);
  // the simulator's frame number of every recorded line.
  std::vector<int> RecordTriggered(int frames) {
    std::vector<int> numbers;
    rec().onLine = [&] { numbers.push_back(ctx().wc.block[kLiveWords + 17]); };
    QTimer poll;
    poll.setInterval(5);
    QElapsedTimer t;
    t.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (static_cast<int>(numbers.size()) >= frames || t.elapsed() > 20000) {
        poll.stop();
        Click(p().RECP, "ButtonStopTrigRec");
      }
    });
    poll.start();
    popups.shown.clear();
    Click(p().RECP, "ButtonStartTrigRec");
    rec().onLine = nullptr;
    return numbers;
  }
};

// A stray byte behind frame 10 and a byte lost inside frame 25 cost only the frames they touch:
// each its own frame (a stray byte right behind a frame looks like one inside it). The message
// says frames were lost. A second recording on the same link then keeps step from its first
// frame.
TEST_P(TriggeredOnLine, StrayAndLostBytesCostOnlyTheFramesTheyTouch) {
  StartRecorder({"--trigger-ms", "20", "--trigger-unmarked", "0", "--target", "white", "--noise", "0",
                 "--fault", "straybyte:10,lostbyte:25"},
                GetParam());
  ChooseNewFile(path("trig.dat"));
  SetMode(3);
  const std::vector<int> numbers = RecordTriggered(40);
  ASSERT_GE(numbers.size(), 40u) << qPrintable(popups.LastText());
  const int sent = numbers.back() - numbers.front() + 1;
  EXPECT_GE(static_cast<int>(numbers.size()), sent - 2);
  EXPECT_LE(static_cast<int>(numbers.size()), sent - 1) << "the frame that lost a byte is not recorded whole";
  EXPECT_TRUE(popups.LastText().contains("sent by the sensor")) << qPrintable(popups.LastText());
  EXPECT_EQ(popups.LastTitle(), "ATTENTION!");
  EXPECT_TRUE(popups.LastText().startsWith("File has been saved, but not everything the sensor sent is in it!"))
      << qPrintable(popups.LastText());

  // White under the sensor without noise: every line holds the same values; no frame was taken
  // with its words shifted.
  const auto lines = Lines(path("trig.dat"));
  ASSERT_EQ(lines.size(), 1 + static_cast<int>(numbers.size()));
  auto values = [](const QByteArray& line) { return line.split('\t').mid(2, 8); };
  int differing = 0;
  for (int i = 2; i < lines.size(); ++i) differing += values(lines[i]) != values(lines[1]);
  EXPECT_EQ(differing, 0);

  const std::vector<int> again = RecordTriggered(10);
  ASSERT_GE(again.size(), 10u);
  for (size_t i = 1; i < again.size(); ++i) EXPECT_EQ(again[i], again[i - 1] + 1) << i;
  EXPECT_EQ(popups.LastText(), kSaved);
}

// A frame that lost a byte, right before one without the mark, with noise on the line as well:
// no line holds shifted values (the short frame and a byte of the next), the damaged frames are
// counted, and every marked frame the sensor sent is either written or counted as lost.
TEST_P(TriggeredOnLine, AShortFrameBeforeAnUnmarkedOneIsCountedNotWritten) {
  StartRecorder({"--trigger-ms", "20", "--trigger-unmarked", "5", "--target", "white", "--noise", "0",
                 "--fault", "lostbyte:9,lostbyte:14,unsolicited:47"},
                GetParam());
  ChooseNewFile(path("trig.dat"));
  SetMode(3);
  const std::vector<int> numbers = RecordTriggered(40);
  ASSERT_GE(numbers.size(), 40u) << qPrintable(popups.LastText());
  const auto lines = Lines(path("trig.dat"));
  ASSERT_EQ(lines.size(), 1 + static_cast<int>(numbers.size()));
  auto values = [](const QByteArray& line) { return line.split('\t').mid(2); };
  for (int i = 2; i < lines.size(); ++i) EXPECT_EQ(values(lines[i]), values(lines[1])) << "line " << i;
  for (int n : numbers) EXPECT_NE(n % 5, 0) << "an unmarked frame was written";
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 9), 0);
  EXPECT_EQ(std::count(numbers.begin(), numbers.end(), 14), 0);

  const RecordingOutcome& o = rec().Outcome;
  // Both frames that lost a byte are counted. Whether one is seen as damaged (a quiet line came
  // after it) or as out of step (the next frame arrived in the same read, as it does when the
  // reader is a frame late on a loaded machine) depends on how the bytes arrive.
  EXPECT_GE(o.framesDamaged + o.framesSkipped, 2u);
  int marked = 0;
  for (int n = numbers.front(); n <= numbers.back(); ++n) marked += n % 5 != 0;
  // Noise right behind a frame, with no quiet between, cannot be told from noise inside it: such
  // a frame is counted as damaged too.
  EXPECT_GE(o.framesDropped + o.framesDamaged + o.framesSkipped, static_cast<uint64_t>(marked) - numbers.size())
      << "every marked frame not written is counted: " << qPrintable(popups.LastText());
  EXPECT_TRUE(popups.LastText().contains(o.framesDamaged > 0 ? "damaged on the line" : "out of step"))
      << qPrintable(popups.LastText());
}

// Noise on the line between whole frames, every second frame without the mark, and reads that
// may take several frames at once: the unmarked frames are neither written nor counted lost, and
// a marked frame is lost only where noise follows it in the same read with no quiet between,
// which cannot be told from noise inside it; each such frame is counted.
TEST_P(TriggeredOnLine, NoiseBetweenWholeFramesCostsOnlyTheFramesItTouches) {
  StartRecorder({"--trigger-ms", "30", "--trigger-unmarked", "2", "--target", "white", "--noise", "0",
                 "--fault", "unsolicited:37"},
                GetParam());
  ChooseNewFile(path("noisy.dat"));
  SetMode(3);
  const std::vector<int> numbers = RecordTriggered(100);
  ASSERT_GE(numbers.size(), 100u) << qPrintable(popups.LastText());
  for (int n : numbers) EXPECT_NE(n % 2, 0) << "an unmarked frame was written";
  const auto lines = Lines(path("noisy.dat"));
  ASSERT_EQ(lines.size(), 1 + static_cast<int>(numbers.size()));
  auto values = [](const QByteArray& line) { return line.split('\t').mid(2); };
  for (int i = 2; i < lines.size(); ++i) EXPECT_EQ(values(lines[i]), values(lines[1])) << "line " << i;

  int missing = 0;
  for (int n = numbers.front(); n <= numbers.back(); ++n)
    missing += n % 2 != 0 && std::find(numbers.begin(), numbers.end(), n) == numbers.end();
  const RecordingOutcome& o = rec().Outcome;
  const uint64_t lost = o.framesDropped + o.framesDamaged + o.framesSkipped;
  // Every marked frame not written is counted, and no unmarked one; one more may have gone by
  // before the first line or after the last.
  EXPECT_GE(lost, static_cast<uint64_t>(missing)) << qPrintable(popups.LastText());
  EXPECT_LE(lost, static_cast<uint64_t>(missing) + 2) << qPrintable(popups.LastText());
  EXPECT_LE(missing, 20) << "whole frames next to noise are kept";
  EXPECT_GT(o.bytesSkipped, 0u) << "the noise reached the recording";
}

// A link that goes away (the simulator ends) ends a triggered recording by itself, and the
// message says why and how many lines were written.
TEST_P(TriggeredOnLine, LostConnectionEndsTheTriggeredRecording) {
  StartRecorder({"--trigger-ms", "20", "--trigger-unmarked", "0"}, GetParam());
  ChooseNewFile(path("gone.dat"));
  SetMode(3);
  int lines = 0;
  rec().onLine = [&] {
    if (++lines == 5) sim.Stop();
  };
  bool stopClicked = false;
  QTimer::singleShot(15000, [&] {
    stopClicked = true;
    Click(p().RECP, "ButtonStopTrigRec");
  });
  popups.shown.clear();
  Click(p().RECP, "ButtonStartTrigRec");
  rec().onLine = nullptr;
  EXPECT_FALSE(stopClicked) << "the recording waited for STOP";
  EXPECT_EQ(popups.LastTitle(), "ATTENTION!");
  EXPECT_TRUE(popups.LastText().startsWith(
      QStringLiteral("The recording stopped early: the connection to the sensor was lost.\n%1 lines were written.")
          .arg(lines)))
      << qPrintable(popups.LastText());
  EXPECT_GE(lines, 5);
}

INSTANTIATE_TEST_SUITE_P(Link, TriggeredOnLine, ::testing::Values(Transport::Tcp, Transport::Pty), TransportName);

// Closing the recorder panel stops triggered sending even when no recording ran.
TEST_F(Recording, ClosingTheRecorderSendsCommand50WithZero) {
  StartRecorder();
  u().FirePanel(p().RECP, ui::Event::Close);
  ASSERT_TRUE(WaitFor([&] { return !Sent(kCmdTriggeredSending).empty(); }, 2000));
  const auto trig = Sent(kCmdTriggeredSending);
  ASSERT_EQ(trig.size(), 1u);
  EXPECT_EQ(trig[0][0], 0x0055);
  EXPECT_EQ(trig[0][2], 0);
}

// Manual recording: one line per click, counted, beside no loop at all.
TEST_F(Recording, ManualRecordAppendsOneLinePerClick) {
  StartRecorder();
  ChooseNewFile(path("manual.dat"));
  SetMode(2);
  EXPECT_EQ(Num("DispRecordedValues"), 0);
  for (int i = 0; i < 3; ++i) {
    ctx().frame.Red = static_cast<uint16_t>(100 + i);
    ctx().frame.DeltaC = -3;
    Click(p().RECP, "ButtonManualRecord");
  }
  EXPECT_EQ(Num("DispRecordedValues"), 3);
  const auto lines = Lines(path("manual.dat"));
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[3].split('\t')[2], "102");
  EXPECT_EQ(lines[3].split('\t')[9], "-3");
}

}  // namespace
