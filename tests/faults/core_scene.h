#pragma once

// The scene of one core writer run, and the checks the writers share.

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "faults/fault_sweep.h"
#include "library/library_file.h"
#include "library/library_index.h"
#include "library/library_walk.h"
#include "platform/bitmap8.h"
#include "platform/file_stream.h"
#include "platform/settings_store.h"
#include "platform/status.h"
#include "support/test_library.h"

namespace vorl::test {

// One run of a writer: its fixture, the user's files before it, and what it reported.
struct CoreScene {
  explicit CoreScene(int type) : Type(type) {}
  TempDir Dir;
  int Type;
  FileStream Stream;  // the library as the window holds it, where the writer works on a stream
  LibraryIndex Walked;
  std::vector<int64_t> Offsets;
  SettingsKey Key;
  Bitmap8 Picture;
  std::map<std::string, Bytes> Before;  // the user's files (relative names) before the run
  Status Result;
  int64_t Done = 0;        // images exported, built, rewritten or appended
  bool FixedText = false;  // the failure has a fixed text without a path (merge: CannotOpen)

  std::string File(const std::string& name) const { return Dir.File(name); }
  void Watch(std::initializer_list<const char*> names) {
    for (const char* name : names) Before[name] = ReadFileBytes(File(name));
  }
  std::map<std::string, Bytes> Now() const {
    std::map<std::string, Bytes> now;
    for (const auto& [name, bytes] : Before) now[name] = ReadFileBytes(File(name));
    return now;
  }
};

using Scene = CoreScene;

inline std::vector<TestRecord> ThreeRecords() {
  std::vector<TestRecord> records = {PatternRecord(6, 4, 1, 3, -2), PatternRecord(5, 3, 7, -4, 6),
                                     PatternRecord(2, 2, 9)};
  const uint8_t reserved[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  for (TestRecord& r : records) std::copy(reserved, reserved + 4, r.Reserved);
  return records;
}

inline void OpenWalked(Scene& s, const std::vector<TestRecord>& records) {
  WriteTestLibrary(s.File("lib.wil"), s.Type, records);
  int type = 0;
  ASSERT_TRUE(OpenLibraryStream(s.File("lib.wil"), FileMode::ReadWrite, s.Stream, type));
  ASSERT_TRUE(WalkLibrary(s.Stream, type, s.Walked));
}

// In-place writers: the result equals the unfaulted run's, or the user is told (naming the file)
// and the files are as they were.
inline Verdict AllOrNothing(const Scene& s, const Scene& reference) {
  if (s.Result.IsOk()) {
    EXPECT_EQ(s.Now(), reference.Now()) << "reported success but differs from the unfaulted run";
    return s.Now() == reference.Now() ? Verdict::Completed : Verdict::Wrong;
  }
  const bool named = NamesFileIn(s.Result.Message(), s.Dir.Path()) || s.FixedText;
  EXPECT_TRUE(named) << "the message names no file: " << s.Result.Message();
  EXPECT_EQ(s.Now(), s.Before) << "failed (" << s.Result.Message() << ") but changed the files";
  return named && s.Now() == s.Before ? Verdict::Failed : Verdict::Wrong;
}

// Writers of new files: the result equals the unfaulted run's, or the user is told and every file
// left is one the unfaulted run wrote too, whole (no half-written file).
inline Verdict NewFilesWholeOrTold(const Scene& s, const Scene& reference,
                                   const std::string& folder) {
  const std::map<std::string, Bytes> made = TreeFiles(s.File(folder));
  const std::map<std::string, Bytes> expected = TreeFiles(reference.File(folder));
  EXPECT_EQ(s.Now(), s.Before) << "the user's files changed";
  if (s.Result.IsOk()) {
    EXPECT_EQ(made, expected) << "reported success but the files differ from the unfaulted run";
    return made == expected && s.Now() == s.Before ? Verdict::Completed : Verdict::Wrong;
  }
  const bool named = NamesFileIn(s.Result.Message(), s.Dir.Path());
  EXPECT_TRUE(named) << "the message names no file: " << s.Result.Message();
  bool whole = true;
  for (const auto& [name, bytes] : made) {
    const auto found = expected.find(name);
    const bool same = found != expected.end() && found->second == bytes;
    EXPECT_TRUE(same) << name << " is left behind half-written (" << bytes.size() << " bytes)";
    whole = whole && same;
  }
  return named && whole && s.Now() == s.Before ? Verdict::Failed : Verdict::Wrong;
}

// The import row lives in its own file: its header and the builder's both define the colour depth
// text.
void SetUpImport(Scene& s);
void RunImport(Scene& s);
void CheckImportReference(Scene& s);
Verdict CheckImport(FileOp op, int64_t n, Scene& s, Scene& reference);

}  // namespace vorl::test
