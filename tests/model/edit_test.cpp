// The edits without an undo history (as the browser edition makes them): each goes into the file
// through the model's own stream, changes the index and the shown picture with it, and announces
// exactly what changed; a refusal or failure changes nothing. (With the history:
// history_test.cpp.) Export Range, which loads its images into the shown picture, too.
#include <thread>

#include "colour/colour_mapping.h"
#include "exchange/placement_file.h"
#include "library/palette.h"
#include "model_fixture.h"
#include "platform/bmp_codec.h"
#include "platform/file_faults.h"
#include "platform/paths.h"
#include "support/recording_progress.h"
#include "support/test_pictures.h"

namespace vorl::test {
namespace {

// Pixel k of a w × h picture holds base + k, top row first.
Bitmap8 Counting(int width, int height, uint8_t base) {
  Bitmap8 picture(width, height);
  picture.SetPalette(BuiltInPalette());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) picture.SetPixel(x, y, uint8_t(base + y * width + x));
  }
  return picture;
}

class EditTest : public ModelTest {
 protected:
  static std::vector<TestRecord> Records() {
    return {PatternRecord(3, 2, 1, 5, 6), PatternRecord(4, 2, 0, -1, 2), PatternRecord(2, 2, 9)};
  }
};

struct PlacementCase {
  const char* Name;
  PlacementAxis Axis;
  int32_t Number;
  uint8_t Low, High;  // the bytes written
  int16_t Value;      // what the index and the label take
};

