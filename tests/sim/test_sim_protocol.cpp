// The simulator as the program meets it on the wire: answers to every command kind, the
// parameter images, EEPROM persistence, fault injection, and the real executable over TCP and
// over a pseudo-terminal.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <termios.h>

#include "sim/link_session.h"
#include "sim_fixture.h"

namespace tavolux::sim::test {
namespace {

// A request whose unused words carry a pattern, so an echo that skips a word shows.
Frame Patterned(std::initializer_list<uint16_t> head) {
  Frame f = Request(head);
  // The pattern starts after the mark and the given words: for {6} it fills words 2 to 17 with
  // 0x1102 to 0x1111. The value depends on the position, so a shifted echo shows as well.
  for (size_t i = 1 + head.size(); i < kWords; ++i) f[i] = static_cast<uint16_t>(0x1100 + i);
  return f;
}

TEST(SimProtocol, AcknowledgementIsMarkThenTheWholeRequest) {
  struct Case {
    const char* what;
    Frame request;
  };
  const Case cases[] = {
      {"params 1", Patterned({1, 1, 800, 0, 4})},
      {"params 2", Patterned({1, 2, 7})},
      {"teach row", Patterned({2, 30, 11, 12, 13, 14, 15, 3, 9})},
      {"store", Patterned({6})},
      {"load", Patterned({8})},
      {"factors", Patterned({30, 1000, 1010, 1020})},
      {"offsets", Patterned({31, 40, 41, 42})},
      {"announce table", Patterned({180, 0x1700})},
      {"table block", Patterned({182, 0x1700 + 14, 4, 1, 2, 3, 4})},
      {"baud", Patterned({190, 2})},
  };
  for (const Case& c : cases) {
    // A new sensor per row keeps one command's effect, such as a changed line speed or stored
    // table, out of the next row.
    SimFixture sim;
    const QByteArray bytes = sim.answer(c.request);
    ASSERT_EQ(bytes.size(), kFrameBytes) << c.what;
    EXPECT_EQ(bytes.left(2), QByteArray("\x00\xAA", 2)) << c.what;
    // The first two bytes are the mark word, 0x0055 in the request and 0x00AA in the answer, so
    // the echo is compared from byte 2 on.
    EXPECT_EQ(bytes.mid(2), PackFrame(c.request).mid(2)) << c.what;
  }
}

TEST(SimProtocol, DataAnswersStartWithMarkCodeAndIndex) {
  SimFixture sim;
  const QByteArray params = sim.answer(Request({3, 2}));
  EXPECT_EQ(params.left(6), QByteArray("\x00\xAA\x00\x03\x00\x02", 6));
  const Frame row = sim.answerFrame(Request({4, 30}));
  EXPECT_EQ((std::array<uint16_t, 3>{row[0], row[1], row[2]}), (std::array<uint16_t, 3>{0xAA, 4, 30}));
  // Commands 32 and 35 take no index, so their data starts at word 2 and only the code is checked
  // here.
  EXPECT_EQ(sim.answerFrame(Request({32}))[1], 32);
  EXPECT_EQ(sim.answerFrame(Request({35}))[1], 35);
}

TEST(SimProtocol, AllParameterAndTeachWordsRoundTrip) {
  SimFixture sim;
  // Gives each word of the image its own value, for example 0x8005 for word 0 and 0x810C for word
  // 1. The factor 263 is odd, so no two words share a value and a word stored in the wrong place
  // is noticed.
  auto value = [](int word) { return static_cast<uint16_t>(0x8000 ^ (word * 263 + 5)); };
  for (uint16_t idx : {1, 2}) {
    Frame f = Request({1, idx});
    for (int k = 0; k < 15; ++k) f[static_cast<size_t>(3 + k)] = value((idx - 1) * 15 + k);
    ASSERT_EQ(sim.answer(f).size(), kFrameBytes);
  }
  for (uint16_t r = 0; r < kTeachRows; ++r) {
    Frame f = Request({2, r});
    for (int k = 0; k < kRowWords; ++k) f[static_cast<size_t>(3 + k)] = value(RowBase(r) + k);
    ASSERT_EQ(sim.answer(f).size(), kFrameBytes);
  }

  // Reading starts only after all writes are done, so a write that spills into another block or
  // row is caught too. Both directions carry the data from word 3 on, after mark, code and index.
  std::array<uint16_t, kImageWords> back{};
  for (uint16_t idx : {1, 2}) {
    const Frame a = sim.answerFrame(Request({3, idx}));
    for (int k = 0; k < 15; ++k) back[static_cast<size_t>((idx - 1) * 15 + k)] = a[static_cast<size_t>(3 + k)];
  }
  for (uint16_t r = 0; r < kTeachRows; ++r) {
    const Frame a = sim.answerFrame(Request({4, r}));
    for (int k = 0; k < kRowWords; ++k) back[static_cast<size_t>(RowBase(r) + k)] = a[static_cast<size_t>(3 + k)];
  }
  for (int w = 0; w < kImageWords; ++w) ASSERT_EQ(back[static_cast<size_t>(w)], value(w)) << "word " << w;
}

TEST(SimProtocol, RequestsOutsideTheirRangeAreNotAnswered) {
  // These sit just past the limits: parameter index 1 to 2, teach row 0 to 30, block length 1 to
  // 14, line speed up to 4. The table has 256 entries from 0x1700, so 7 entries at offset 250
  // would end at 257. Command 50 is a valid request, but it starts triggered sending and has no
  // acknowledgement of its own.
  const Frame requests[] = {
      Request({1, 0}),         Request({1, 3}),         Request({2, 31}),
      Request({3, 0}),         Request({4, 31}),        Request({180, 0x1701}),
      Request({182, 0x1700, 0}), Request({182, 0x1700, 15}), Request({182, 0x1700 + 250, 7}),
      Request({182, 0x16FF, 1}), Request({190, 5}),     Request({99}),
      Request({50, 1}),
  };
  for (const Frame& r : requests) {
    SimFixture sim;
    EXPECT_TRUE(sim.send(r).empty()) << "command " << r[1] << " word 2 " << r[2];
  }
}

TEST(SimProtocol, IdentificationIsThirtySixBytesOfText) {
  SimFixture plain;
  // The identification is the one answer here without mark or code: bare text, padded with spaces
  // to 36 bytes.
  EXPECT_EQ(plain.answer(Request({7})), QByteArray("TAVOLUX3 SIM V3.4 SN 000001         "));

  SensorConfig config = QuietConfig();
  // After C++ unescaping the text holds a backslash and a 0, which must become one zero byte, and
  // two backslashes, which must become one. The expected array below needs its explicit length of
  // 18, or it would end at the zero byte.
  config.ident = IdentFromText(QStringLiteral("TAVOLUX3\\0HIDDEN \\\\ X"));
  SimFixture zero(config);
  const QByteArray text = zero.answer(Request({7}));
  ASSERT_EQ(text.size(), 36);
  EXPECT_EQ(text.left(18), QByteArray("TAVOLUX3\0HIDDEN \\ ", 18));
  // Text that is too long is cut: 40 characters give 36 bytes.
  EXPECT_EQ(IdentFromText(QString(40, QLatin1Char('x'))).size(), 36);
}

TEST(SimProtocol, StreamIsCutIntoFramesAndPartialFramesWait) {
  SimFixture sim;
  const QByteArray one = PackFrame(Request({3, 1}));
  // The first 35 bytes arrive one at a time and must stay unanswered; the 36th completes the frame
  // and releases the answer.
  for (int i = 0; i < kFrameBytes - 1; ++i) EXPECT_TRUE(sim.engine.feed(one.mid(i, 1)).empty());
  EXPECT_EQ(Written(sim.engine.feed(one.right(1))).size(), kFrameBytes);

  // Two whole frames and 10 bytes of a third come in one piece. The two are answered in order, the
  // 10 bytes stay buffered, and the remaining 26 complete the third request below.
  const QByteArray two = PackFrame(Request({4, 1})) + PackFrame(Request({4, 2})) + one.left(10);
  const QByteArray answers = Written(sim.engine.feed(two));
  ASSERT_EQ(answers.size(), 2 * kFrameBytes);
  EXPECT_EQ(UnpackFrame(answers.constData() + kFrameBytes)[2], 2);
  EXPECT_EQ(sim.engine.bufferedBytes(), 10);
  EXPECT_EQ(Written(sim.engine.feed(one.mid(10))).left(6), QByteArray("\x00\xAA\x00\x03\x00\x01", 6));
}

TEST(SimProtocol, LiveFrameWordsAreConsistent) {
  SimFixture sim;
  // Three different factors make a mix-up of channels visible. A factor of 1024 leaves the raw
  // value as it is.
  sim.answer(Request({30, 1024, 1100, 1300}));
  const Frame f = sim.answerFrame(Request({5}));
  EXPECT_EQ(f[0], 0xAA);
  EXPECT_EQ(f[1], 5);
  const uint16_t factors[3] = {1024, 1100, 1300};
  uint32_t sum = 0;
  for (size_t c = 0; c < 3; ++c) {
    EXPECT_GT(f[9 + c], 1500) << "raw channel " << c;
    // Words 9 to 11 are the raw channels and 2 to 4 the calibrated ones. The integer division cuts
    // the fraction off, so the expected value must be computed the same way, multiplying first.
    EXPECT_EQ(f[2 + c], f[9 + c] * factors[c] / 1024) << "calibrated channel " << c;
    sum += f[2 + c];
  }
  // The coordinates follow from the calibrated words as sent, already cut to whole numbers, and
  // are themselves rounded down.
  EXPECT_EQ(f[5], 4095 * f[2] / sum);  // X
  EXPECT_EQ(f[6], 4095 * f[3] / sum);  // Y
  EXPECT_EQ(f[7], sum / 3);            // INT
  EXPECT_EQ(f[12], 30);                // temperature at power-up
  EXPECT_EQ(f[14], 0);                 // continuous mode: never triggered

  // Factory table: white is taught as colour 0, black is below INTLIM.
  SimFixture white;
  const Frame w = white.answerFrame(Request({5}));
  EXPECT_EQ(w[8], 0);
  // Word 15 is a signed distance carried in an unsigned word, hence the cast: 0xFFFF means -1,
  // which together with colour 255 says that nothing was detected, as for black below.
  EXPECT_LT(static_cast<int16_t>(w[15]), 5);
  SimFixture black(QuietConfig(QStringLiteral("black")));
  const Frame b = black.answerFrame(Request({5}));
  EXPECT_EQ(b[8], 255);
  EXPECT_EQ(b[15], 0xFFFF);
}

TEST(SimProtocol, TargetsCycleWithTime) {
  SensorConfig config = QuietConfig();
  // A target of -1 lets the targets take turns on the fixture's clock instead of holding one in
  // view.
  config.fixedTarget = -1;
  config.cycleMs = 1000;
  SimFixture sim(config);
  for (int t = 0; t < 5; ++t) {
    // With a cycle of 1000 ms, 300 ms into it the target is in view and 800 ms into it the belt
    // is. The belt is white, so it reads as colour 0 whatever target came before.
    sim.now = t * 1000 + 300;
    EXPECT_EQ(sim.answerFrame(Request({5}))[8], t) << "target " << t;
    sim.now = t * 1000 + 800;
    EXPECT_EQ(sim.answerFrame(Request({5}))[8], 0) << "belt after target " << t;
  }
}

TEST(SimProtocol, EepromStoreWritesTheFileAndLoadRestoresRam) {
  QTemporaryDir dir;
  SensorConfig config = QuietConfig();
  config.eepromPath = dir.filePath(QStringLiteral("eeprom.txt"));
  {
    // The sensor lives in its own block, so what is checked afterwards comes from the file and not
    // from its memory.
    SimFixture sim(config);
    sim.answer(Request({1, 1, 555}));
    sim.answer(Request({2, 12, 1, 2, 3, 4, 5, 6, 7}));
    sim.answer(Request({190, 4}));
    // Commands 1, 2 and 190 change the working values only; the file must not appear before
    // command 6.
    EXPECT_FALSE(QFile::exists(config.eepromPath));
    ASSERT_EQ(sim.answer(Request({6})).size(), kFrameBytes);
    ASSERT_TRUE(QFile::exists(config.eepromPath));

    // RAM is overwritten after the store, so reading 555 again proves that command 8 brought the
    // stored image back.
    sim.answer(Request({1, 1, 111}));
    sim.answer(Request({8}));
    EXPECT_EQ(sim.answerFrame(Request({3, 1}))[3], 555);
  }
  EepromImage image = FactoryEeprom();
  QString error;
  ASSERT_EQ(LoadEepromFile(config.eepromPath, image, &error), EepromLoad::Loaded) << error.toStdString();
  EXPECT_EQ(image.params[0], 555);
  EXPECT_EQ(image.params[static_cast<size_t>(RowBase(12) + 6)], 7);
  EXPECT_EQ(image.baudIndex, 4);

  // A restarted sensor boots from the stored image, line speed included.
  SimFixture again(config, image);
  // Row data starts at word 3, so word 9 is the row's seventh and last value, the 7 written above.
  EXPECT_EQ(again.answerFrame(Request({4, 12}))[9], 7);
  EXPECT_EQ(again.sensor.baudIndex(), 4);
}

TEST(SimProtocol, CalibrationValuesAreStoredAtOnce) {
  QTemporaryDir dir;
  SensorConfig config = QuietConfig();
  config.eepromPath = dir.filePath(QStringLiteral("eeprom.txt"));
  SimFixture sim(config);
  // No command 6 is sent in this test: factors, offsets and table blocks must reach the file by
  // themselves.
  sim.answer(Request({30, 900, 950, 1000}));
  sim.answer(Request({31, 10, 11, 12}));
  const Frame c = sim.answerFrame(Request({32}));
  EXPECT_EQ((std::array<uint16_t, 6>{c[2], c[3], c[4], c[5], c[6], c[7]}),
            (std::array<uint16_t, 6>{900, 950, 1000, 10, 11, 12}));
  sim.answer(Request({180, 0x1700}));
  // Four entries from 252 end exactly at 255, the last one. Entry 251 is checked below to show
  // that the block does not touch its neighbour.
  sim.answer(Request({182, 0x1700 + 252, 4, 9, 8, 7, 6}));
  EepromImage image;
  QString error;
  ASSERT_EQ(LoadEepromFile(config.eepromPath, image, &error), EepromLoad::Loaded);
  EXPECT_EQ(image.factors, (Triple{900, 950, 1000}));
  EXPECT_EQ(image.offsets, (Triple{10, 11, 12}));
  EXPECT_EQ(image.cubeRoot[252], 9);
  EXPECT_EQ(image.cubeRoot[255], 6);
  EXPECT_EQ(image.cubeRoot[251], FactoryCubeRootTable()[251]);
}

TEST(SimProtocol, FailedEepromWriteIsNotAcknowledgedAndChangesNothing) {
  SensorConfig config = QuietConfig();
  // The directory does not exist, so writing the file fails whatever the content.
  config.eepromPath = QStringLiteral("/nonexistent-dir/eeprom.txt");
  SimFixture sim(config);
  sim.answer(Request({1, 1, 321}));
  EXPECT_TRUE(sim.answer(Request({6})).isEmpty());
  EXPECT_TRUE(sim.answer(Request({30, 1, 2, 3})).isEmpty());
  // The 321 went to RAM, but the stored image must keep its old values when the write fails. The
  // factors of command 30 are likewise still at 1024, so a program that sees no acknowledgement
  // can rely on nothing having been stored.
  EXPECT_EQ(sim.sensor.eeprom().params[0], FactoryEeprom().params[0]);
  EXPECT_EQ(sim.sensor.eeprom().factors, (Triple{1024, 1024, 1024}));
  EXPECT_FALSE(sim.sensor.lastStoreError().isEmpty());
}

TEST(SimProtocol, DamagedEepromFileIsRefused) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("e.txt"));
  // An empty file, a wrong first line, factors with a value missing, and an offset of 70000, which
  // does not fit into 16 bits.
  const char* bodies[] = {"", "something else\n", "tavolux-sim-eeprom 1\nfactors 1 2\n",
                          "tavolux-sim-eeprom 1\noffsets 1 2 70000\n"};
  for (const char* body : bodies) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(body);
    f.close();
    EepromImage image = FactoryEeprom();
    QString error;
    EXPECT_EQ(LoadEepromFile(path, image, &error), EepromLoad::Invalid) << body;
    // A refused file must leave the caller's image as it was, even where the fault comes after a
    // valid first line.
    EXPECT_EQ(image.factors, FactoryEeprom().factors);
  }
  EepromImage image;
  QString error;
  // A missing file is told apart from a damaged one, so the caller can treat a first start
  // differently.
  EXPECT_EQ(LoadEepromFile(dir.filePath(QStringLiteral("none")), image, &error), EepromLoad::Missing);
}

