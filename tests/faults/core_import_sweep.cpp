// The import row of the core writer sweep.
#include "exchange/import_image.h"

#include "builder/export_tree_fixture.h"
#include "faults/core_scene.h"
#include "platform/bmp_codec.h"
#include "platform/paths.h"

namespace vorl::test {

// Import into image 1 (5 x 3) from img/000001.bmp with img/Placements/000001.txt beside it.
void SetUpImport(Scene& s) {
  OpenWalked(s, ThreeRecords());
  ASSERT_TRUE(CreateFolders(s.File("img/Placements")));
  ASSERT_TRUE(SaveBmpFile(s.File("img/000001.bmp"), PictureOf(PatternRecord(5, 3, 100))));
  WriteFileBytes(s.File("img/Placements/000001.txt"), TextBytes("-5\r\n9"));
  s.Watch({"lib.wil"});
}
void RunImport(Scene& s) {
  s.Result = ImportBitmap(s.Stream, s.Type, s.Walked, 2, s.File("img/000001.bmp")).Result;
}
void CheckImportReference(Scene& s) {
  ASSERT_TRUE(s.Result.IsOk()) << s.Result.Message();
  EXPECT_NE(s.Now(), s.Before);
  EXPECT_EQ(s.Walked.PlacementX[2], -5);
}
Verdict CheckImport(FileOp op, int64_t, Scene& s, Scene& reference) {
  if (s.Result.IsOk() && s.Now() != reference.Now() && (op == FileOp::Open || op == FileOp::Read)) {
    // A placement file that cannot be read is not reported: the pixels go in, the record keeps its
    // placement bytes.
    Bytes expected = reference.Now().at("lib.wil");
    const auto at = static_cast<size_t>(s.Walked.Offsets[2]) + 4;
    const Bytes& before = s.Before.at("lib.wil");
    std::copy(before.begin() + static_cast<std::ptrdiff_t>(at),
              before.begin() + static_cast<std::ptrdiff_t>(at + 4),
              expected.begin() + static_cast<std::ptrdiff_t>(at));
    EXPECT_EQ(s.Now().at("lib.wil"), expected);
    return s.Now().at("lib.wil") == expected ? Verdict::Tolerated : Verdict::Wrong;
  }
  return AllOrNothing(s, reference);
}

}  // namespace vorl::test
