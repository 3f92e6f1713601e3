// Runs the built vorl-wil: its edits go into the library's undo journal; undo, redo and history.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "colour/colour_mapping.h"
#include "colour/library_remap.h"
#include "journal/journal.h"
#include "library/library_file.h"
#include "library/library_format.h"
#include "library/library_walk.h"
#include "library/placement_edit.h"
#include "platform/bitmap8.h"
#include "platform/bmp_codec.h"
#include "support/run_program.h"
#include "support/run_wil.h"
#include "support/test_library.h"

namespace vorl {
namespace {

using test::Bytes;
using test::PatternRecord;
using test::ReadFileBytes;
using test::RunResult;
using test::RunWil;
using test::TempDir;

struct Library {
  Library() {
    ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
    const std::vector<test::TestRecord> records = {PatternRecord(2, 2, 3, 4, 0),
                                                   PatternRecord(4, 1, 248)};
    test::WriteTestLibrary(Path(), 2, records);
    test::WriteFileBytes(dir.File("lib.wix"), test::IndexBytes(2, records));
    test::WriteTestLibrary(dir.File("other.wil"), 2, {PatternRecord(3, 3, 9, 1, -1)});
    Bitmap8 picture(4, 1);
    for (int x = 0; x < 4; ++x) picture.SetPixel(x, 0, static_cast<uint8_t>(60 + x));
    EXPECT_TRUE(SaveBmpFile(dir.File("new.bmp"), picture));
  }
  std::string Path() const { return dir.File("lib.wil"); }
  std::pair<Bytes, Bytes> Files() const {
    return {ReadFileBytes(Path()), ReadFileBytes(dir.File("lib.wix"))};
  }
  TempDir dir;
};

TEST(VorlWilUndo, EditsAreListedAndUndoneAndRedoneByteForByte) {
  Library lib;
  const std::vector<std::vector<std::string>> edits = {
      {"import", lib.Path(), "1", lib.dir.File("new.bmp")},
      {"remap", lib.Path(), "0", "1", "3:200", "250:1"},
      {"merge", lib.Path(), lib.dir.File("other.wil")},
  };
  std::vector<std::pair<Bytes, Bytes>> states = {lib.Files()};
  for (const auto& edit : edits) {
    const RunResult result = RunWil(lib.dir, edit);
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    states.push_back(lib.Files());
  }
  const RunResult history = RunWil(lib.dir, {"history", lib.Path()});
  EXPECT_EQ(history.ExitCode, 0) << history.Err;
  const size_t merge = history.Out.find("done\t1 KB\tMerge of other.wil\t(next undo)\n");
  const size_t remap = history.Out.find("\tColour Replace of images 0\u20131\n");
  const size_t import = history.Out.find("\tImport into image 1\n");
  EXPECT_NE(merge, std::string::npos) << history.Out;
  EXPECT_LT(merge, remap) << history.Out;
  EXPECT_LT(remap, import) << history.Out;
  EXPECT_NE(import, std::string::npos) << history.Out;

  const char* names[] = {"Import into image 1", "Colour Replace of images 0\u20131",
                         "Merge of other.wil"};
  for (int k = 2; k >= 0; --k) {
    const RunResult undo = RunWil(lib.dir, {"undo", lib.Path()});
    ASSERT_EQ(undo.ExitCode, 0) << undo.Err;
    EXPECT_EQ(undo.Out, std::string("undid ") + names[k] + "\n");
    EXPECT_EQ(lib.Files(), states[static_cast<size_t>(k)]);
  }
  const RunResult none = RunWil(lib.dir, {"undo", lib.Path()});
  EXPECT_EQ(none.ExitCode, 1);
  EXPECT_EQ(none.Err, "There is no edit to undo.\n");
  for (size_t k = 1; k <= 3; ++k) {
    const RunResult redo = RunWil(lib.dir, {"redo", lib.Path()});
    ASSERT_EQ(redo.ExitCode, 0) << redo.Err;
    EXPECT_EQ(lib.Files(), states[k]);
  }
}

// A Colour Replace, its undo, and the restore of one cut short do not wait for the disk as they
// go, but each command ends with the library on disk: a restart of the machine right after it
// finds nothing to restore.
TEST(VorlWilUndo, AColourReplaceMadeUndoneOrRestoredLeavesNothingForARestartToRestore) {
  // Each command, and what the restarted journal then holds: the edit to undo, the edit to redo,
  // nothing (the edit cut short was taken back and dropped).
  enum class Last { Remap, Undo, Restore };
  for (const Last last : {Last::Remap, Last::Undo, Last::Restore}) {
    SCOPED_TRACE(static_cast<int>(last));
    Library lib;
    const auto before = lib.Files();
    if (last == Last::Restore) {  // a remap cut short: noted and written, never marked done
      FileStream library;
      int type = 0;
      ASSERT_TRUE(OpenLibraryStream(lib.Path(), FileMode::ReadWrite, library, type));
      LibraryIndex index;
      ASSERT_TRUE(WalkLibrary(library, type, index));
      Journal journal;
      ASSERT_TRUE(journal.Open(library));
      ASSERT_TRUE(journal.Begin(library, EditKind::ColourReplace, "Colour Replace of images 0–1"));
      ColourMapping mapping;
      mapping.Add(3, 200);
      ASSERT_TRUE(RemapLibrary(library, type, index.Offsets, 0, 1, mapping, nullptr, journal.Log())
                      .Outcome);
    } else {
      ASSERT_EQ(RunWil(lib.dir, {"remap", lib.Path(), "0", "1", "3:200"}).ExitCode, 0);
    }
    ASSERT_NE(lib.Files(), before);
    if (last != Last::Remap) {
      const RunResult undo = RunWil(lib.dir, {"undo", lib.Path()});
      ASSERT_EQ(undo.ExitCode, 0) << undo.Err;
      EXPECT_EQ(lib.Files(), before);
    }
    Journal restarted;
    restarted.SetBoot("another boot");
    ASSERT_TRUE(restarted.Open(lib.Path()));
    EXPECT_EQ(restarted.Interrupted(), nullptr);
    EXPECT_EQ(restarted.Entries().size(), last == Last::Restore ? 0u : 1u);
    EXPECT_EQ(restarted.NextUndo() != nullptr, last == Last::Remap);
    EXPECT_EQ(restarted.NextRedo() != nullptr, last == Last::Undo);
  }
}

TEST(VorlWilUndo, AnUndoAfterAChangeByAnotherProgramIsRefused) {
  Library lib;
  ASSERT_EQ(RunWil(lib.dir, {"remap", lib.Path(), "0", "1", "3:200"}).ExitCode, 0);
  Bytes changed = ReadFileBytes(lib.Path());
  changed[1084 + 12] = 77;  // the pixel the remap wrote
  test::WriteFileBytes(lib.Path(), changed);
  const RunResult undo = RunWil(lib.dir, {"undo", lib.Path()});
  EXPECT_EQ(undo.ExitCode, 1);
  EXPECT_EQ(undo.Err, "Cannot undo Colour Replace of images 0\u20131: the file " + lib.Path() +
                          " was changed by another program since. Nothing was written.\n");
  EXPECT_EQ(ReadFileBytes(lib.Path()), changed);
}

TEST(VorlWilUndo, AnInterruptedEditIsRestoredByUndoAndBlocksOtherEdits) {
  Library lib;
  const auto before = lib.Files();
  {
    // An edit cut short: noted and written, never marked done.
    FileStream library;
    int type = 0;
    ASSERT_TRUE(OpenLibraryStream(lib.Path(), FileMode::ReadWrite, library, type));
    Journal journal;
    ASSERT_TRUE(journal.Open(library));
    ASSERT_TRUE(journal.Begin(library, EditKind::Placement, "Placement X of image 0"));
    ASSERT_TRUE(WritePlacementField(library, 1084, PlacementAxis::X, 99, journal.Log()));
  }
  const RunResult remap = RunWil(lib.dir, {"remap", lib.Path(), "0", "1", "3:200"});
  EXPECT_EQ(remap.ExitCode, 1);
  EXPECT_NE(remap.Err.find("'vorl-wil undo " + lib.Path() + "'"), std::string::npos) << remap.Err;
  EXPECT_NE(lib.Files(), before);

  const RunResult undo = RunWil(lib.dir, {"undo", lib.Path()});
  EXPECT_EQ(undo.ExitCode, 0) << undo.Err;
  EXPECT_EQ(undo.Out,
            "The edit Placement X of image 0 was interrupted; the library was restored as it was "
            "before it.\n");
  EXPECT_EQ(lib.Files(), before);
}

TEST(VorlWilUndo, ARedoAfterAChangeByAnotherProgramIsRefused) {
  Library lib;
  ASSERT_EQ(RunWil(lib.dir, {"remap", lib.Path(), "0", "1", "3:200"}).ExitCode, 0);
  ASSERT_EQ(RunWil(lib.dir, {"undo", lib.Path()}).ExitCode, 0);
  Bytes changed = ReadFileBytes(lib.Path());
  changed[1084 + 12] = 77;  // the pixel the remap wrote and the undo put back
  test::WriteFileBytes(lib.Path(), changed);
  const RunResult redo = RunWil(lib.dir, {"redo", lib.Path()});
  EXPECT_EQ(redo.ExitCode, 1);
  EXPECT_EQ(redo.Err, "Cannot redo Colour Replace of images 0\u20131: the file " + lib.Path() +
                          " was changed by another program since. Nothing was written.\n");
  EXPECT_EQ(ReadFileBytes(lib.Path()), changed);
}

// A merge typed with relative names in one folder is undone from another: the index undone is the
// one beside the library, not a file of that name where undo runs.
TEST(VorlWilUndo, AMergeIsUndoneFromAnyFolder) {
  Library lib;
  ASSERT_TRUE(std::filesystem::create_directories(lib.dir.File("m1")));
  ASSERT_TRUE(std::filesystem::create_directories(lib.dir.File("other")));
  std::filesystem::copy_file(lib.Path(), lib.dir.File("m1/a.wil"));
  std::filesystem::copy_file(lib.dir.File("lib.wix"), lib.dir.File("m1/a.wix"));
  std::filesystem::copy_file(lib.dir.File("other.wil"), lib.dir.File("m1/b.wil"));
  std::filesystem::copy_file(lib.dir.File("lib.wix"), lib.dir.File("other/a.wix"));
  const Bytes library = ReadFileBytes(lib.dir.File("m1/a.wil"));
  const Bytes index = ReadFileBytes(lib.dir.File("m1/a.wix"));
  const auto former = std::filesystem::current_path();
  std::filesystem::current_path(lib.dir.File("m1"));
  const RunResult merge = RunWil(lib.dir, {"merge", "a.wil", "b.wil"});
  std::filesystem::current_path(lib.dir.File("other"));
  const RunResult undo = RunWil(lib.dir, {"undo", "../m1/a.wil"});
  std::filesystem::current_path(former);
  ASSERT_EQ(merge.ExitCode, 0) << merge.Err;
  EXPECT_EQ(undo.ExitCode, 0) << undo.Err;
  EXPECT_EQ(ReadFileBytes(lib.dir.File("m1/a.wil")), library);
  EXPECT_EQ(ReadFileBytes(lib.dir.File("m1/a.wix")), index);
  EXPECT_EQ(ReadFileBytes(lib.dir.File("other/a.wix")), index);  // the decoy is untouched
}

// When the journal cannot be written the edit is refused, saying why and how to go on; with
// --no-undo it is made, and nothing is journaled.
TEST(VorlWilUndo, AnEditThatCannotBeJournaledIsRefusedUnlessMadeWithoutUndo) {
  Library lib;
  const auto before = lib.Files();
  test::WriteFileBytes(lib.dir.File("not-a-folder"), Bytes{1});
  ::setenv("XDG_STATE_HOME", lib.dir.File("not-a-folder").c_str(), 1);
  const std::vector<std::vector<std::string>> edits = {
      {"import", lib.Path(), "1", lib.dir.File("new.bmp")},
      {"remap", lib.Path(), "0", "1", "3:200"},
      {"merge", lib.Path(), lib.dir.File("other.wil")},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit[0]);
    const RunResult refused = RunWil(lib.dir, edit);
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_NE(refused.Err.find("cannot be written, so the library was not changed"),
              std::string::npos)
        << refused.Err;
    EXPECT_NE(refused.Err.find("run the command again with --no-undo"), std::string::npos)
        << refused.Err;
    EXPECT_EQ(lib.Files(), before);
  }
  ::setenv("XDG_STATE_HOME", lib.dir.File("state").c_str(), 1);
  for (auto edit : edits) {
    SCOPED_TRACE(edit[0]);
    edit.push_back("--no-undo");
    const RunResult made = RunWil(lib.dir, edit);
    EXPECT_EQ(made.ExitCode, 0) << made.Err;
  }
  EXPECT_NE(lib.Files(), before);
  EXPECT_EQ(RunWil(lib.dir, {"history", lib.Path()}).Out, "no edits to undo or redo\n");
  EXPECT_FALSE(std::filesystem::exists(lib.dir.File("state")));
}

TEST(VorlWilUndo, HistoryKeepsOneLinePerEditListsAnEntryInUseAndForgetDropsAll) {
  Library lib;
  const std::string odd = lib.dir.File("tab\there\nnew line.wil");
  std::filesystem::copy_file(lib.dir.File("other.wil"), odd);
  ASSERT_EQ(RunWil(lib.dir, {"merge", lib.Path(), odd}).ExitCode, 0);
  ASSERT_EQ(RunWil(lib.dir, {"remap", lib.Path(), "0", "1", "3:200"}).ExitCode, 0);
  const RunResult history = RunWil(lib.dir, {"history", lib.Path()});
  ASSERT_EQ(history.ExitCode, 0) << history.Err;
  EXPECT_EQ(std::count(history.Out.begin(), history.Out.end(), '\n'), 2) << history.Out;
  EXPECT_NE(history.Out.find("\tMerge of tab\\there\\nnew line.wil\n"), std::string::npos)
      << history.Out;

  Journal journal;
  ASSERT_TRUE(journal.Open(lib.Path()));
  ASSERT_EQ(journal.Entries().size(), 2u);
  const std::string entry = journal.Entries().back().FilePath;
  {
    FileStream writer;  // another program is writing the newest entry
    ASSERT_TRUE(writer.Open(entry, FileMode::ReadWrite));
    const RunResult busy = RunWil(lib.dir, {"history", lib.Path()});
    EXPECT_EQ(busy.ExitCode, 0);
    EXPECT_NE(busy.Out.find("\tin use\t"), std::string::npos) << busy.Out;
  }
  EXPECT_TRUE(std::filesystem::exists(entry));

  const RunResult forget = RunWil(lib.dir, {"history", lib.Path(), "--forget"});
  EXPECT_EQ(forget.ExitCode, 0) << forget.Err;
  EXPECT_EQ(RunWil(lib.dir, {"history", lib.Path()}).Out, "no edits to undo or redo\n");
  EXPECT_FALSE(std::filesystem::exists(journal.Folder()));
}

// A rewrite that fails part way, after chunks were already written, is rolled back and not kept as
// an edit. The failure is a file size limit on the command's process: writes of the library from
// the third image's pixels on fail (EFBIG), the journal's small writes and the roll back of the
// first two images do not.
TEST(VorlWilUndo, ARemapThatFailsPartWayIsRolledBackAndLeavesNothingToUndo) {
  TempDir dir;
  ::setenv("XDG_STATE_HOME", dir.File("state").c_str(), 1);
  const test::TestRecord large{1024, 1024, 0, 0, Bytes(size_t{1} << 20, 1)};
  const std::string path = test::WriteTestLibrary(dir.File("big.wil"), 1, {large, large, large});
  const Bytes before = ReadFileBytes(path);
  const int64_t thirdPixels = LayoutOf(1).LibraryHeaderSize + 2 * (8 + (int64_t{1} << 20)) + 8;
  const std::string limit = "--fsize=" + std::to_string(thirdPixels);
  // 1 and 9 swap, so the journal keeps only a hash per sector and stays small.
  const RunResult failed =
      test::RunProgram(dir, "/bin/sh",
                       {"-c", "trap '' XFSZ; exec prlimit \"$0\" \"$@\"", limit, VORL_WIL_PATH,
                        "remap", path, "0", "2", "1:9", "9:1"});
  EXPECT_EQ(failed.ExitCode, 1) << failed.Out << failed.Err;
  EXPECT_NE(failed.Err.find("The library was not changed: the images rewritten before the failure "
                            "were put back as they were."),
            std::string::npos)
      << failed.Err;
  EXPECT_EQ(ReadFileBytes(path), before);
  const RunResult undo = RunWil(dir, {"undo", path});
  EXPECT_EQ(undo.ExitCode, 1) << undo.Out << undo.Err;
  EXPECT_NE(undo.Err.find("no edit to undo"), std::string::npos) << undo.Err;
  EXPECT_EQ(ReadFileBytes(path), before);

  // Without the limit the same remap goes through: the failure above came part way.
  const RunResult done = RunWil(dir, {"remap", path, "0", "2", "1:9", "9:1"});
  ASSERT_EQ(done.ExitCode, 0) << done.Err;
  EXPECT_NE(ReadFileBytes(path), before);
}

}  // namespace
}  // namespace vorl