TEST(SimProtocol, SelfCalibrationEvensOutTheChannels) {
  SimFixture sim;
  const Frame a = sim.answerFrame(Request({33}));
  EXPECT_EQ(a[1], 33);
  // The answer holds the new factors in words 2 to 4, the working settings in 5 to 7 and the raw
  // channels in 8 to 10.
  EXPECT_EQ(a[5], sim.sensor.ram()[kWordIntegral]);
  EXPECT_EQ(a[6], sim.sensor.ram()[kWordPower]);
  EXPECT_EQ(a[7], sim.sensor.ram()[kWordGain]);
  EXPECT_GT(a[3], a[2]);  // green and blue are the weaker channels
  EXPECT_GT(a[4], a[3]);
  const Frame live = sim.answerFrame(Request({5}));
  // Raw values can be compared exactly because the fixture has no noise and its clock stands
  // still. The calibrated ones get 5 counts of slack.
  for (size_t c = 0; c < 3; ++c) EXPECT_EQ(live[9 + c], a[8 + c]);
  EXPECT_NEAR(live[3], live[2], 5);
  EXPECT_NEAR(live[4], live[2], 5);
  EXPECT_EQ(sim.answerFrame(Request({32}))[2], a[2]);
}

TEST(SimProtocol, OffsetMeasurementReadsTheDarkLevel) {
  SimFixture sim;
  const Frame a = sim.answerFrame(Request({35}));
  EXPECT_EQ((std::array<uint16_t, 3>{a[2], a[3], a[4]}), (std::array<uint16_t, 3>{40, 46, 35}));
  // The stored offsets are what the live raw values are corrected by.
  sim.answer(Request({31, 0, 0, 0}));
  const Frame live0 = sim.answerFrame(Request({5}));
  sim.answer(Request({31, 100, 100, 100}));
  const Frame live100 = sim.answerFrame(Request({5}));
  // The offset is subtracted from the raw value, so raising it from 0 to 100 lowers the reading by
  // exactly 100.
  EXPECT_EQ(live0[9] - live100[9], 100);
}

