// Reading the window's settings: the order and type rules, without a window.
#include "viewer/viewer_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace vorl {
namespace {

// Copies the eight bytes of the double as they lie in memory, the form in which Zoom is stored.
// The reading cases use it to fill the key, and WriteSettingsTest compares the written bytes with
// it.
std::vector<uint8_t> Double(double value) {
  std::vector<uint8_t> bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

// Fill stores values in an empty key and Check looks at what was read from it. Name becomes part
// of the test's name, so it must be unique and, by GoogleTest's rules, made of letters, digits and
// underscores.
struct Case {
  const char* Name;
  std::function<void(SettingsKey&)> Fill;
  std::function<void(const ViewerSettings&)> Check;
};

class ReadSettingsTest : public ::testing::TestWithParam<Case> {};

TEST_P(ReadSettingsTest, FollowsTheOrderAndTypeRules) {
  // A new key for each case, so that no value stored by one case can be read in another.
  SettingsKey key;
  GetParam().Fill(key);
  GetParam().Check(ReadViewerSettings(key));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSettingsTest,
    ::testing::Values(Case{"nothingStored", [](SettingsKey&) {},
                           [](const ViewerSettings& s) {
                             // With an empty key Zoom stays 0 and HasZoom tells that it was not
                             // read. AutoEdit is true all the same, so its default is on and a
                             // stored 0 is needed to turn it off.
                             EXPECT_EQ(s.Zoom, 0.0f);
                             EXPECT_FALSE(s.HasZoom);
                             EXPECT_TRUE(s.AutoEdit);
                           }},
                      Case{"zoomButNoInvert",
                           [](SettingsKey& k) {
                             // Values are read in the order Zoom, Invert, Centre, ImageEditor,
                             // AutoEdit, and a missing Invert ends the reading. Centre and
                             // AutoEdit are stored here only to show that they are not reached.
                             k.SetBinary("Zoom", Double(2.0));
                             k.SetInt32("Centre", 1);
                             k.SetInt32("AutoEdit", 0);
                           },
                           [](const ViewerSettings& s) {
                             EXPECT_EQ(s.Zoom, 2.0f);
                             EXPECT_FALSE(s.HasInvert);
                             EXPECT_FALSE(s.HasCentre);
                             EXPECT_FALSE(s.HasAutoEdit);
                           }},
                      Case{"editorMissingAutoEditZero",
                           [](SettingsKey& k) {
                             // ImageEditor is the one left out here. Unlike a missing Invert, this
                             // does not end the reading: the editor counts as read with an empty
                             // text, and the 0 of AutoEdit after it still takes effect.
                             k.SetBinary("Zoom", Double(1.0));
                             k.SetInt32("Invert", 0);
                             k.SetInt32("Centre", 0);
                             k.SetInt32("AutoEdit", 0);
                           },
                           [](const ViewerSettings& s) {
                             EXPECT_TRUE(s.HasImageEditor);
                             EXPECT_EQ(s.ImageEditor, "");
                             EXPECT_TRUE(s.HasAutoEdit);
                             EXPECT_FALSE(s.AutoEdit);
                           }},
                      Case{"editorOfAnotherTypeEndsTheReading",
                           [](SettingsKey& k) {
                             k.SetBinary("Zoom", Double(1.0));
                             k.SetInt32("Invert", 1);
                             k.SetInt32("Centre", 1);
                             // An integer where a text is expected ends the reading, while a
                             // missing editor does not. AutoEdit is stored after it to show that
                             // the 0 is not picked up.
                             k.SetInt32("ImageEditor", 5);
                             k.SetInt32("AutoEdit", 0);
                           },
                           [](const ViewerSettings& s) {
                             // What was read before the stop is kept: Invert and Centre come
                             // earlier in the order than the editor.
                             EXPECT_TRUE(s.Invert && s.Centre);
                             EXPECT_FALSE(s.HasImageEditor);
                             EXPECT_FALSE(s.HasAutoEdit);
                           }},
                      Case{"zoomAsIntegerEndsAtOnce",
                           [](SettingsKey& k) {
                             // Zoom must be binary. It is first in the order, so the wrong type
                             // here leaves even a well-formed Invert unread.
                             k.SetInt32("Zoom", 4);
                             k.SetInt32("Invert", 1);
                           },
                           [](const ViewerSettings& s) {
                             EXPECT_FALSE(s.HasZoom);
                             EXPECT_FALSE(s.HasInvert);
                           }},
                      Case{"zoomOfFourBytesEndsAtOnce",
                           [](SettingsKey& k) {
                             // The type is right but the length is not: four bytes instead of the
                             // eight of a double. That counts as a wrong type does and ends the
                             // reading.
                             k.SetBinary("Zoom", {0, 0, 128, 64});
                             k.SetInt32("Invert", 1);
                           },
                           [](const ViewerSettings& s) { EXPECT_FALSE(s.HasInvert); }},
                      Case{"nonzeroIntegerIsChecked",
                           [](SettingsKey& k) {
                             k.SetBinary("Zoom", Double(0.5));
                             // Minus 3 must read as true, so the flag is a comparison with zero
                             // and not with 1.
                             k.SetInt32("Invert", -3);
                             k.SetInt32("Centre", 0);
                           },
                           [](const ViewerSettings& s) {
                             EXPECT_EQ(s.Zoom, 0.5f);
                             EXPECT_TRUE(s.Invert);
                             EXPECT_FALSE(s.Centre);
                           }},
                      Case{"unusableZoomIsNotUsedButTheReadingGoesOn",
                           [](SettingsKey& k) {
                             // NaN has the right type and length, so the reading goes on to
                             // Invert. Only the number itself is dropped, which leaves Zoom at 0
                             // as if none had been stored.
                             k.SetBinary("Zoom", Double(std::numeric_limits<double>::quiet_NaN()));
                             k.SetInt32("Invert", 1);
                           },
                           [](const ViewerSettings& s) {
                             EXPECT_EQ(s.Zoom, 0.0f);
                             EXPECT_TRUE(s.Invert);
                           }},
                      Case{"hugeZoomIsNotUsed",
                           [](SettingsKey& k) { k.SetBinary("Zoom", Double(1e30)); },
                           [](const ViewerSettings& s) { EXPECT_EQ(s.Zoom, 0.0f); }}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(WriteSettingsTest, WritesFiveTypedValues) {
  SettingsKey key;
  // AutoEdit is written as false because true is what an empty key gives; a stored 0 can be told
  // from the default.
  WriteViewerSettings(key, 0.5f, true, false, "/opt/editor", false);
  // The zoom is passed as a float but stored as a double. 0.5 is exact in both, so the bytes can
  // be compared one for one.
  EXPECT_EQ(key.Find("Zoom")->Binary, Double(0.5));
  EXPECT_EQ(key.Find("Invert")->Integer, 1);
  EXPECT_EQ(key.Find("Centre")->Integer, 0);
  EXPECT_EQ(key.Find("ImageEditor")->Text, "/opt/editor");
  EXPECT_EQ(key.Find("AutoEdit")->Integer, 0);
  const ViewerSettings back = ReadViewerSettings(key);
  // AutoEdit is last in the order, so HasAutoEdit also proves that the reader got past the four
  // values written before it.
  EXPECT_TRUE(back.HasAutoEdit);
  EXPECT_EQ(back.Zoom, 0.5f);
}

// The picture format Export and Export Range propose: PNG only when stored as such; anything else
// (missing, another type, another text) proposes the design's BMP.
TEST(ExportFormatTest, ReadsPngOnlyWhenStoredAsSuchAndWritesItBack) {
  struct FormatCase {
    std::function<void(SettingsKey&)> Fill;
    PictureFormat Expected;
  };
  // The upper-case "PNG" shows that letter case does not matter in reading. The integer 1 must
  // give BMP, as a value of another type is not converted.
  const FormatCase cases[] = {
      {[](SettingsKey&) {}, PictureFormat::Bmp},
      {[](SettingsKey& k) { k.SetString(kExportFormatValue, "png"); }, PictureFormat::Png},
      {[](SettingsKey& k) { k.SetString(kExportFormatValue, "PNG"); }, PictureFormat::Png},
      {[](SettingsKey& k) { k.SetString(kExportFormatValue, "gif"); }, PictureFormat::Bmp},
      {[](SettingsKey& k) { k.SetInt32(kExportFormatValue, 1); }, PictureFormat::Bmp},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // These cases have no names, so the index is added to a failure message to tell which one
    // failed.
    SCOPED_TRACE(i);
    SettingsKey key;
    cases[i].Fill(key);
    EXPECT_EQ(ReadExportFormat(key), cases[i].Expected);
  }
  for (const PictureFormat format : {PictureFormat::Png, PictureFormat::Bmp}) {
    SettingsKey key;
    WriteExportFormat(key, format);
    EXPECT_EQ(ReadExportFormat(key), format);
    // The text is written in lower case, whatever spelling the reader accepts.
    EXPECT_EQ(key.Find(kExportFormatValue)->Text, format == PictureFormat::Png ? "png" : "bmp");
  }
}

}  // namespace
}  // namespace vorl
