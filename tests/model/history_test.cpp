// Every edit as a transaction with the undo journal behind the model's history seam: recorded,
// refused when the history cannot be kept, announced, undone and redone byte for byte (the index,
// the shown image and the announcements following the file); the restore of an edit a crash
// interrupted, and what the Edit menu is told.
#include <functional>
#include <map>

#include "colour/colour_mapping.h"
#include "journal/journal.h"
#include "library/library_walk.h"
#include "library/placement_edit.h"
#include "model/journal_history.h"
#include "model_fixture.h"
#include "platform/bmp_codec.h"
#include "platform/file_faults.h"
#include "support/recording_progress.h"

namespace vorl::test {
namespace {

class HistoryTest : public ::testing::Test {
 protected:
  HistoryTest() { FModel.AddListener(&FHeard); }
  ~HistoryTest() override { FModel.RemoveListener(&FHeard); }

  static std::vector<TestRecord> Records() {
    return {PatternRecord(3, 2, 1, 5, 6), PatternRecord(2, 2, 0), PatternRecord(4, 1, 1),
            PatternRecord(5, 5, 2)};
  }
  void Open(int type = 2) {
    FPath = WriteTestLibrary(FDir.File("lib.wil"), type, Records());
    WriteFileBytes(FDir.File("lib.wix"), IndexBytes(type, Records()));
    const OpenResult opened = OpenLibrary(FModel, FPath);
    ASSERT_TRUE(opened.Result) << opened.Result.Message();
    FHeard.Take();
  }
  std::map<std::string, Bytes> Files() const {
    return {{"wil", ReadFileBytes(FDir.File("lib.wil"))},
            {"wix", ReadFileBytes(FDir.File("lib.wix"))}};
  }
  std::string UndoName() const {
    const HistorySummary summary = FModel.History();
    return summary.Undo ? summary.Undo->Description : "";
  }

  int Shown() const { return FModel.Current() - 1; }