TEST(SimProtocol, CubeRootTableDrivesSiM) {
  SimFixture sim;
  Frame p = Request({1, 1});
  // Command 1 replaces all 15 words of its block. The current values are copied in first, or the
  // unset words would go to 0 and change more than the calculation mode.
  for (int k = 0; k < 15; ++k) p[static_cast<size_t>(3 + k)] = sim.sensor.ram()[static_cast<size_t>(k)];
  p[3 + kWordCalcmode] = 1;  // s/i M
  sim.answer(p);
  const uint16_t m = sim.answerFrame(Request({5}))[7];
  EXPECT_GT(m, 3000);
  // 18 blocks of 14 entries cover 252, and a last one of 4 makes the full 256. Request leaves
  // unset words at 0, so the blocks clear the table and M must drop to 0.
  for (uint16_t k = 0; k < 19; ++k) {
    const uint16_t count = k == 18 ? 4 : 14;
    sim.answer(Request({182, static_cast<uint16_t>(0x1700 + 14 * k), count}));  // all entries 0
  }
  EXPECT_EQ(sim.answerFrame(Request({5}))[7], 0);
}

TEST(SimProtocol, BaudChangeFollowsTheAcknowledgement) {
  SimFixture sim;
  const Output out = sim.send(Request({190, 3}));
  // The order matters: the acknowledgement has to leave at the old speed, because the program
  // switches only after reading it.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].kind, OutputStep::Kind::Write);
  EXPECT_EQ(out[1].kind, OutputStep::Kind::SetBaud);
  EXPECT_EQ(out[1].value, 3);
  EXPECT_EQ(sim.sensor.baudIndex(), 3);
  EXPECT_EQ(sim.sensor.eeprom().baudIndex, 1);  // lasts only once stored with command 6
}

TEST(SimProtocol, TriggerModesDecideWhatTheOutputsShow) {
  // Cycle of 1000 ms: the red part is in view (IN0 high) from 1000 to 1600 ms, then the white
  // belt (colour 0) until 2000 ms.
  struct Case {
    uint16_t trigger;
    qint64 at;
    uint16_t colour;
    uint16_t triggered;
  };
  // At 1800 ms the part has gone. kTrigCont follows the belt to colour 0; kTrigExt1, kTrigExt3 and
  // kTrigSelf hold the part's colour 1; kTrigExt2 and kTrigExt4 fall back to 255.
  const Case cases[] = {
      {kTrigCont, 1100, 1, 0},   {kTrigCont, 1800, 0, 0},   {kTrigExt1, 1100, 1, 1},
      {kTrigExt1, 1800, 1, 0},   {kTrigExt2, 1800, 255, 0}, {kTrigExt3, 1800, 1, 0},
      {kTrigExt4, 1800, 255, 0}, {kTrigSelf, 1100, 1, 1},   {kTrigSelf, 1800, 1, 0},
  };
  for (const Case& c : cases) {
    SensorConfig config = QuietConfig();
    config.fixedTarget = -1;
    config.cycleMs = 1000;
    SimFixture sim(config);
    Frame p = Request({1, 1});
    for (int k = 0; k < 15; ++k) p[static_cast<size_t>(3 + k)] = sim.sensor.ram()[static_cast<size_t>(k)];
    // Parameter word n travels in frame word 3 + n.
    p[3 + kWordTrigger] = c.trigger;
    sim.answer(p);
    sim.now = 1050;
    sim.answer(Request({5}));  // one frame while the part is in view, to have something to hold
    sim.now = c.at;
    const Frame f = sim.answerFrame(Request({5}));
    EXPECT_EQ(f[8], c.colour) << "trigger mode " << c.trigger << " at " << c.at;
    EXPECT_EQ(f[14], c.triggered) << "trigger mode " << c.trigger << " at " << c.at;
  }
}

