/*
 * Draws a four-colour 2 × 2 bitmap through the picture widget and compares single pixels, so
 * blended colours or shifted block edges fail a test. Both widget tests build the bitmap with one
 * helper and paint the view into an image with another; the last test checks the indexed
 * conversion without a widget.
 */
#include "ui/picture_view.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "ui/bitmap_image.h"

namespace vorl {
namespace {

// No pixel is black, so the black that Render fills in first can't pass for a source colour.
Bitmap8 TwoByTwo() {
  Bitmap8 bitmap(2, 2);
  Palette256 palette{};
  palette[1] = {255, 0, 0};
  palette[2] = {0, 255, 0};
  palette[3] = {0, 0, 255};
  palette[4] = {255, 255, 255};
  bitmap.SetPalette(palette);
  bitmap.SetPixel(0, 0, 1);
  bitmap.SetPixel(1, 0, 2);
  bitmap.SetPixel(0, 1, 3);
  bitmap.SetPixel(1, 1, 4);
  return bitmap;
}

QImage Render(PictureView& view) {
  QImage out(view.size(), QImage::Format_RGB32);
  out.fill(Qt::black);
  view.render(&out);
  return out;
}

TEST(PictureViewTest, StretchedDrawingIsNearestNeighbour) {
  PictureView view;
  view.SetBitmap(TwoByTwo());
  view.SetStretchedSize(16, 16);  // 800 %
  const QImage shown = Render(view);
  // Every 8 × 8 block holds exactly one source colour, edges included.
  for (const QPoint corner : {QPoint(0, 0), QPoint(7, 7), QPoint(0, 7), QPoint(7, 0)}) {
    EXPECT_EQ(shown.pixel(corner), qRgb(255, 0, 0));
  }
  // 16 / 2 gives 8 drawn pixels for each source pixel, so x = 8 is the first column of the green
  // block.
  EXPECT_EQ(shown.pixel(8, 0), qRgb(0, 255, 0));
  EXPECT_EQ(shown.pixel(15, 7), qRgb(0, 255, 0));
  EXPECT_EQ(shown.pixel(0, 8), qRgb(0, 0, 255));
  EXPECT_EQ(shown.pixel(15, 15), qRgb(255, 255, 255));
}

TEST(PictureViewTest, HalfSizeAndNaturalSize) {
  PictureView view;
  view.SetBitmap(TwoByTwo());
  view.SetNaturalSize();
  EXPECT_EQ(view.size(), QSize(2, 2));
  EXPECT_EQ(Render(view).pixel(1, 1), qRgb(255, 255, 255));
  view.SetStretchedSize(1, 1);
  EXPECT_EQ(view.size(), QSize(1, 1));
  const QRgb sampled = Render(view).pixel(0, 0);
  // Which source pixel is picked stays open; an average of all four would be a grey near (127,
  // 127, 127) and fail.
  EXPECT_TRUE(sampled == qRgb(255, 0, 0) || sampled == qRgb(255, 255, 255) ||
              sampled == qRgb(0, 255, 0) || sampled == qRgb(0, 0, 255))
      << "no blending: one of the source colours";
}

TEST(BitmapImageTest, IndexedImageKeepsIndexesAndPalette) {
  const QImage image = ToIndexedImage(TwoByTwo());
  ASSERT_EQ(image.format(), QImage::Format_Indexed8);
  EXPECT_EQ(image.pixelIndex(0, 0), 1);
  EXPECT_EQ(image.pixelIndex(1, 1), 4);
  EXPECT_EQ(image.color(3), qRgb(0, 0, 255));
  EXPECT_EQ(image.colorCount(), 256);
  EXPECT_TRUE(ToIndexedImage(Bitmap8(0, 5)).isNull());
}

}  // namespace
}  // namespace vorl