  TempDir FDir;
  std::string FState = FDir.File("state");  // where the journals live, as each library opens
  ViewerModel FModel{[this](const FileStream& library, Status& failure) {
    return JournalHistoryOpener({}, FState)(library, failure);
  }};
  RecordingListener FHeard;
  std::string FPath;
};

// The edits of the history, each with what it announces when made.
struct Edit {
  const char* Name;                                                 // as the Edit menu names it
  std::function<bool(HistoryTest& test, ViewerModel& model)> Make;  // true when it was made
};

class EveryEditTest : public HistoryTest {
 protected:
  std::vector<Edit> Edits() {
    return {
        {"Placement X of image 0",
         [](HistoryTest&, ViewerModel& model) {
           return model.EditPlacement(PlacementAxis::X, 300).Edit.Made();
         }},
        {"Colour Replace of images 0\u20133",
         [](HistoryTest&, ViewerModel& model) {
           ColourMapping mapping;
           mapping.Add(1, 9);
           return model.ColourReplace(mapping, {0, 3}, nullptr).Edit.Made();
         }},
        {"Import into image 0",
         [this](HistoryTest&, ViewerModel& model) {
           Bitmap8 picture(3, 2);
           for (int x = 0; x < 3; ++x) picture.SetPixel(x, 0, uint8_t(100 + x));
           EXPECT_TRUE(SaveBmpFile(FDir.File("new.bmp"), picture));
           return model.Import(FDir.File("new.bmp")).Edit.Made();
         }},
        {"Merge of other.wil",
         [this](HistoryTest&, ViewerModel& model) {
           WriteTestLibrary(FDir.File("other.wil"), 2,
                            {PatternRecord(2, 3, 40), PatternRecord(1, 1, 7)});
           return model.Merge(FDir.File("other.wil"), nullptr).Edit.Made();
         }},
    };
  }
};

TEST_F(EveryEditTest, IsRecordedUndoneAndRedoneByteForByteAndAnnounced) {
  Open();
  const std::vector<Edit> edits = Edits();
  std::vector<std::map<std::string, Bytes>> states = {Files()};
  for (const Edit& edit : edits) {
    ASSERT_TRUE(edit.Make(*this, FModel)) << edit.Name;
    EXPECT_EQ(UndoName(), edit.Name);
    states.push_back(Files());
    ASSERT_NE(states.back(), states[states.size() - 2]) << edit.Name;
  }
  ASSERT_EQ(FModel.LastIndex(), 5);
  FHeard.Take();
  // What each undo announces: the library walked again, the images it touched (not for a merge,
  // whose records came or went), the shown image read anew, the history.
  const std::vector<std::vector<std::string>> undone = {
      {"library", "images 0-0", "current 0", "history"},
      {"library", "images 0-2", "current 0", "history"},  // image 3 holds no 1
      {"library", "images 0-0", "current 0", "history"},
      {"library", "current 0", "history"}};
  for (int k = 3; k >= 0; --k) {
    SCOPED_TRACE(edits[size_t(k)].Name);
    RecordingProgress progress;
    const HistoryActionResult result = FModel.Undo(&progress);
    ASSERT_TRUE(result.Applied) << result.Applied.Message();
    EXPECT_TRUE(result.Walked);
    EXPECT_EQ(Files(), states[size_t(k)]);
    EXPECT_EQ(FHeard.Take(), undone[size_t(k)]);
    ASSERT_TRUE(FModel.History().Redo);
    EXPECT_EQ(FModel.History().Redo->Description, edits[size_t(k)].Name);
  }
  EXPECT_FALSE(FModel.History().Undo);
  EXPECT_FALSE(FModel.Undo(nullptr).Applied);  // nothing left: nothing done, nothing said
  EXPECT_TRUE(FHeard.Take().empty());
  // The index and the shown picture follow the file.
  EXPECT_EQ(FModel.LastIndex(), 3);
  EXPECT_EQ(FModel.ShownPlacement(PlacementAxis::X), 5);
  EXPECT_EQ(FModel.Picture().Pixel(0, 1), 1);
  for (size_t k = 1; k < states.size(); ++k) {
    ASSERT_TRUE(FModel.Redo(nullptr).Applied) << edits[k - 1].Name;
    EXPECT_EQ(Files(), states[k]) << edits[k - 1].Name;
  }
  EXPECT_EQ(FModel.LastIndex(), 5);
  EXPECT_EQ(FModel.ShownPlacement(PlacementAxis::X), 300);
}

// The way back comes first: an edit whose history cannot be kept is not made, and the refusal
// says how to go on without undo. With history off, every edit goes through unrecorded.
TEST_F(EveryEditTest, IsRefusedWhenTheHistoryCannotBeKeptUntilHistoryIsTurnedOff) {
  WriteFileBytes(FDir.File("blocker"), {1});
  FState = FDir.File("blocker/state");  // below a plain file
  Open();
  const auto before = Files();
  for (const Edit& edit : Edits()) {
    EXPECT_FALSE(edit.Make(*this, FModel)) << edit.Name;
    EXPECT_EQ(Files(), before) << edit.Name;
  }
  const Status refused = FModel.EditPlacement(PlacementAxis::X, 3).Edit.Begun;
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.Message().find("so the library was not changed"), std::string::npos)
      << refused.Message();
  EXPECT_NE(refused.Message().find("turn off Edit > Keep Undo History"), std::string::npos);
  EXPECT_TRUE(FHeard.Take().empty());