TEST(SimFaults, EachKindBreaksTheAnswerItsWay) {
  const Frame baud = Request({190, 2});
  // The undisturbed acknowledgement, the request with its mark changed to 0x00AA, is what the
  // broken answers are measured against.
  const QByteArray good = PackFrame([&] { Frame f = baud; f[0] = 0xAA; return f; }());
  struct Case {
    const char* plan;
    int size;  // -1: no answer
  };
  const Case cases[] = {{"noanswer", -1}, {"short", 35}, {"long", 37},
                        {"badack", 36},   {"badmark", 36}, {"garbage", 36}};
  for (const Case& c : cases) {
    SimFixture sim;
    QString error;
    ASSERT_TRUE(sim.faults.add(QString::fromLatin1(c.plan), &error)) << c.plan;
    const QByteArray bytes = sim.answer(baud);
    if (c.size < 0) {
      EXPECT_TRUE(bytes.isEmpty()) << c.plan;
      // The checks below index into the bytes, so a row without an answer must stop here.
      continue;
    }
    ASSERT_EQ(bytes.size(), c.size) << c.plan;
    if (c.size == 35) {
      EXPECT_EQ(bytes, good.left(35));
    }
    if (c.size == 37) {
      EXPECT_EQ(bytes.left(36), good);
    }
    const QString plan = QString::fromLatin1(c.plan);
    if (plan == QLatin1String("badack")) {
      // The baud acknowledgement is compared over 3 words: byte 5 is the one spoilt.
      for (int i = 0; i < 36; ++i) EXPECT_EQ(bytes[i] != good[i], i == 5) << "byte " << i;
    }
    if (plan == QLatin1String("badmark")) {
      EXPECT_EQ(bytes.left(2), QByteArray("\x01\xAA", 2));
    }
    if (plan == QLatin1String("garbage")) {
      // Without the cast a signed char would hold 0xAA as -86 and differ from 0xAA in any case, so
      // the check would prove nothing.
      EXPECT_NE(static_cast<uint8_t>(bytes[1]), 0xAA);
    }
  }
}

