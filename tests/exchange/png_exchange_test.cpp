// Pictures that leave a library as indexed PNGs and come back, as they are or through an editor
// that saved them in true colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "colour/palette_match.h"
#include "exchange/export_image.h"
#include "exchange/import_image.h"
#include "exchange_test_support.h"
#include "library/palette.h"
#include "library/record_loader.h"
#include "platform/decoded_picture.h"
#include "platform/file_stream.h"
#include "platform/paths.h"
#include "platform/picture_file.h"
#include "platform/png_codec.h"
#include "platform/png_reader.h"
#include "support/picture_tools.h"
#include "support/test_pictures.h"

namespace vorl {
namespace {

using test::Bytes;
using test::PatternRecord;
using test::TempDir;
using test::TestRecord;
using test::WalkedLibrary;

// 37 x 23 gives 851 pixels, enough to hold all 256 indexes. The width is not a multiple of four,
// so BMP rows need padding.
constexpr int kWidth = 37;
constexpr int kHeight = 23;

// Image 1 (slot 2) is the one exported and imported; its pixels use 256 different indexes.
std::vector<TestRecord> Records() {
  // The last record has no pixels; the export test uses it as slot 3 for the empty file.
  return {PatternRecord(3, 3, 100, 1, 2), PatternRecord(kWidth, kHeight, 7, -12, 7),
          PatternRecord(0, 0, 0, 3, 4)};
}

Bitmap8 RecordOf(WalkedLibrary& library, int slot) {
  Bitmap8 picture;
  // Set here because callers save this picture as a PNG or compare its palette, and an indexed PNG
  // is taken index for index only with the library's palette.
  picture.SetPalette(BuiltInPalette());
  // ASSERT_TRUE returns without a value and cannot be used in a function that returns a picture.
  // After a failure here the caller goes on with whatever was loaded.
  EXPECT_TRUE(LoadRecordPicture(library.File, library.Type, library.Index, slot, false, picture));
  return picture;
}

DecodedPicture ReadPng(const std::string& path) {
  DecodedPicture picture;
  EXPECT_TRUE(LoadPngFile(path, picture).IsOk()) << path;
  return picture;
}

TEST(PngExport, HoldsTheLibraryPaletteAndTheRecordsIndexes) {
  for (int type : {1, 2}) {
    SCOPED_TRACE(type);
    TempDir dir;
    WalkedLibrary library(dir.File("a.wil"), type, Records());
    const std::string path = dir.File("out/000001.png");
    ASSERT_TRUE(CreateFolders(dir.File("out")));
    ASSERT_TRUE(ExportRecord(library.File, library.Type, library.Index, 2, false, path,
                             PictureFormat::Png));
    const DecodedPicture png = ReadPng(path);
    ASSERT_TRUE(png.Indexed);
    EXPECT_EQ(png.Image.Palette(), BuiltInPalette());
    EXPECT_TRUE(png.Image.SamePixels(RecordOf(library, 2)));
    // The placement file is written as for a BMP.
    std::string placement;
    ASSERT_TRUE(ReadWholeFile(dir.File("out/Placements/000001.txt"), placement, 100));
    EXPECT_EQ(placement, "-12\r\n7");
    // A record without pixels gives an empty file, read back as an empty picture.
    const std::string empty = dir.File("out/000002.png");
    ASSERT_TRUE(ExportRecord(library.File, library.Type, library.Index, 3, false, empty,
                             PictureFormat::Png));
    // PNG does not allow a width or height of zero, so a record without pixels cannot be stored as
    // a real PNG.
    EXPECT_EQ(test::ReadFileBytes(empty).size(), 0u);
  }
}

TEST(PngImport, IndexedPngWithTheLibraryPaletteIsTakenIndexForIndex) {
  for (int type : {1, 2}) {
    SCOPED_TRACE(type);
    TempDir dir;
    WalkedLibrary library(dir.File("a.wil"), type, Records());
    Bitmap8 picture = RecordOf(library, 2);
    // With 23 rows and 37 columns the modulo never wraps: the changed pixels run from (0, 0) to
    // (22, 22).
    for (int y = 0; y < kHeight; ++y) picture.SetPixel(y % kWidth, y, 201);  // a changed diagonal
    // An editor may write only the palette entries up to the highest index in use; the indexes
    // still mean the library's colours.
    ASSERT_TRUE(SavePngFile(dir.File("edited.png"), picture));
    const Bytes before = test::ReadFileBytes(library.Path);
    const ImportOutcome outcome =
        ImportBitmap(library.File, library.Type, library.Index, 2, dir.File("edited.png"));
    ASSERT_TRUE(outcome.Imported()) << outcome.Result.Message();
    EXPECT_FALSE(outcome.Mapped);
    EXPECT_TRUE(RecordOf(library, 2).SamePixels(picture));
    // Shows that the import really wrote; the comparison of pictures alone would also pass if the
    // edit had changed nothing.
    EXPECT_NE(test::ReadFileBytes(library.Path), before);
  }
}

// Refusals keep the design's order and texts: size first, then depth; a picture whose colours can
// be mapped says so, a 4-bit bitmap does not; nothing is written.
TEST(PngImport, RefusalsWriteNothing) {
  TempDir dir;
  WalkedLibrary library(dir.File("a.wil"), 1, Records());
  Bitmap8 otherPalette = RecordOf(library, 2);
  Palette256 reversed = BuiltInPalette();
  // The same 256 colours in opposite order: entry 0 becomes entry 255. Taken index for index the
  // picture would show wrong colours, so it is refused, but its colours can be mapped.
  std::reverse(reversed.begin(), reversed.end());
  otherPalette.SetPalette(reversed);
  ASSERT_TRUE(SavePngFile(dir.File("other-palette.png"), otherPalette));
  // One column too wide but with the right palette, so the size is the only reason to refuse it.
  Bitmap8 wrongSize(kWidth + 1, kHeight);
  wrongSize.SetPalette(BuiltInPalette());
  ASSERT_TRUE(SavePngFile(dir.File("wrong-size.png"), wrongSize));
  test::WriteFileBytes(dir.File("rgb24.bmp"), test::Bmp24(kWidth, kHeight));
  const Bytes whole = test::ReadFileBytes(dir.File("other-palette.png"));
  // The PNG signature and the IHDR chunk take 8 + 25 = 33 bytes. Cut at 60, the file still states
  // its size and breaks off in what follows, so it fails as damaged and is not refused by size.
  test::WriteFileBytes(dir.File("cut.png"), Bytes(whole.begin(), whole.begin() + 60));
  // A true-colour picture of 8192 x 8192 (whose pixels could not even be decoded): refused by its
  // header's size before a pixel is read.
  test::WriteFileBytes(dir.File("huge.png"), test::PngWithJunkPixels(8192, 8192, 200 << 10));
  struct Case {
    const char* File;
    ImportRefusal Refusal;
    bool Mappable;
    // Null marks the damaged file, whose message is searched for its path and not compared as a
    // whole.
    const char* Text;
  };
  const Case cases[] = {
      {"other-palette.png", ImportRefusal::WrongDepth, true, "Incorrect Colour Depth!\t\t"},
      {"rgb24.bmp", ImportRefusal::WrongDepth, true, "Incorrect Colour Depth!\t\t"},
      {"wrong-size.png", ImportRefusal::WrongSize, false,
       "Incorrect Image Size!\t\t\r\rImport:    38 x 23\rExpected:  37 x 23"},
      {"cut.png", ImportRefusal::None, false, nullptr},
      {"huge.png", ImportRefusal::WrongSize, false,
       "Incorrect Image Size!\t\t\r\rImport:    8192 x 8192\rExpected:  37 x 23"},
  };
  const Bytes before = test::ReadFileBytes(library.Path);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    const ImportOutcome outcome =
        ImportBitmap(library.File, library.Type, library.Index, 2, dir.File(c.File));
    EXPECT_FALSE(outcome.Imported());
    EXPECT_EQ(outcome.Refusal, c.Refusal);
    EXPECT_EQ(outcome.Mappable, c.Mappable);
    if (c.Text != nullptr) {
      EXPECT_EQ(outcome.Result.Message(), c.Text);
    } else {  // a PNG cut short names the file
      EXPECT_NE(outcome.Result.Message().find("PNG picture is not valid: " + dir.File(c.File)),
                std::string::npos)
          << outcome.Result.Message();
    }
  }
  EXPECT_EQ(test::ReadFileBytes(library.Path), before);
}

// An exported picture saved again by an editor: in true colour (RGB, RGBA, 16 bits a channel,
// interlaced), with another palette, or as a 24-bit bitmap, partly repainted. Mapped back, every
// untouched pixel keeps its index exactly and every repainted one follows the rules.
struct EditorCase {
  const char* Name;
  bool Pillow;  // else ImageMagick
  // "IN" must be a whole argument and becomes the exported file. "OUT" may stand inside one, as in
  // "PNG48:OUT", and becomes the path of Output in the test's folder.
  std::vector<std::string> Args;
  const char* Output;
};

// Takes the source, the target and a mode. The mode "palette" repaints only the 6 x 5 block of
// palette colour; the others add 8 x 5 pixels of a foreign colour, 6 x 6 transparent ones and one
// of alpha 100. In mode "rgb" the conversion drops alpha, so the last two groups arrive as opaque
// colours.
constexpr const char* kRepaintScript = R"(
import sys
from PIL import Image
src, out, mode = sys.argv[1], sys.argv[2], sys.argv[3]
im = Image.open(src).convert('RGBA')
px = im.load()
for y in range(10, 15):
    for x in range(20, 26): px[x, y] = (0x55, 0x80, 0x97, 255)  # the palette's index 8
if mode != 'palette':  # a palette of 256 colours has no room for more
    for y in range(2, 7):
        for x in range(2, 10): px[x, y] = (1, 2, 3, 255)       # not a palette colour
    for y in range(15, 21):
        for x in range(30, 36): px[x, y] = (200, 10, 10, 0)      # transparent
    px[0, 22] = (9, 9, 9, 100)                                   # mostly transparent
if mode == 'rgb':
    im.convert('RGB').save(out)
elif mode == 'rgba':
    im.save(out)
else:  # an editor that keeps a palette of the colours in use, in its own order
    colours = sorted(set(im.convert('RGB').getdata()), reverse=True)
    where = {c: i for i, c in enumerate(colours)}
    p = Image.new('P', im.size)
    p.putdata([where[c] for c in im.convert('RGB').getdata()])
    flat = []
    for c in colours: flat += list(c)
    p.putpalette(flat)
    p.save(out)
)";

class EditorRoundTrip : public testing::TestWithParam<EditorCase> {};

TEST_P(EditorRoundTrip, UntouchedPixelsKeepTheirIndexes) {
  const EditorCase& c = GetParam();
  for (bool dither : {false, true}) {
    SCOPED_TRACE(testing::Message() << c.Name << (dither ? ", dithered" : ""));
    TempDir dir;
    WalkedLibrary library(dir.File("a.wil"), 2, Records());
    // Must be read before the import, which overwrites the record; each pixel is later judged
    // against it.
    const Bitmap8 original = RecordOf(library, 2);
    const std::string exported = dir.File("000001.png");
    ASSERT_TRUE(ExportRecord(library.File, library.Type, library.Index, 2, false, exported,
                             PictureFormat::Png));
    std::vector<std::string> args = c.Args;
    for (std::string& arg : args) {
      if (arg == "IN") arg = exported;
      if (const size_t at = arg.find("OUT"); at != std::string::npos) {
        arg.replace(at, 3, dir.File(c.Output));
      }
    }
    const test::RunResult run =
        c.Pillow ? test::RunPillow(dir, kRepaintScript, args) : test::RunImageMagick(dir, args);
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    const std::string edited = dir.File(c.Output);

    // Refused as before unless the mapping is asked for.
    const Bytes before = test::ReadFileBytes(library.Path);
    // Without mapping options the edited file is refused by depth, and Mappable tells the caller
    // that a second call with mapping can take it.
    const ImportOutcome refused =
        ImportBitmap(library.File, library.Type, library.Index, 2, edited);
    EXPECT_EQ(refused.Refusal, ImportRefusal::WrongDepth);
    EXPECT_TRUE(refused.Mappable);
    EXPECT_EQ(test::ReadFileBytes(library.Path), before);

    DecodedPicture colours;
    ASSERT_TRUE(LoadPictureFile(edited, colours));
    // The colours the editor really wrote. An indexed file is expanded through its own palette, so
    // the loop below needs no knowledge of which blocks were repainted.
    const RgbaImage seen = colours.Indexed ? ColoursOf(colours.Image) : colours.Colours;
    // The first option asks for mapping, the second for dithering.
    const ImportOutcome outcome = ImportBitmap(library.File, library.Type, library.Index, 2, edited,
                                               nullptr, nullptr, {true, dither});
    ASSERT_TRUE(outcome.Imported()) << outcome.Result.Message();
    EXPECT_TRUE(outcome.Mapped);
    const Bitmap8 imported = RecordOf(library, 2);

    PaletteMatcher matcher(BuiltInPalette());
    int untouched = 0;
    int repainted = 0;
    int64_t inexact = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        SCOPED_TRACE(testing::Message() << "pixel " << x << ", " << y);
        const uint8_t* p = seen.At(x, y);
        const Rgb was = BuiltInPalette()[original.Pixel(x, y)];
        // Opaque and of the old colour counts as untouched, even inside a repainted block. The
        // index itself must then survive, not merely a colour that looks the same, with dithering
        // as well as without.
        if (p[3] == 255 && Rgb{p[0], p[1], p[2]} == was) {
          ++untouched;
          ASSERT_EQ(imported.Pixel(x, y), original.Pixel(x, y));
          continue;
        }
        ++repainted;
        // Negative when the palette does not hold the colour.
        const int exact = matcher.ExactIndex(p[0], p[1], p[2]);
        // Alpha is judged before colour: below 128 a pixel becomes index 0, so the one of alpha
        // 100 gets 0 whatever its colour.
        if (p[3] < 128) {
          EXPECT_EQ(imported.Pixel(x, y), 0);
        } else if (exact >= 0 && p[3] == 255) {
          EXPECT_EQ(imported.Pixel(x, y), exact);
        } else if (!dither) {
          // Checked without dithering only, because dithering may choose an index other than the
          // nearest for such a pixel.
          EXPECT_EQ(imported.Pixel(x, y), matcher.NearestByScan(p[0], p[1], p[2]));
        }
        // Counts partly transparent pixels and opaque ones without an exact palette colour; fully
        // transparent ones do not count. For pillow-rgba that is 40 pixels of (1, 2, 3) plus the
        // one of alpha 100, 41 in all, without the 36 of alpha 0.
        if ((p[3] != 0 && p[3] != 255) || (p[3] == 255 && exact < 0)) ++inexact;
      }
    }
    EXPECT_EQ(outcome.InexactPixels, inexact);
    // These two bounds keep the loop from passing on a picture that tests nothing: more than 425
    // of the 851 pixels must be untouched, and at least the 30 of the smallest repaint must
    // differ.
    EXPECT_GT(untouched, kWidth * kHeight / 2);
    EXPECT_GE(repainted, 6 * 5);
  }
}

