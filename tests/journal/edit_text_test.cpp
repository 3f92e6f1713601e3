/*
 * Pins the exact wording of edit descriptions, so a changed word, dash or comma fails here.
 */
#include <gtest/gtest.h>

#include "journal/edit_text.h"

namespace vorl {
namespace {

TEST(EditText, NamesEachKindOfEditWithGroupedNumbers) {
  EXPECT_EQ(ColourReplaceEditText(100, 5099), "Colour Replace of images 100\u20135,099");
  // Equal ends give the singular and one number, not 7–7.
  EXPECT_EQ(ColourReplaceEditText(7, 7), "Colour Replace of image 7");
  EXPECT_EQ(PlacementEditText(true, 12), "Placement X of image 12");
  EXPECT_EQ(PlacementEditText(false, 65534), "Placement Y of image 65,534");
  EXPECT_EQ(ImportEditText(1234567), "Import into image 1,234,567");
  EXPECT_EQ(MergeEditText("/data/extra/other.wil"), "Merge of other.wil");
  EXPECT_EQ(GroupedNumber(0), "0");
  // Three digits are the most that take no comma.
  EXPECT_EQ(GroupedNumber(999), "999");
  EXPECT_EQ(GroupedNumber(-1000), "-1,000");
}

}  // namespace
}  // namespace vorl