TEST(SimFaults, FrameNumbersSelectWhichAnswersBreak) {
  SimFixture sim;
  QString error;
  ASSERT_TRUE(sim.faults.add(QStringLiteral("noanswer:2,short:4-5, long:7-"), &error)) << error.toStdString();
  // Entry n is the size of answer n, counted from 1. The suppressed second answer still counts, so
  // the short ones stay at 4 and 5, and 7- runs on without an end.
  const int expected[] = {36, 0, 36, 35, 35, 36, 37, 37};
  for (int n : expected) EXPECT_EQ(sim.answer(Request({3, 1})).size(), n);
  // The lost answer's command still took effect.
  SimFixture lost;
  ASSERT_TRUE(lost.faults.add(QStringLiteral("noanswer:1"), &error));
  lost.answer(Request({1, 1, 4321}));
  EXPECT_EQ(lost.answerFrame(Request({3, 1}))[3], 4321);
}

TEST(SimFaults, SplitAndDisconnectBecomeSteps) {
  SimFixture sim;
  QString error;
  ASSERT_TRUE(sim.faults.add(QStringLiteral("split:1,disconnect:2"), &error));
  const Output split = sim.send(Request({3, 1}));
  // Three writes with pauses between them. The sizes must add up to one frame, so splitting
  // neither loses nor repeats a byte.
  ASSERT_EQ(split.size(), 5u);
  EXPECT_EQ(split[1].kind, OutputStep::Kind::Pause);
  EXPECT_EQ(split[0].bytes.size() + split[2].bytes.size() + split[4].bytes.size(), kFrameBytes);
  EXPECT_EQ(Written(split).left(6), QByteArray("\x00\xAA\x00\x03\x00\x01", 6));
  const Output last = sim.send(Request({3, 2}));
  // The answer goes out before the link is dropped.
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].kind, OutputStep::Kind::Write);
  EXPECT_EQ(last[1].kind, OutputStep::Kind::Disconnect);
}

