// The keeper of every sensor's position on its own: many sensors handing positions over as fast
// as they like cost one write a second, the end writes what is left, an old position file is
// taken over, and a damaged state file or a failed write is told.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/files/record_position.h"
#include "serve/position_keeper.h"

using namespace tavolux;

namespace {

// Drives a PositionKeeper through Keep, Take and LastError on a temporary state folder, and reads
// the folder back with LoadRecordPositions. The reading waits until the keeper's scope has closed,
// because its end writes what is still pending. Positions come from At, which fixes the file, the
// date and CALCMODE 3, so two of them differ only in their line.
RecordPosition At(int64_t line) { return {QStringLiteral("/d/a.dat"), QDate(2027, 1, 4), line, 3}; }

TEST(PositionKeeper, ManySensorsCostOneWriteASecondAndTheEndKeepsEveryPosition) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  constexpr int kSensors = 8;
  uint64_t writes = 0;
  {
    PositionKeeper keeper(tmp.path());
    std::atomic<bool> stop{false};
    std::vector<std::thread> sensors;
    for (int i = 0; i < kSensors; ++i)
      sensors.emplace_back([&, i] {
        for (int64_t line = 1; !stop; ++line) {
          // Lines of different sensors never coincide: sensor 3 hands over 103, 203, 303, so a
          // position stored under the wrong name would show.
          keeper.Keep(QStringLiteral("s%1").arg(i), At(line * 100 + i));
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        keeper.Keep(QStringLiteral("s%1").arg(i), At(i));  // the last one, just before the end
      });
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    stop = true;
    // The threads hold the keeper by reference, so they must end before its scope does.
    for (std::thread& t : sensors) t.join();
    // Asked while the keeper still lives, so the count leaves out a write made by its destructor.
    EXPECT_TRUE(keeper.LastError(&writes).isEmpty());
  }
  EXPECT_GE(writes, 2u);
  EXPECT_LE(writes, 4u) << "at t = 0, 1 and 2 s, and one the end may overlap";
  RecordPositions kept;
  ASSERT_TRUE(LoadRecordPositions(RecordPositionsFile(tmp.path()), &kept));
  ASSERT_EQ(kept.size(), static_cast<size_t>(kSensors));
  for (int i = 0; i < kSensors; ++i) EXPECT_EQ(kept[QStringLiteral("s%1").arg(i)], At(i)) << "the last, at the end";
}

TEST(PositionKeeper, AnOldPositionFileIsTakenOverAndADamagedStateFileTold) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QString old = RecordPositionFile(tmp.path(), "a");
  QString error;
  ASSERT_TRUE(SaveRecordPosition(old, At(7), &error)) << qPrintable(error);
  {
    PositionKeeper keeper(tmp.path());
    const PositionKeeper::Start a = keeper.Take("a");
    EXPECT_EQ(a.kind, PositionKeeper::Start::Found);
    EXPECT_EQ(a.position, At(7));
    EXPECT_EQ(a.file, old);
    EXPECT_EQ(keeper.Take("b").kind, PositionKeeper::Start::None);
  }
  EXPECT_FALSE(QFileInfo::exists(old)) << "the state file holds it now";
  RecordPositions kept;
  ASSERT_TRUE(LoadRecordPositions(RecordPositionsFile(tmp.path()), &kept));
  EXPECT_EQ(kept, (RecordPositions{{"a", At(7)}}));

  QFile state(RecordPositionsFile(tmp.path()));
  ASSERT_TRUE(state.open(QIODevice::WriteOnly | QIODevice::Truncate));
  state.write("[a]\nfile = /d/a.dat\n");
  state.close();
  // Sensor b gets a sound file of its own, so the Damaged below can only come from the state file.
  ASSERT_TRUE(SaveRecordPosition(RecordPositionFile(tmp.path(), "b"), At(9), &error));
  PositionKeeper keeper(tmp.path());
  for (const char* name : {"a", "b"}) {
    const PositionKeeper::Start s = keeper.Take(name);
    EXPECT_EQ(s.kind, PositionKeeper::Start::Damaged) << name << ": not even from its old file";
    EXPECT_EQ(s.file, RecordPositionsFile(tmp.path())) << name;
    EXPECT_EQ(s.damage, "is damaged") << name;
  }
  keeper.Keep("a", At(1));
  EXPECT_EQ(keeper.Take("a").kind, PositionKeeper::Start::Found) << "kept in this run";
}

TEST(PositionKeeper, AFailedWriteIsToldAndTriedAgain) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  QFile blocker(tmp.filePath("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  // A regular file stands where the parent folder should be, so nothing can be created below it,
  // whatever the user's rights.
  PositionKeeper keeper(tmp.filePath("blocker/state"));
  keeper.Keep("a", At(1));
  uint64_t writes = 0;
  QString error;
  // Failed attempts count as writes. Keep is called once, so the second can only be a retry; 300
  // rounds of 10 ms give it about 3 s.
  for (int i = 0; i < 300 && writes < 2; ++i) {
    error = keeper.LastError(&writes);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(writes, 2u) << "tried again a second later";
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace
