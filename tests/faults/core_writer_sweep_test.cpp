// Every core writer under every single file fault it can meet: it completes, or it tells the user
// (naming the file) and leaves the user's files as they were; new files it leaves are consistent.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "builder/export_tree_fixture.h"
#include "builder/library_builder.h"
#include "builder/library_merge.h"
#include "colour/library_remap.h"
#include "exchange/export_image.h"
#include "exchange/export_range.h"
#include "exchange/file_naming.h"
#include "exchange/placement_file.h"
#include "faults/core_scene.h"
#include "library/library_file.h"
#include "library/library_walk.h"
#include "library/placement_edit.h"
#include "platform/paths.h"
#include "platform/settings_store.h"

namespace vorl::test {
namespace {

// ---- The writers -------------------------------------------------------------------------------

void SetUpPlacementEdit(Scene& s) {
  OpenWalked(s, ThreeRecords());
  s.Watch({"lib.wil"});
}
void RunPlacementEdit(Scene& s) {
  s.Result = WritePlacementField(s.Stream, s.Walked.Offsets[2], PlacementAxis::X, 77);
}
void CheckPlacementEditReference(Scene& s) {
  ASSERT_TRUE(s.Result.IsOk()) << s.Result.Message();
  EXPECT_EQ(ReadFileBytes(s.File("lib.wil"))[static_cast<size_t>(s.Walked.Offsets[2]) + 4], 77);
}
Verdict CheckPlacementEdit(FileOp, int64_t, Scene& s, Scene& reference) {
  return AllOrNothing(s, reference);
}

void SetUpExport(Scene& s) {
  ASSERT_TRUE(CreateFolder(s.File("out")));
  s.Picture = PictureOf(PatternRecord(7, 3, 5));
}
void RunExport(Scene& s) { s.Result = ExportImage(s.Picture, s.File("out/000005.bmp"), -12, 7); }
void CheckExportReference(Scene& s) {
  ASSERT_TRUE(s.Result.IsOk()) << s.Result.Message();
  EXPECT_EQ(TreeFiles(s.File("out")).size(), 2u);
}
// Export and Export Range close only files they have written: a failed close may have lost the
// data and must be reported.
bool CloseReported(FileOp op, const Scene& s) {
  const bool reported = op != FileOp::Close || !s.Result.IsOk();
  EXPECT_TRUE(reported) << "a failed close of a written file was not reported";
  return reported;
}

Verdict CheckExport(FileOp op, int64_t, Scene& s, Scene& reference) {
  if (!CloseReported(op, s)) return Verdict::Wrong;
  return NewFilesWholeOrTold(s, reference, "out");
}

// Export Range of all six images (one empty) from the library the window holds.
std::vector<TestRecord> SixRecords() {
  return {PatternRecord(3, 2, 1, 1, 2),   PatternRecord(0, 0),
          PatternRecord(4, 1, 9, -3, 4),  PatternRecord(1, 1, 5),
          PatternRecord(5, 3, 20, 7, -7), PatternRecord(2, 2, 200)};
}
void SetUpExportRange(Scene& s) {
  OpenWalked(s, SixRecords());
  ASSERT_TRUE(CreateFolder(s.File("out")));
  s.Watch({"lib.wil"});
}
void RunExportRange(Scene& s) {
  const ExportRangeOutcome outcome =
      ExportRange(s.Stream, s.Type, s.Walked, 0, 5, 0, s.File("out"), false, nullptr, s.Picture);
  s.Result = outcome.Result;
  s.Done = outcome.Written;
}
void CheckExportRangeReference(Scene& s) {
  ASSERT_TRUE(s.Result.IsOk()) << s.Result.Message();
  EXPECT_EQ(TreeFiles(s.File("out")).size(), 12u);
}
Verdict CheckExportRange(FileOp op, int64_t, Scene& s, Scene& reference) {
  if (!CloseReported(op, s)) return Verdict::Wrong;
  const Verdict verdict = NewFilesWholeOrTold(s, reference, "out");
  if (verdict != Verdict::Failed) return verdict;
  // The images counted as written have both their files; none after the failing one has any.
  for (int image = 0; image < 6; ++image) {
    const std::string bitmap = s.File("out/0/" + FormatFileName(image) + ".bmp");
    const std::string placement = s.File("out/0/Placements/" + FormatFileName(image) + ".txt");
    if (image < s.Done) {
      EXPECT_TRUE(PathExists(bitmap) && PathExists(placement)) << image;
    } else if (image > s.Done) {
      EXPECT_FALSE(PathExists(bitmap) || PathExists(placement)) << image;
    }
  }
  return verdict;
}

// Build from a tree of five images in blocks of 4 KiB: two of 50 x 50, so the output goes out in
// two blocks, an empty one and one without a placement file (0, 0 by rule).
constexpr size_t kBuildBlockBytes = 4096;
std::vector<TestRecord> TreeRecords() {
  return {PatternRecord(50, 50, 1, 3, -4), PatternRecord(50, 50, 2, -1, 2),
          PatternRecord(3, 2, 3, 7, 8), PatternRecord(0, 0, 0, 1, 2), PatternRecord(4, 1, 4)};
}
void SetUpBuild(Scene& s) {
  WriteSourceFiles(s.Dir, s.Type);
  const std::vector<TestRecord> records = TreeRecords();
  for (int n = 0; n < static_cast<int>(records.size()); ++n) {
    const TestRecord& r = records[static_cast<size_t>(n)];
    std::optional<std::string> placement;
    if (n != 4) placement = PlacementText(r.X, r.Y);
    WriteTreeImage(s.File("tree"), 0, n, r, placement);
  }
  ASSERT_TRUE(CreateFolder(s.File("out")));
  s.Watch({"source.wil", "source.wix"});
}
void RunBuild(Scene& s) {
  BuildRequest request;
  request.LibraryType = s.Type;
  request.SourceLibraryPath = s.File("source.wil");
  request.SourceIndexPath = s.File("source.wix");
  request.ImageFolder = s.File("tree");
  request.StartImage = 0;
  request.EndImage = 4;
  request.NewLibraryPath = s.File("out/new.wil");
  request.NewIndexPath = s.File("out/new.wix");
  request.BlockBytes = kBuildBlockBytes;
  const BuildResult result = BuildLibrary(request);
  s.Result = result.Outcome == BuildOutcome::Complete
                 ? Status::Ok()
                 : Status(StatusCode::WriteFailed, result.Message);
  s.Done = result.ImagesBuilt;
}
void CheckBuildReference(Scene& s) {
  ASSERT_TRUE(s.Result.IsOk()) << s.Result.Message();
  EXPECT_EQ(s.Done, 5);
  std::vector<TestRecord> expected = TreeRecords();
  expected[4].X = expected[4].Y = 0;
  EXPECT_EQ(ReadFileBytes(s.File("out/new.wil")).size(), LibraryBytes(s.Type, expected).size());
}
Verdict CheckBuild(FileOp op, int64_t, Scene& s, Scene& reference) {
  EXPECT_EQ(s.Now(), s.Before) << "the source files changed";
  const Bytes library = ReadFileBytes(s.File("out/new.wil"));
  const Bytes index = ReadFileBytes(s.File("out/new.wix"));
  const Bytes fullLibrary = ReadFileBytes(reference.File("out/new.wil"));
  const Bytes fullIndex = ReadFileBytes(reference.File("out/new.wix"));
  if (s.Result.IsOk()) {
    if (library == fullLibrary && index == fullIndex) return Verdict::Completed;
    // A placement file that cannot be read gives placement 0, 0 for its record, by rule.
    const bool tolerated = (op == FileOp::Open || op == FileOp::Read) &&
                           OnePlacementZeroed(library, index, fullLibrary, fullIndex, s.Type);
    EXPECT_TRUE(tolerated) << "reported success, but the files differ from the unfaulted run";
    return tolerated ? Verdict::Tolerated : Verdict::Wrong;
  }
  const bool named = NamesFileIn(s.Result.Message(), s.Dir.Path());
  EXPECT_TRUE(named) << "the message names no file: " << s.Result.Message();
  // A build that did not finish writes nothing and leaves nothing behind.
  const bool empty = std::filesystem::is_empty(s.File("out"));
  EXPECT_TRUE(empty) << "a failed build left files in its output folder";
  EXPECT_EQ(s.Done, 0);
  return named && empty && s.Done == 0 ? Verdict::Failed : Verdict::Wrong;
}

// Colour Replace's rewrite in chunks of 64 KiB over four images: a small one, 40,000 bytes that no
// pair changes (so the writes split), a small one and 90,000 bytes (two read chunks).
constexpr int64_t kRemapChunk = int64_t{64} * 1024;
std::vector<TestRecord> RemapRecords() {
  TestRecord zeros{200, 200, 0, 0, Bytes(40000, 0), {0, 0, 0, 0}};
  return {PatternRecord(40, 30, 1), zeros, PatternRecord(30, 20, 3), PatternRecord(300, 300, 5)};
}
std::string ImagesText(int64_t first, int64_t last) {
  return first == last ? "image " + std::to_string(first)
                       : "images " + std::to_string(first) + " to " + std::to_string(last);
}
void SetUpRemap(Scene& s) {
  WriteTestLibrary(s.File("lib.wil"), s.Type, RemapRecords());
  s.Offsets = {0};
  for (const int64_t offset : RecordOffsets(s.Type, RemapRecords())) s.Offsets.push_back(offset);
  s.Watch({"lib.wil"});
}
void RunRemap(Scene& s) {
  ColourMapping mapping;
  mapping.Add(1, 9);
  mapping.Add(2, 200);
  const RemapResult result =
      RemapLibrary(s.File("lib.wil"), s.Type, s.Offsets, 0, 3, mapping, nullptr, kRemapChunk);
  s.Result = result.Outcome;
  s.Done = result.ImagesDone;
}
void CheckRemapReference(Scene& s) {
  ASSERT_TRUE(s.Result.IsOk()) << s.Result.Message();
  EXPECT_EQ(s.Done, 4);
}
Verdict CheckRemap(FileOp, int64_t, Scene& s, Scene& reference) {
  if (s.Result.IsOk()) return AllOrNothing(s, reference);
  const std::string& message = s.Result.Message();
  const bool named = NamesFileIn(message, s.Dir.Path());
  EXPECT_TRUE(named) << message;
  // In place by design: a failure part-way leaves the range partly rewritten. Every byte is its
  // old or its new value, and the images counted as done are wholly rewritten.
  const Bytes now = ReadFileBytes(s.File("lib.wil"));
  const Bytes& before = s.Before.at("lib.wil");
  const Bytes after = reference.Now().at("lib.wil");
  bool mixed = now.size() == before.size();
  for (size_t i = 0; mixed && i < now.size(); ++i)
    mixed = now[i] == before[i] || now[i] == after[i];
  EXPECT_TRUE(mixed) << "a byte is neither its old nor its new value";
  const auto doneEnd = static_cast<size_t>(s.Done < 4 ? s.Offsets[static_cast<size_t>(s.Done) + 1]
                                                      : static_cast<int64_t>(now.size()));
  EXPECT_TRUE(
      std::equal(now.begin(), now.begin() + static_cast<std::ptrdiff_t>(doneEnd), after.begin()))
      << "the images counted as done are not wholly rewritten";
  if (now == before) return named ? Verdict::Failed : Verdict::Wrong;
  // Something changed: the message must say how far the rewrite got.
  bool told = true;
  if (s.Done > 0)
    told = message.find("Rewritten: " + ImagesText(0, s.Done - 1) + ".") != std::string::npos;
  if (s.Done < 4) {
    told = told && message.find("Not rewritten, or only in part: " + ImagesText(s.Done, 3) + ".") !=
                       std::string::npos;
  }
  EXPECT_TRUE(told) << "the message does not say how far it got: " << message;
  return named && told && mixed ? Verdict::Partial : Verdict::Wrong;
}

// Merge of a two-record library into the open three-record one, with its index beside it.
void SetUpMerge(Scene& s) {
  OpenWalked(s, ThreeRecords());
  WriteFileBytes(s.File("lib.wix"), IndexBytes(s.Type, ThreeRecords()));
  WriteTestLibrary(s.File("other.wil"), s.Type,
                   {PatternRecord(9, 2, 50, 1, 1), PatternRecord(1, 1)});
  s.Watch({"lib.wil", "lib.wix", "other.wil"});
}
void RunMerge(Scene& s) {
  const MergeResult result = MergeLibrary(s.Stream, s.Type, s.File("lib.wil"), s.File("other.wil"));
  s.Result = result.Failure;
  s.Done = result.RecordsAppended;
  // The chosen file's open failure has the fixed text the user knows from the file dialog.
  s.FixedText = result.Outcome == MergeOutcome::CannotOpen;
}
void CheckMergeReference(Scene& s) {
  ASSERT_TRUE(s.Result.IsOk()) << s.Result.Message();
  EXPECT_EQ(s.Done, 2);
}
Verdict CheckMerge(FileOp, int64_t, Scene& s, Scene& reference) {
  EXPECT_TRUE(s.Stream.IsOpen()) << "the open library's stream was lost";
  return AllOrNothing(s, reference);
}

// The settings store: Close writes a temporary file beside the settings file and renames it.
void SetUpSettings(Scene& s) {
  ASSERT_TRUE(CreateFolder(s.File("conf")));
  SettingsValue zoom;
  zoom.Type = SettingsType::Int32;
  zoom.Integer = 1;
  SettingsValue editor;
  editor.Text = "/usr/bin/editor";
  WriteFileBytes(s.File("conf/Program.conf"),
                 TextBytes(SettingsKey::Format({{"Zoom", zoom}, {"ImageEditor", editor}})));
  ASSERT_TRUE(s.Key.OpenFile(s.File("conf/Program.conf")));
  s.Key.SetInt32("Zoom", 4);
  s.Watch({"conf/Program.conf"});
}
void RunSettings(Scene& s) { s.Result = s.Key.Close(); }
void CheckSettingsReference(Scene& s) {
  ASSERT_TRUE(s.Result.IsOk()) << s.Result.Message();
  EXPECT_NE(s.Now(), s.Before);
}
Verdict CheckSettings(FileOp, int64_t, Scene& s, Scene& reference) {
  EXPECT_EQ(TreeFiles(s.File("conf")).size(), 1u) << "a temporary file is left behind";
  return AllOrNothing(s, reference);
}

struct CoreWriter {
  const char* Name;
  bool Typed;  // runs on both library types
  void (*SetUp)(Scene&);
  void (*Run)(Scene&);
  void (*CheckReference)(Scene&);
  Verdict (*Check)(FileOp, int64_t, Scene&, Scene&);
};

const CoreWriter kWriters[] = {
    {"PlacementEdit", true, SetUpPlacementEdit, RunPlacementEdit, CheckPlacementEditReference,
     CheckPlacementEdit},
    {"Import", true, SetUpImport, RunImport, CheckImportReference, CheckImport},
    {"Export", false, SetUpExport, RunExport, CheckExportReference, CheckExport},
    {"ExportRange", true, SetUpExportRange, RunExportRange, CheckExportRangeReference,
     CheckExportRange},
    {"BuildNewLibrary", true, SetUpBuild, RunBuild, CheckBuildReference, CheckBuild},
    {"ColourReplace", true, SetUpRemap, RunRemap, CheckRemapReference, CheckRemap},
    {"Merge", true, SetUpMerge, RunMerge, CheckMergeReference, CheckMerge},
    {"Settings", false, SetUpSettings, RunSettings, CheckSettingsReference, CheckSettings},
};

struct SweepCase {
  const CoreWriter* Writer;
  int Type;
};

std::vector<SweepCase> AllCases() {
  std::vector<SweepCase> cases;
  for (const CoreWriter& writer : kWriters) {
    cases.push_back({&writer, 1});
    if (writer.Typed) cases.push_back({&writer, 2});
  }
  return cases;
}

class CoreWriterSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(CoreWriterSweep, CompletesOrTellsTheUserAndLeavesTheFilesWhole) {
  const SweepCase& c = GetParam();
  const CoreWriter& writer = *c.Writer;
  SweepWriter<Scene>(
      std::string(writer.Name) + (writer.Typed ? " (type " + std::to_string(c.Type) + ")" : ""),
      [&] {
        auto scene = std::make_unique<Scene>(c.Type);
        writer.SetUp(*scene);
        return scene;
      },
      writer.Run, writer.CheckReference, writer.Check);
}

INSTANTIATE_TEST_SUITE_P(Writers, CoreWriterSweep, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                           return std::string(info.param.Writer->Name) + "_Type" +
                                  std::to_string(info.param.Type);
                         });

}  // namespace
}  // namespace vorl::test