  FModel.SetKeepHistory(false);
  EXPECT_EQ(FHeard.Take(), std::vector<std::string>{"history"});
  EXPECT_FALSE(FModel.History().Kept);
  for (const Edit& edit : Edits()) EXPECT_TRUE(edit.Make(*this, FModel)) << edit.Name;
  EXPECT_NE(Files(), before);
  EXPECT_FALSE(FModel.History().Undo);
}

// A history that cannot be opened at all: viewing goes on, the Edit menu is told why, and an edit
// to be recorded is refused saying so.
TEST(ModelHistory, ThatCannotBeOpenedRefusesEditsAndSaysWhy) {
  TempDir dir;
  ViewerModel model([](const FileStream&, Status& failure) -> std::unique_ptr<EditHistory> {
    failure = Status(StatusCode::OpenFailed, "The state folder is gone.");
    return nullptr;
  });
  const std::string path = WriteTestLibrary(dir.File("lib.wil"), 1, {PatternRecord(2, 2)});
  ASSERT_TRUE(OpenLibrary(model, path).Result);
  EXPECT_FALSE(model.History().Open);
  EXPECT_EQ(model.History().Failure, "The state folder is gone.");
  const Bytes before = ReadFileBytes(path);
  const Status refused = model.EditPlacement(PlacementAxis::X, 3).Edit.Begun;
  EXPECT_EQ(refused.Code(), StatusCode::Refused);
  EXPECT_EQ(refused.Message(),
            "The undo journal of " + path +
                " cannot be opened, so the library was not changed. The state folder is gone."
                "\n\nTo edit the library without being able to undo, turn off Edit > Keep Undo "
                "History.");
  EXPECT_EQ(ReadFileBytes(path), before);
  model.SetKeepHistory(false);
  EXPECT_TRUE(model.EditPlacement(PlacementAxis::X, 3).Written);
}

// A model without a history opener (the page's) keeps none and never refuses an edit for it.
TEST(ModelWithoutHistory, KeepsNoneAndEditsUnrecorded) {
  TempDir dir;
  ViewerModel model;
  const std::string path = WriteTestLibrary(dir.File("lib.wil"), 1, {PatternRecord(2, 2)});
  ASSERT_TRUE(OpenLibrary(model, path).Result);
  EXPECT_FALSE(model.KeepsHistory());
  model.SetKeepHistory(true);
  EXPECT_FALSE(model.History().Kept);
  EXPECT_TRUE(model.EditPlacement(PlacementAxis::X, 3).Written);
  EXPECT_FALSE(model.History().Undo);
  EXPECT_FALSE(model.Undo(nullptr).Applied);
  EXPECT_TRUE(model.Interrupted().empty());
}

TEST_F(HistoryTest, AnUndoAfterAChangeByAnotherProgramIsRefusedWithNothingWritten) {
  Open(1);
  ASSERT_TRUE(FModel.EditPlacement(PlacementAxis::Y, -7).Written);
  Bytes changed = ReadFileBytes(FPath);
  changed[1080 + 6] = 0x44;  // another program, ignoring the lock, rewrites placement Y
  WriteFileBytes(FPath, changed);
  FHeard.Take();
  const HistoryActionResult result = FModel.Undo(nullptr);
  EXPECT_EQ(result.Applied.Code(), StatusCode::Refused);
  EXPECT_EQ(result.Applied.Message(), "Cannot undo Placement Y of image 0: the file " + FPath +
                                          " was changed by another program since. Nothing was "
                                          "written.");
  EXPECT_EQ(ReadFileBytes(FPath), changed);
  EXPECT_EQ(FHeard.Take(), std::vector<std::string>{"history"});  // no walk: nothing was written
}

// Undo names exactly the images its edit touched, also the first and the last of the library.
TEST_F(HistoryTest, UndoAndRedoAnnounceTheImageTheyTouchedAtEitherEnd) {
  Open();
  for (const int image : {0, 3}) {
    FModel.Jump(image);
    ASSERT_TRUE(FModel.EditPlacement(PlacementAxis::X, 42).Written);
    FHeard.Take();
    for (const bool redo : {false, true}) {
      ASSERT_TRUE((redo ? FModel.Redo(nullptr) : FModel.Undo(nullptr)).Applied);
      const std::vector<std::string> heard = FHeard.Take();
      const std::string images = "images " + std::to_string(image) + "-" + std::to_string(image);
      EXPECT_EQ(std::count(heard.begin(), heard.end(), images), 1) << image << " " << redo;
      EXPECT_EQ(Shown(), image);
    }
  }
}

// An edit a crash interrupted is found at open; the restore puts the library back and walks it
// again, Discard leaves it as it is; either way it is answered once.
TEST_F(HistoryTest, AnInterruptedEditIsRestoredOrDiscarded) {
  for (const bool restore : {true, false}) {
    SCOPED_TRACE(restore ? "restored" : "discarded");
    FPath = WriteTestLibrary(FDir.File(restore ? "restored.wil" : "discarded.wil"), 1, Records());
    const Bytes before = ReadFileBytes(FPath);
    {
      // Placement X of image 0 set to 99 as a crash would leave it: recorded, written, never
      // finished.
      FileStream library;
      ASSERT_TRUE(library.Open(FPath, FileMode::ReadWrite));
      Journal journal;
      ASSERT_TRUE(journal.Open(library, {}, FState));
      ASSERT_TRUE(journal.Begin(library, EditKind::Placement, "Placement X of image 0"));
      ASSERT_TRUE(WritePlacementField(library, 1080, PlacementAxis::X, 99, journal.Log()));
    }
    const Bytes halfChanged = ReadFileBytes(FPath);
    ASSERT_TRUE(OpenLibrary(FModel, FPath).Result);
    EXPECT_EQ(FModel.Interrupted(), "The edit Placement X of image 0 was interrupted");
    // No edit is made while it waits.
    EXPECT_EQ(FModel.EditPlacement(PlacementAxis::Y, 1).Edit.Begun.Code(), StatusCode::Refused);
    FHeard.Take();
    if (restore) {
      RecordingProgress progress;
      const HistoryActionResult restored = FModel.Restore(&progress);
      ASSERT_TRUE(restored.Applied) << restored.Applied.Message();
      EXPECT_EQ(FHeard.Take(), (std::vector<std::string>{"library", "current 0", "history"}));
      EXPECT_EQ(ReadFileBytes(FPath), before);
      EXPECT_EQ(FModel.ShownPlacement(PlacementAxis::X), 5);
    } else {
      ASSERT_TRUE(FModel.Discard());
      EXPECT_EQ(FHeard.Take(), std::vector<std::string>{"history"});
      EXPECT_EQ(ReadFileBytes(FPath), halfChanged);
      EXPECT_EQ(FModel.ShownPlacement(PlacementAxis::X), 99);
    }
    EXPECT_TRUE(FModel.Interrupted().empty());
    EXPECT_FALSE(FModel.History().Undo);
    EXPECT_FALSE(FModel.Restore(nullptr).Applied);  // answered once
    EXPECT_TRUE(FModel.EditPlacement(PlacementAxis::Y, 1).Written);
    EXPECT_EQ(UndoName(), "Placement Y of image 0");
  }
}

TEST_F(HistoryTest, ClearingTheHistoryDropsEveryEditAndLeavesTheLibrary) {
  Open();
  ASSERT_TRUE(FModel.EditPlacement(PlacementAxis::X, 300).Written);
  ASSERT_TRUE(FModel.EditPlacement(PlacementAxis::Y, -4).Written);
  ASSERT_TRUE(FModel.Undo(nullptr).Applied);
  EXPECT_TRUE(FModel.History().Clearable);
  ASSERT_TRUE(FModel.History().Redo);
  EXPECT_TRUE(FModel.History().Redo->Possible);
  const Bytes edited = ReadFileBytes(FPath);
  FHeard.Take();
  ASSERT_TRUE(FModel.ForgetHistory());
  EXPECT_EQ(FHeard.Take(), std::vector<std::string>{"history"});
  EXPECT_FALSE(FModel.History().Undo);
  EXPECT_FALSE(FModel.History().Redo);
  EXPECT_FALSE(FModel.History().Clearable);
  EXPECT_EQ(ReadFileBytes(FPath), edited);
  // Gone for good: the library opened again has nothing to undo.
  ASSERT_TRUE(OpenLibrary(FModel, FPath).Result);
  EXPECT_FALSE(FModel.History().Undo);
}

// A Colour Replace that fails part way puts back every chunk it wrote, is never marked done, and
// says that the library was not changed.
TEST_F(HistoryTest, AColourReplaceThatFailsPartWayIsRolledBack) {
  FPath = FDir.File("large.wil");
  const TestRecord large{1024, 1024, 0, 0, Bytes(size_t{1} << 20, 1)};  // a chunk of ones each
  WriteTestLibrary(FPath, 1, {large, large, large});
  ASSERT_TRUE(OpenLibrary(FModel, FPath).Result);
  const Bytes before = ReadFileBytes(FPath);
  ColourMapping mapping;
  mapping.Add(1, 9);
  // A run with nothing armed finds which write puts the second chunk into the library.
  FileFaults::StartTrace();
  ASSERT_TRUE(FModel.ColourReplace(mapping, {0, 2}, nullptr).Remap.Outcome);
  const std::vector<FileEvent> trace = FileFaults::TakeTrace();
  int64_t writes = 0;
  int64_t secondLibraryWrite = 0;
  int libraryWrites = 0;
  for (const FileEvent& event : trace) {
    if (event.Op != FileOp::Write) continue;
    ++writes;
    if (event.Path == FPath && ++libraryWrites == 2) secondLibraryWrite = writes;
  }
  ASSERT_GT(secondLibraryWrite, 0) << "the rewrite takes more than one write";
  ASSERT_TRUE(FModel.Undo(nullptr).Applied);
  ASSERT_EQ(ReadFileBytes(FPath), before);

  FileFaults::Arm(FileOp::Write, secondLibraryWrite);
  const ColourReplaceResult result = FModel.ColourReplace(mapping, {0, 2}, nullptr);
  FileFaults::Disarm();
  EXPECT_TRUE(result.Edit.Ended);
  EXPECT_FALSE(result.Remap.Outcome);
  EXPECT_NE(result.Remap.Outcome.Message().find(
                "The library was not changed: the images rewritten before the failure were put "
                "back as they were."),
            std::string::npos)
      << result.Remap.Outcome.Message();
  EXPECT_EQ(ReadFileBytes(FPath), before);
  EXPECT_FALSE(FModel.History().Undo);  // nothing done to take back
}

}  // namespace
}  // namespace vorl::test