// ImageMagick includes both corners, so this fills 8 x 5 pixels, the same block as in the script.
// With antialiasing off no blended edge colours appear.
const std::string kDraw[] = {"+antialias", "-fill", "rgb(1,2,3)", "-draw", "rectangle 2,2 9,6"};

std::vector<std::string> Magick(std::vector<std::string> tail) {
  // ImageMagick works through its arguments in order: the picture is read first, then drawn on,
  // and the tail ends with the output.
  std::vector<std::string> args = {"IN"};
  args.insert(args.end(), std::begin(kDraw), std::end(kDraw));
  args.insert(args.end(), tail.begin(), tail.end());
  return args;
}

// The prefixes PNG48, PNG32 and BMP3 fix the format that is written; left to itself, ImageMagick
// may choose a smaller PNG colour type than the case is meant to test.
INSTANTIATE_TEST_SUITE_P(
    Editors, EditorRoundTrip,
    testing::Values(EditorCase{"pillow-rgb", true, {"IN", "OUT", "rgb"}, "rgb.png"},
                    EditorCase{"pillow-rgba", true, {"IN", "OUT", "rgba"}, "rgba.png"},
                    EditorCase{"pillow-other-palette", true, {"IN", "OUT", "palette"}, "p.png"},
                    EditorCase{"magick-rgb16", false, Magick({"-depth", "16", "PNG48:OUT"}),
                               "rgb16.png"},
                    EditorCase{"magick-rgba-interlaced", false,
                               Magick({"-interlace", "PNG", "PNG32:OUT"}), "rgba-i.png"},
                    EditorCase{"magick-bmp24", false, Magick({"BMP3:OUT"}), "rgb24.bmp"}),
    [](const testing::TestParamInfo<EditorCase>& info) {
      std::string name = info.param.Name;
      for (char& ch : name) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, so
        // "pillow-rgb" becomes "pillow_rgb". The names must stay distinct after this change.
        if (ch == '-') ch = '_';
      }
      return name;
    });

}  // namespace
}  // namespace vorl
