#pragma once

// The libraries, edits and journaled edits the journal tests share.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "builder/library_merge.h"
#include "colour/library_remap.h"
#include "exchange/file_naming.h"
#include "exchange/import_image.h"
#include "exchange/placement_file.h"
#include "journal/journal.h"
#include "library/library_file.h"
#include "library/library_walk.h"
#include "library/placement_edit.h"
#include "platform/bmp_codec.h"
#include "platform/file_faults.h"
#include "platform/paths.h"
#include "support/test_library.h"

namespace vorl::test {

inline std::vector<TestRecord> Records() {
  return {PatternRecord(6, 4, 1, 3, -2), PatternRecord(0, 0), PatternRecord(5, 3, 7, -4, 6),
          PatternRecord(9, 7, 200, 11, 12)};
}

// One library (lib.wil with lib.wix beside it) as a window or the command line holds it.
struct Scene {
  explicit Scene(int type, const std::vector<TestRecord>& records = Records()) : Type(type) {
    WriteTestLibrary(Dir.File("lib.wil"), type, records);
    WriteFileBytes(Dir.File("lib.wix"), IndexBytes(type, records));
    Open();
  }
  void Open() {
    int type = 0;
    ASSERT_TRUE(OpenLibraryStream(Dir.File("lib.wil"), FileMode::ReadWrite, Library, type));
    ASSERT_TRUE(WalkLibrary(Library, type, Index));
  }
  // As the next start of the program finds things: the library opened again, a new journal.
  void Reopen(Journal& journal, JournalLimits limits = {}) {
    (void)Library.Close();
    Open();
    ASSERT_TRUE(journal.Open(Library, limits, State()));
  }
  std::string State() const { return Dir.File("state"); }
  std::map<std::string, Bytes> Files() const {
    return {{"lib.wil", ReadFileBytes(Dir.File("lib.wil"))},
            {"lib.wix", ReadFileBytes(Dir.File("lib.wix"))}};
  }

  TempDir Dir;
  int Type;
  FileStream Library;
  LibraryIndex Index;
};

struct EditCase {
  const char* Name;
  EditKind Kind;
  std::function<void(Scene&)> SetUp;
  std::function<Status(Scene&, ChangeLog*)> Run;
};

inline const std::vector<EditCase>& Edits() {
  static const std::vector<EditCase> edits = {
      {"placement", EditKind::Placement, [](Scene&) {},
       [](Scene& s, ChangeLog* log) {
         return WritePlacementField(s.Library, s.Index.Offsets[3], PlacementAxis::Y, -12345, log);
       }},
      {"import", EditKind::Import,
       [](Scene& s) {
         Bitmap8 picture(5, 3);
         for (int y = 0; y < 3; ++y) {
           for (int x = 0; x < 5; ++x) picture.SetPixel(x, y, static_cast<uint8_t>(90 + 7 * x + y));
         }
         ASSERT_TRUE(SaveBmpFile(s.Dir.File("image.bmp"), picture));
         ASSERT_TRUE(CreateFolder(s.Dir.File("Placements")));
         ASSERT_TRUE(WritePlacementFile(PlacementFilePath(s.Dir.File("image.bmp")), 40, -41));
       },
       [](Scene& s, ChangeLog* log) {
         return ImportBitmap(s.Library, s.Type, s.Index, 3, s.Dir.File("image.bmp"), nullptr, log)
             .Result;
       }},
      {"colour replace", EditKind::ColourReplace, [](Scene&) {},
       [](Scene& s, ChangeLog* log) {
         ColourMapping mapping;
         mapping.Add(1, 250);
         mapping.Add(9, 3);
         mapping.Add(203, 0);
         return RemapLibrary(s.Library, s.Type, s.Index.Offsets, 0, s.Index.LastIndex, mapping,
                             nullptr, log)
             .Outcome;
       }},
      // Chunks of a few bytes: every chunk's former bytes are flushed before that chunk is
      // written, many times over in one edit.
      {"colour replace in chunks", EditKind::ColourReplace, [](Scene&) {},
       [](Scene& s, ChangeLog* log) {
         ColourMapping mapping;
         for (int v = 0; v < 256; ++v)
           mapping.Add(static_cast<uint8_t>(v), static_cast<uint8_t>(~v));
         return RemapLibrary(s.Library, s.Type, s.Index.Offsets, 0, s.Index.LastIndex, mapping,
                             nullptr, log, 8)
             .Outcome;
       }},
      // A mapping that merges every sixteen values into one: no former value can be told back,
      // so the journal keeps the bytes themselves.
      {"colour replace keeping every pixel", EditKind::ColourReplace, [](Scene&) {},
       [](Scene& s, ChangeLog* log) {
         ColourMapping mapping;
         for (int v = 0; v < 256; ++v)
           mapping.Add(static_cast<uint8_t>(v), static_cast<uint8_t>(v & 0xF0));
         return RemapLibrary(s.Library, s.Type, s.Index.Offsets, 0, s.Index.LastIndex, mapping,
                             nullptr, log)
             .Outcome;
       }},
      {"merge", EditKind::Merge,
       [](Scene& s) {
         WriteTestLibrary(s.Dir.File("other.wil"), s.Type,
                          {PatternRecord(3, 2, 50, 1, 1), PatternRecord(4, 4, 60, -1, 2)});
       },
       [](Scene& s, ChangeLog* log) {
         const MergeResult result = MergeLibrary(s.Library, s.Type, s.Dir.File("lib.wil"),
                                                 s.Dir.File("other.wil"), nullptr, log);
         return result.Outcome == MergeOutcome::Merged ? Status::Ok() : result.Failure;
       }},
  };
  return edits;
}

// The edit as the window and the command line make it. `crash`: a failed edit is left as a crash
// would leave it, for the next open to find.
inline Status JournaledEdit(Scene& s, Journal& journal, const EditCase& edit, bool crash = false) {
  if (Status begun = journal.Begin(s.Library, edit.Kind, edit.Name); !begun) return begun;
  Status ran = edit.Run(s, journal.Log());
  if (!ran) {
    if (!crash) (void)journal.Abandon(s.Library);
    return ran;
  }
  return journal.Finish(s.Library);
}

// Placement edits writing X = value of image 0.
inline Status EditPlacement(Scene& s, Journal& journal, int16_t value) {
  if (Status begun = journal.Begin(s.Library, EditKind::Placement, "X=" + std::to_string(value));
      !begun) {
    return begun;
  }
  if (Status written = WritePlacementField(s.Library, s.Index.Offsets[1], PlacementAxis::X, value,
                                           journal.Log());
      !written) {
    return written;
  }
  return journal.Finish(s.Library);
}

// While it lives, new TempDirs are made in memory (/dev/shm) where that is a folder one may write:
// for sweeps that are about what the journal applies, not about the disk, it spares them hundreds
// of flushes to a real disk.
class MemoryTempFolder {
 public:
  MemoryTempFolder() {
    if (const char* former = std::getenv("TMPDIR"); former != nullptr) FFormer = former;
    if (std::filesystem::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0) {
      ::setenv("TMPDIR", "/dev/shm", 1);
    }
  }
  ~MemoryTempFolder() {
    if (FFormer) {
      ::setenv("TMPDIR", FFormer->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  MemoryTempFolder(const MemoryTempFolder&) = delete;
  MemoryTempFolder& operator=(const MemoryTempFolder&) = delete;

 private:
  std::optional<std::string> FFormer;
};

}  // namespace vorl::test
