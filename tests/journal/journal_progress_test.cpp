// What an undo, redo and restore tell a Progress: percentages that only rise and end at 100, and
// pumps all along a multi-megabyte action, never a question whether to stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "journal_scene.h"

namespace vorl::test {
namespace {

// Stands for a window busy repainting: its pump takes longer than the interval between pumps, so
// that every chunk of work after one pumps again however fast the machine is. It notes each
// percentage, the percentage shown at each pump, and every question whether to stop.
class BusyWindowProgress : public Progress {
 public:
  void SetPercent(int percent) override { Percents.push_back(percent); }
  void Pump() override {
    PumpedAt.push_back(Percents.empty() ? -1 : Percents.back());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  bool StopRequested() const override {
    ++Asked;
    return true;  // would stop it, were it asked
  }

  std::vector<int> Percents;
  std::vector<int> PumpedAt;  // the percentage shown at each pump
  mutable int Asked = 0;
};

TEST(JournalProgress, UndoRedoAndRestoreRiseToOneHundredAndPumpAllAlong) {
  const MemoryTempFolder inMemory;
  std::vector<TestRecord> records;  // 2 MiB of pixels in 8 images: two spans a pass
  for (uint8_t k = 0; k < 8; ++k) records.push_back(PatternRecord(512, 512, k));
  struct Case {
    const char* Name;
    int Map;  // 0: every value to another (a hash per sector), 1: sixteen to one (the bytes kept)
  };
  for (const Case& c : {Case{"every value to another", 0}, Case{"sixteen values to one", 1}}) {
    SCOPED_TRACE(c.Name);
    ColourMapping mapping;
    for (int v = 0; v < 256; ++v) {
      mapping.Add(static_cast<uint8_t>(v), static_cast<uint8_t>(c.Map == 0 ? 255 - v : v & 0xF0));
    }
    Scene s(2, records);
    const auto before = s.Files();
    const auto edit = [&](Journal& journal) {
      ASSERT_TRUE(journal.Begin(s.Library, EditKind::ColourReplace, "all"));
      ASSERT_TRUE(RemapLibrary(s.Library, s.Type, s.Index.Offsets, 0, s.Index.LastIndex, mapping,
                               nullptr, journal.Log())
                      .Outcome);
    };
    Journal journal;
    ASSERT_TRUE(journal.Open(s.Library, {}, s.State()));
    edit(journal);
    ASSERT_TRUE(journal.Finish(s.Library));
    const auto after = s.Files();
    const auto check = [](const char* action, const BusyWindowProgress& progress) {
      SCOPED_TRACE(action);
      ASSERT_FALSE(progress.Percents.empty());
      EXPECT_TRUE(std::is_sorted(progress.Percents.begin(), progress.Percents.end()));
      EXPECT_EQ(std::adjacent_find(progress.Percents.begin(), progress.Percents.end()),
                progress.Percents.end());  // told only when it changes
      EXPECT_GE(progress.Percents.front(), 0);
      EXPECT_EQ(progress.Percents.back(), 100);
      std::set<int> during;
      for (int percent : progress.PumpedAt) {
        if (percent > 0 && percent < 100) during.insert(percent);
      }
      EXPECT_GE(during.size(), 5u) << "pumped " << progress.PumpedAt.size() << " times";
      EXPECT_EQ(progress.Asked, 0);
    };
    BusyWindowProgress undo;
    ASSERT_TRUE(journal.Undo(s.Library, &undo));
    EXPECT_EQ(s.Files(), before);
    check("undo", undo);
    BusyWindowProgress redo;
    ASSERT_TRUE(journal.Redo(s.Library, &redo));
    EXPECT_EQ(s.Files(), after);
    check("redo", redo);
    ASSERT_TRUE(journal.Undo(s.Library));
    ASSERT_EQ(s.Files(), before);

    {
      Journal crashed;
      ASSERT_TRUE(crashed.Open(s.Library, {}, s.State()));
      edit(crashed);
    }  // gone without Finish, as a killed process
    Journal next;
    s.Reopen(next);
    ASSERT_NE(next.Interrupted(), nullptr);
    BusyWindowProgress restore;
    ASSERT_TRUE(next.RollBack(s.Library, &restore));
    EXPECT_EQ(s.Files(), before);
    check("restore", restore);
  }
}

}  // namespace
}  // namespace vorl::test