// Stray and lost bytes hit the frames of triggered sending, counted on their own: the answers to
// requests stay whole.
TEST(SimFaults, StrayAndLostBytesHitTriggeredFrames) {
  SimFixture sim;
  QString error;
  ASSERT_TRUE(sim.faults.add(QStringLiteral("straybyte:2,lostbyte:4-5"), &error)) << error.toStdString();
  EXPECT_EQ(sim.answer(Request({3, 1})).size(), kFrameBytes) << "a request is no triggered frame";
  sim.send(Request({50, 1}));
  const QByteArray whole = Written(sim.engine.triggeredFrame());
  ASSERT_EQ(whole.size(), kFrameBytes) << "frame 1";
  // Sizes of triggered frames 2 to 6, as frame 1 was taken above: frame 2 gains a byte, frames 4
  // and 5 lose one. The request answered earlier must not have moved this count.
  const int sizes[] = {37, 36, 35, 35, 36};
  for (int i = 0; i < 5; ++i) {
    const QByteArray bytes = Written(sim.engine.triggeredFrame());
    ASSERT_EQ(bytes.size(), sizes[i]) << "frame " << i + 2;
    EXPECT_EQ(bytes.left(4), QByteArray("\x00\xAA\x00\x05", 4)) << "frame " << i + 2;
    if (sizes[i] == 37) {
      EXPECT_EQ(bytes.back(), ProtocolEngine::kStrayByte);
    }
    if (sizes[i] == 35) {
      // The bytes before the missing one match the whole frame, so the loss is at kLostByteAt and
      // not at the end.
      EXPECT_EQ(bytes.left(ProtocolEngine::kLostByteAt), whole.left(ProtocolEngine::kLostByteAt));
    }
  }
  EXPECT_EQ(sim.answer(Request({3, 1})).size(), kFrameBytes);
}

TEST(SimFaults, PlanSyntax) {
  // A number counts answers or frames from 1, may be a range or open-ended, and can be left out
  // for most kinds. For unsolicited it is a period in milliseconds. Upper and lower case are
  // alike.
  const char* good[] = {"noanswer", "short:3", "long:2-4", "split:5-", "garbage:1,badack:2",
                        "unsolicited", "unsolicited:50", "disconnect:10", "BadMark:1",
                        "straybyte:20", "lostbyte:3-", "straybyte,lostbyte:7"};
  // Zero, a reversed range, a missing number after the colon and a disconnect without a number are
  // refused. One bad entry makes the whole list fail.
  const char* bad[] = {"nothing", "short:0", "short:x", "long:4-2", "disconnect",
                       "unsolicited:0", "noanswer:", "split:1,bogus", "straybyte:0", "lostbyte:x"};
  for (const char* s : good) {
    FaultPlan plan;
    QString error;
    EXPECT_TRUE(plan.add(QString::fromLatin1(s), &error)) << s << ": " << error.toStdString();
  }
  for (const char* s : bad) {
    FaultPlan plan;
    QString error;
    EXPECT_FALSE(plan.add(QString::fromLatin1(s), &error)) << s;
  }
  FaultPlan plan;
  QString error;
  ASSERT_TRUE(plan.add(QStringLiteral("unsolicited:50"), &error));
  EXPECT_EQ(plan.unsolicitedPeriodMs(), 50);
}

TEST(SimSession, SplitAnswerIsNotOvertakenAndTriggeredFramesFlow) {
  FaultPlan faults;
  QString error;
  ASSERT_TRUE(faults.add(QStringLiteral("split:1"), &error));
  SimSensor sensor(QuietConfig(), FactoryEeprom());
  QByteArray wire;
  LinkSession::Sink sink;
  // The sink writes into wire by reference, so wire is declared before the session and outlives
  // it.
  sink.write = [&wire](const QByteArray& b) { wire += b; };
  LinkSession session(sensor, faults, nullptr, sink, 10);

  session.receive(PackFrame(Request({3, 1})) + PackFrame(Request({3, 2})));
  EXPECT_LT(wire.size(), kFrameBytes);  // the split answer is still under way
  // qWaitFor runs the event loop, which lets the delayed pieces go out. The first answer must be
  // complete before the second begins, though both requests came in together.
  ASSERT_TRUE(QTest::qWaitFor([&] { return wire.size() >= 2 * kFrameBytes; }, 2000));
  EXPECT_EQ(wire.mid(0, 6), QByteArray("\x00\xAA\x00\x03\x00\x01", 6));
  EXPECT_EQ(wire.mid(36, 6), QByteArray("\x00\xAA\x00\x03\x00\x02", 6));

  wire.clear();
  session.receive(PackFrame(Request({50, 1})));
  ASSERT_TRUE(QTest::qWaitFor([&] { return wire.size() >= 3 * kFrameBytes; }, 2000));
  EXPECT_EQ(wire.left(4), QByteArray("\x00\xAA\x00\x05", 4));
  // After the stop nothing more may arrive, and the total must be a multiple of 36 bytes, so no
  // frame is cut in the middle.
  session.receive(PackFrame(Request({50, 0})));
  const qsizetype stopped = wire.size();
  QTest::qWait(60);
  EXPECT_EQ(wire.size(), stopped);
  EXPECT_EQ(stopped % kFrameBytes, 0);
}

// --- the real executable ---------------------------------------------------------------------

class SimProcess {
 public:
  explicit SimProcess(const QStringList& args) {
    proc_.setProgram(QStringLiteral(TAVOLUX_BIN_DIR "/tavolux-sim"));
    proc_.setArguments(args);
    proc_.start();
  }
  ~SimProcess() {
    proc_.terminate();
    // Terminating first gives the program a chance to remove its pseudo-terminal link, which a
    // test below checks. It is killed only if it has not ended after 3 seconds.
    if (!proc_.waitForFinished(3000)) proc_.kill();
    proc_.waitForFinished(1000);
  }
  // The first stdout line that starts with key, without the key.
  QString value(const QString& key) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
      // Waits for a whole line, so half a value is never returned. Lines that do not match are
      // used up, so keys must be asked for in the order they are printed. After 5 seconds the
      // result is empty.
      if (!proc_.canReadLine() && !proc_.waitForReadyRead(200)) continue;
      const QString line = QString::fromUtf8(proc_.readLine()).trimmed();
      if (line.startsWith(key + QLatin1Char(' '))) return line.mid(key.size() + 1);
    }
    return {};
  }
  QProcess& process() { return proc_; }

 private:
  QProcess proc_;
};

QByteArray ReadExactly(QIODevice& dev, int n, int timeoutMs = 3000) {
  QByteArray got;
  QElapsedTimer t;
  t.start();
  while (got.size() < n && t.elapsed() < timeoutMs) {
    // Waits only when nothing is buffered, since bytes already received would not signal again. On
    // a time-out the caller gets what has come so far and its comparison fails, while bytes beyond
    // n stay in the device.
    if (dev.bytesAvailable() == 0) dev.waitForReadyRead(50);
    got += dev.read(n - got.size());
  }
  return got;
}

TEST(SimExecutable, AnswersOverTcpAndLogsTheFrames) {
  QTemporaryDir dir;
  const QString logPath = dir.filePath(QStringLiteral("rx.log"));
  SimProcess sim({QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--seed"),
                  QStringLiteral("5"), QStringLiteral("--log"), logPath});
  const quint16 port = static_cast<quint16>(sim.value(QStringLiteral("tcp-port")).toUInt());
  // Port 0 on the command line lets the system choose a free port, which the program then prints.
  // No such line gives an empty value and so 0 here.
  ASSERT_NE(port, 0);

  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), port);
  ASSERT_TRUE(socket.waitForConnected(3000));
  socket.write(PackFrame(Request({7})));
  EXPECT_EQ(ReadExactly(socket, 36), QByteArray("TAVOLUX3 SIM V3.4 SN 000001         "));
  socket.write(PackFrame(Request({5})));
  EXPECT_EQ(ReadExactly(socket, 36).left(4), QByteArray("\x00\xAA\x00\x05", 4));

  // Both answers have been read by now, so both requests must already be in the log although the
  // program is still running.
  QFile log(logPath);
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = log.readAll().split('\n');
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[0], QByteArray("rx 0055 0007") + QByteArray(" 0000").repeated(16));
  EXPECT_TRUE(lines[1].startsWith("rx 0055 0005 "));
}

TEST(SimExecutable, SerialLineOnPseudoTerminalChangesSpeed) {
  QTemporaryDir dir;
  const QString link = dir.filePath(QStringLiteral("ttySIM"));
  {
    SimProcess sim({QStringLiteral("--pty"), link, QStringLiteral("--seed"), QStringLiteral("1")});
    const QString slave = sim.value(QStringLiteral("pty"));
    ASSERT_FALSE(slave.isEmpty());
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), slave);

    QSerialPort port(link);
    port.setBaudRate(19200);
    ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
    port.write(PackFrame(Request({7})));
    EXPECT_EQ(ReadExactly(port, 36).left(8), QByteArray("TAVOLUX3"));

    port.write(PackFrame(Request({190, 4})));
    const QByteArray ack = ReadExactly(port, 36);
    EXPECT_EQ(ack.left(6), QByteArray("\x00\xAA\x00\xBE\x00\x04", 6));
    termios t{};
    // Both ends of a pseudo-terminal share their line settings, so the speed the simulator sets
    // can be read from this end. It is polled because the change comes after the acknowledgement.
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return tcgetattr(port.handle(), &t) == 0 && cfgetospeed(&t) == B115200;
    }, 2000));
  }
  // The block has ended the process, so the link must be gone.
  EXPECT_FALSE(QFileInfo(link).isSymLink()) << "link left behind";
}

}  // namespace
}  // namespace tavolux::sim::test
