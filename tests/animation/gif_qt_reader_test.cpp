// Reads the animated GIF back with Qt's reader, which composes the frames as a viewer does.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <QString>

#include "animation/animation_frames.h"
#include "animation/animation_gif.h"
#include "library/library_file.h"
#include "library/library_walk.h"
#include "library/palette.h"
#include "support/test_library.h"

namespace vorl {
namespace {

TEST(AnimationGifQtReader, EachComposedFrameShowsItsImageAloneOnTransparency) {
  test::TempDir dir;
  // Three frames of differing sizes and placements with index 0 inside them.
  const std::vector<test::TestRecord> records = {test::PatternRecord(5, 4, 0, -3, -4),
                                                 test::PatternRecord(2, 6, 250, 0, -7),
                                                 test::PatternRecord(7, 1, 60, -5, 1)};
  const std::string path = test::WriteTestLibrary(dir.File("a.wil"), 2, records);
  FileStream library;
  int type = 0;
  LibraryIndex index;
  ASSERT_TRUE(OpenLibraryStream(path, FileMode::Read, library, type));
  ASSERT_TRUE(WalkLibrary(library, type, index));
  // The placements span x from -5 to 2 and y from -7 to 2, so the canvas is 7 x 9 and the first
  // two frames overlap on it.
  const AnimationLayout layout = LayOutAnimation(index, 0, 2, true);
  ASSERT_TRUE(WriteAnimationGif(library, type, index, layout, dir.File("a.gif"), 25, false, 0));

  QImageReader reader(QString::fromStdString(dir.File("a.gif")));
  ASSERT_TRUE(reader.supportsAnimation());
  EXPECT_EQ(reader.imageCount(), 3);
  EXPECT_EQ(reader.loopCount(), -1);  // for ever
  for (size_t k = 0; k < layout.Frames.size(); ++k) {
    SCOPED_TRACE(k);
    QImage composed;
    ASSERT_TRUE(reader.read(&composed)) << reader.errorString().toStdString();
    // 25 frames a second is a delay of 4 hundredths in the GIF, which Qt reports as 40
    // milliseconds.
    EXPECT_EQ(reader.nextImageDelay(), 40);
    // A fixed 32-bit format with alpha lets the pixels below be compared directly, whatever format
    // the reader chose.
    composed = composed.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(composed.size(), QSize(layout.CanvasWidth, layout.CanvasHeight));
    const AnimationFrame& frame = layout.Frames[k];
    const test::TestRecord& record = records[static_cast<size_t>(frame.Image)];
    // The whole canvas is compared, not just the frame's rectangle, so anything left over from the
    // frame before fails as a pixel that should be transparent.
    for (int y = 0; y < composed.height(); ++y) {
      for (int x = 0; x < composed.width(); ++x) {
        // Canvas coordinates become frame coordinates; a negative result lies left of or above the
        // frame.
        const int fx = x - frame.X;
        const int fy = y - frame.Y;
        int stored = 0;  // outside the frame: the transparent background
        if (fx >= 0 && fy >= 0 && fx < frame.Width && fy < frame.Height) {
          // Records store the bottom row first, while the composed image starts at the top: in a
          // record 4 rows high, the frame's row 0 is stored row 3.
          const auto row = static_cast<size_t>(record.Height - 1 - fy);
          stored = record.Pixels[row * record.Width + static_cast<size_t>(fx)];
        }
        const QRgb pixel = composed.pixel(x, y);
        if (stored == 0) {
          EXPECT_EQ(qAlpha(pixel), 0) << x << ", " << y;
        } else {
          const Rgb& colour = BuiltInPalette()[static_cast<size_t>(stored)];
          // qRgb sets alpha to 255, so this also requires the pixel to be fully opaque.
          EXPECT_EQ(pixel, qRgb(colour.red, colour.green, colour.blue)) << x << ", " << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vorl