class PlacementEditTest : public EditTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PlacementEditTest, WritesTwoBytesAndAnnouncesTheImage) {
  const PlacementCase& c = GetParam();
  OpenWith(2, Records());
  FModel.Next();
  FHeard.Take();
  const Bytes before = ReadFileBytes(FPath);
  const PlacementEditResult result = FModel.EditPlacement(c.Axis, c.Number);
  ASSERT_TRUE(result.Edit.Made());
  ASSERT_TRUE(result.Written);
  EXPECT_EQ(result.Value, c.Value);
  EXPECT_EQ(FModel.ShownPlacement(c.Axis), c.Value);
  EXPECT_EQ(FHeard.Take(), std::vector<std::string>{"images 1-1"});
  Bytes expected = before;
  const size_t field =
      size_t(RecordOffsets(2, Records())[1]) + (c.Axis == PlacementAxis::X ? 4 : 6);
  expected[field] = c.Low;
  expected[field + 1] = c.High;
  EXPECT_EQ(ReadFileBytes(FPath), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementEditTest,
    ::testing::Values(PlacementCase{"x300", PlacementAxis::X, 300, 0x2C, 0x01, 300},
                      PlacementCase{"xMinus1", PlacementAxis::X, -1, 0xFF, 0xFF, -1},
                      PlacementCase{"x70000", PlacementAxis::X, 70000, 0x70, 0x11, 4464},
                      PlacementCase{"yMinus40000", PlacementAxis::Y, -40000, 0xC0, 0x63, 25536},
                      PlacementCase{"ySame", PlacementAxis::Y, 2, 0x02, 0x00, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(EditTest, AFailedPlacementWriteChangesNeitherTheFileNorTheIndex) {
  OpenWith(1, Records());
  const Bytes before = ReadFileBytes(FPath);
  FileFaults::Arm(FileOp::Write, 1);
  const PlacementEditResult result = FModel.EditPlacement(PlacementAxis::X, 300);
  FileFaults::Disarm();
  EXPECT_TRUE(result.Edit.Made());
  EXPECT_FALSE(result.Written);
  EXPECT_NE(result.Written.Message().find(FPath), std::string::npos);
  EXPECT_EQ(FModel.ShownPlacement(PlacementAxis::X), 5);
  EXPECT_EQ(ReadFileBytes(FPath), before);
  EXPECT_TRUE(FHeard.Take().empty());
}

TEST_F(EditTest, NothingIsEditedWithoutARecordShown) {
  const PlacementEditResult placement = FModel.EditPlacement(PlacementAxis::X, 3);
  EXPECT_FALSE(placement.Edit.Made());
  EXPECT_TRUE(placement.Edit.Begun.Message().empty());
  EXPECT_FALSE(FModel.Import(FDir.File("x.bmp")).Edit.Made());
  EXPECT_FALSE(FModel.ColourReplace({}, {0, 0}, nullptr).Edit.Made());
  EXPECT_FALSE(FModel.Merge(FDir.File("x.wil"), nullptr).Edit.Made());
  EXPECT_TRUE(FHeard.Take().empty());
}

// Import writes the pixels and the placement into the shown record; the shown picture takes the
// indexes as they are.
TEST_F(EditTest, ImportWritesTheShownRecordAndShowsIt) {
  OpenWith(1, Records());
  FModel.Next();
  const std::string bitmap = FDir.File("edited.bmp");
  ASSERT_TRUE(SaveBmpFile(bitmap, Counting(4, 2, 50)));
  ASSERT_TRUE(CreateFolder(FDir.File("Placements")));
  ASSERT_TRUE(WritePlacementFile(FDir.File("Placements/edited.txt"), 12, -3));
  FHeard.Take();
  const ImportResult result = FModel.Import(bitmap);
  ASSERT_TRUE(result.Outcome.Imported()) << result.Outcome.Result.Message();
  EXPECT_EQ(FHeard.Take(), (std::vector<std::string>{"images 1-1", "current 1"}));
  EXPECT_TRUE(FModel.Picture().SamePixels(Counting(4, 2, 50)));
  EXPECT_EQ(FModel.ShownPlacement(PlacementAxis::X), 12);
  std::vector<TestRecord> expected = Records();
  expected[1].X = 12;
  expected[1].Y = -3;
  expected[1].Pixels = {54, 55, 56, 57, 50, 51, 52, 53};  // bottom row first
  EXPECT_EQ(ReadFileBytes(FPath), LibraryBytes(1, expected));
}

TEST_F(EditTest, ImportOfAWrongSizeIsRefusedAndChangesNothing) {
  OpenWith(1, Records());
  const std::string bitmap = FDir.File("wrong.bmp");
  ASSERT_TRUE(SaveBmpFile(bitmap, Counting(4, 4, 50)));
  const Bytes before = ReadFileBytes(FPath);
  const ImportResult result = FModel.Import(bitmap);
  EXPECT_TRUE(result.Edit.Made());
  EXPECT_EQ(result.Outcome.Refusal, ImportRefusal::WrongSize);
  EXPECT_TRUE(result.Outcome.Beep());
  EXPECT_EQ(ReadFileBytes(FPath), before);
  EXPECT_EQ(FModel.Picture().Width(), 3);
  EXPECT_TRUE(FHeard.Take().empty());
}

// A true-colour picture is refused by depth, can be mapped onto the palette when the user asks
// (prepared, shown, then written into the image it was prepared for).
TEST_F(EditTest, AMappedImportIsPreparedThenWrittenIntoItsImage) {
  OpenWith(1, Records());
  const std::string picture = FDir.File("colours.bmp");
  WriteFileBytes(picture, Bmp24(3, 2));  // every pixel black
  const ImportResult refused = FModel.Import(picture);
  EXPECT_EQ(refused.Outcome.Refusal, ImportRefusal::WrongDepth);
  EXPECT_TRUE(refused.Outcome.Mappable);
  const Bytes before = ReadFileBytes(FPath);
  const ImportPreparation prepared =
      FModel.PrepareImport(picture, ImportOptions{.MapColours = true, .Dither = false});
  ASSERT_TRUE(prepared.Prepared.Outcome.Imported()) << prepared.Prepared.Outcome.Result.Message();
  EXPECT_EQ(prepared.Image, 0);
  EXPECT_EQ(ReadFileBytes(FPath), before);  // nothing written yet
  FHeard.Take();
  const ImportResult written = FModel.WriteImport(prepared);
  ASSERT_TRUE(written.Outcome.Imported());
  EXPECT_EQ(FHeard.Take(), (std::vector<std::string>{"images 0-0", "current 0"}));
  std::vector<TestRecord> expected = Records();
  expected[0].Pixels.assign(6, 0);  // black is index 0
  EXPECT_EQ(ReadFileBytes(FPath), LibraryBytes(1, expected));
  EXPECT_EQ(FModel.Picture().Pixel(0, 0), 0);
}

// Colour Replace rewrites the range, announces it and shows the shown image again from the file.
TEST_F(EditTest, ColourReplaceRewritesTheRangeAndShowsTheImageAgain) {
  OpenWith(1, Records());
  FModel.Next();
  FHeard.Take();
  ColourMapping mapping;
  mapping.Add(3, 200);  // image 1 holds 0 1 2 3 ..., image 0 1 2 3 ..., image 2 9 10 11 12
  RecordingProgress progress;
  const ColourReplaceResult result = FModel.ColourReplace(mapping, {0, 1}, &progress);
  ASSERT_TRUE(result.Remap.Outcome) << result.Remap.Outcome.Message();
  EXPECT_EQ(result.Remap.ImagesDone, 2);
  EXPECT_EQ(FHeard.Take(), (std::vector<std::string>{"images 0-1", "current 1"}));
  std::vector<TestRecord> expected = Records();
  expected[0].Pixels[2] = 200;
  expected[1].Pixels[3] = 200;
  EXPECT_EQ(ReadFileBytes(FPath), LibraryBytes(1, expected));
  EXPECT_EQ(FModel.Picture().Pixel(3, 1), 200);  // bottom row, fourth pixel
  // An empty range rewrites nothing.
  const ColourReplaceResult none = FModel.ColourReplace(mapping, {2, 1}, nullptr);
  EXPECT_TRUE(none.Remap.Outcome);
  EXPECT_EQ(ReadFileBytes(FPath), LibraryBytes(1, expected));
}

// Merge appends the chosen library; the library is walked again and the shown image stays.
TEST_F(EditTest, MergeAppendsAndWalksTheLibraryAgain) {
  OpenWith(1, Records());
  FModel.Next();
  const std::string other = WriteTestLibrary(FDir.File("other.wil"), 1, {PatternRecord(5, 5, 3)});
  EXPECT_EQ(FModel.CheckMerge(other).Outcome, MergeOutcome::Merged);
  FHeard.Take();
  RecordingProgress progress;
  const MergeActionResult result = FModel.Merge(other, &progress);
  ASSERT_EQ(result.Merge.Outcome, MergeOutcome::Merged) << result.Merge.Message;
  EXPECT_TRUE(result.Walked);
  EXPECT_EQ(FHeard.Take(), (std::vector<std::string>{"library", "current 1"}));
  EXPECT_EQ(FModel.LastIndex(), 3);
  EXPECT_EQ(FModel.ScrollMaximum(), 3);
  EXPECT_EQ(FModel.Current(), 2);
  EXPECT_TRUE(FModel.NextEnabled());
  FModel.Jump(3);
  EXPECT_EQ(FModel.ShownWidth(), 5);
}

TEST_F(EditTest, AMergeOfAnotherTypeIsRefusedAndChangesNothing) {
  OpenWith(1, Records());
  const std::string other = WriteTestLibrary(FDir.File("other.wil"), 2, {PatternRecord(5, 5, 3)});
  const Bytes before = ReadFileBytes(FPath);
  const MergeActionResult result = FModel.Merge(other, nullptr);
  EXPECT_EQ(result.Merge.Outcome, MergeOutcome::TypeMismatch);
  EXPECT_EQ(ReadFileBytes(FPath), before);
  EXPECT_EQ(FModel.LastIndex(), 2);
  EXPECT_TRUE(FHeard.Take().empty());
}

// Export Range loads each image into the shown picture and tells it; afterwards the last image
// exported is shown as stepping to it shows it.
TEST_F(EditTest, ExportRangeShowsTheLastImageItExported) {
  FModel.SetSkipEmpty(false);
  OpenWith(1, {PatternRecord(2, 2), PatternRecord(3, 3), PatternRecord(1, 1), PatternRecord(4, 4)});
  std::vector<std::string> steps;
  ASSERT_TRUE(CreateFolder(FDir.File("tree")));
  const ExportRangeOutcome outcome = FModel.ExportRange(
      1, 2, 0, FDir.File("tree"), PictureFormat::Bmp, nullptr, [&](const ExportRangeStep& step) {
        steps.push_back(std::to_string(step.Image) + ":" + std::to_string(step.Width) + "x" +
                        std::to_string(step.Height));
      });
  ASSERT_TRUE(outcome.Result) << outcome.Result.Message();
  EXPECT_EQ(outcome.Written, 2);
  EXPECT_EQ(steps, (std::vector<std::string>{"1:3x3", "2:1x1"}));
  EXPECT_EQ(FHeard.Take(), std::vector<std::string>{"current 2"});
  EXPECT_EQ(Shown(), 2);
  EXPECT_EQ(FModel.Position(), 2);
  EXPECT_TRUE(FModel.EmptyShown());
  EXPECT_TRUE(FModel.PrevEnabled());
  EXPECT_TRUE(FModel.NextEnabled());
  EXPECT_EQ(FModel.Picture().Width(), 1);
  EXPECT_TRUE(PathExists(FDir.File("tree/0/000001.bmp")));
  // The shown empty slot exported alone: it stays shown, marked as before.
  ASSERT_TRUE(CreateFolder(FDir.File("again")));
  ASSERT_TRUE(FModel.ExportRange(2, 2, 0, FDir.File("again"), PictureFormat::Bmp, nullptr).Result);
  EXPECT_EQ(Shown(), 2);
  EXPECT_TRUE(FModel.EmptyShown());
}

// An operation may run on another thread while the thread that started it waits; its
// announcements are told on the thread it ran on.
TEST_F(EditTest, AnOperationOnAWorkerThreadAnnouncesThere) {
  OpenWith(1, Records());
  struct ThreadListener : ModelListener {
    std::thread::id Told;
    void ImagesChanged(int, int) override { Told = std::this_thread::get_id(); }
  } listener;
  FModel.AddListener(&listener);
  ColourMapping mapping;
  mapping.Add(1, 2);
  std::thread::id worker;
  std::thread run([&] {
    worker = std::this_thread::get_id();
    (void)FModel.ColourReplace(mapping, {0, 2}, nullptr);
  });
  run.join();
  FModel.RemoveListener(&listener);
  EXPECT_EQ(listener.Told, worker);
  EXPECT_NE(listener.Told, std::this_thread::get_id());
}

}  // namespace
}  // namespace vorl::test
