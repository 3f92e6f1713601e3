// The stepping rules as tables over small libraries: Next, Prev, Jump, the scroll bar and another
// view's request, with Skip Empty Slots on and off, empty slots at either end and in runs, and
// the enabled states of Prev and Next. The cases the window's own tests pin (tests/viewer/
// navigation_test.cpp) are here too, with the same outcomes.
#include <sstream>

#include "model_fixture.h"

namespace vorl::test {
namespace {

// A library written as one character a record: 'i' an image of 2 × 2 pixels, 'r' one of 4 × 2
// (not empty), '.' a 1 × 1 placeholder and '4' a 4 × 1 one (empty slots both ways), '0' a 0 × 0
// record and 'z' one of 0 × 5 (empty going forward only), 'W' a record stored 3000 × 10 (shown
// as 0 × 10: empty going forward once it was shown).
std::vector<TestRecord> Library(const std::string& records) {
  std::vector<TestRecord> out;
  for (const char c : records) {
    switch (c) {
      case 'i':
        out.push_back(PatternRecord(2, 2));
        break;
      case 'r':
        out.push_back(PatternRecord(4, 2));
        break;
      case '.':
        out.push_back(PatternRecord(1, 1));
        break;
      case '4':
        out.push_back(PatternRecord(4, 1));
        break;
      case '0':
        out.push_back(PatternRecord(0, 0));
        break;
      case 'z':
        out.push_back(PatternRecord(0, 5));
        break;
      case 'W':
        out.push_back(PatternRecord(3000, 10));
        break;
      default:
        ADD_FAILURE() << "unknown record " << c;
    }
  }
  return out;
}

// Actions, separated by blanks: N Next, P Prev, J<n> Jump, S<n> the scroll bar moved to n,
// G+ and G- a page of the scroll bar forward and back, H and E its first and last position, B<n>
// and F<n> another view asking to show image n backward or forward, R the shown image shown
// again.
void Perform(ViewerModel& model, const std::string& actions) {
  std::istringstream words(actions);
  std::string word;
  while (words >> word) {
    if (word == "G+" || word == "G-") {
      model.StepPage(word == "G-" ? -1 : 1);
      continue;
    }
    const int n = word.size() > 1 ? std::stoi(word.substr(1)) : 0;
    switch (word[0]) {
      case 'N':
        model.Next();
        break;
      case 'P':
        model.Prev();
        break;
      case 'J':
        model.Jump(n);
        break;
      case 'S':
        model.SetPosition(n);
        break;
      case 'B':
        model.ShowImage(n, true);
        break;
      case 'F':
        model.ShowImage(n, false);
        break;
      case 'R':
        model.ReloadShown();
        break;
      case 'H':
        model.First();
        break;
      case 'E':
        model.Last();
        break;
      default:
        ADD_FAILURE() << "unknown action " << word;
    }
  }
}

struct StepCase {
  const char* Name;
  const char* Records;
  bool Skip;
  const char* Actions;
  int Shown;   // the image shown afterwards
  bool Empty;  // marked " <empty slot>"
  bool Prev;   // Prev and Next enabled
  bool Next;
};

class SteppingTest : public ModelTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(SteppingTest, EndsWhereTheRulesSay) {
  const StepCase& c = GetParam();
  FModel.SetSkipEmpty(c.Skip);
  OpenWith(1, Library(c.Records));
  Perform(FModel, c.Actions);
  EXPECT_EQ(Shown(), c.Shown);
  EXPECT_EQ(FModel.EmptyShown(), c.Empty);
  EXPECT_EQ(FModel.PrevEnabled(), c.Prev);
  EXPECT_EQ(FModel.NextEnabled(), c.Next);
  // The scroll bar stands at the image shown after every step.
  EXPECT_EQ(FModel.Position(), c.Shown);
  // The picture is the shown record's, as shown (an oversized record 0 wide).
  EXPECT_EQ(FModel.Picture().Width(), FModel.ShownWidth());
  EXPECT_EQ(FModel.Picture().Height(), FModel.ShownHeight());
}

constexpr bool kSkip = true;
constexpr bool kShowAll = false;

INSTANTIATE_TEST_SUITE_P(
    Cases, SteppingTest,
    ::testing::Values(
        // Six images: Prev disabled at the first, Next at the last.
        StepCase{"sixAtOpen", "iiiiii", kSkip, "", 0, false, false, true},
        StepCase{"sixToTheEnd", "iiiiii", kSkip, "N N N N N", 5, false, true, false},
        StepCase{"sixNextAtTheEndDoesNothing", "iiiiii", kSkip, "N N N N N N N", 5, false, true,
                 false},
        StepCase{"sixBackOne", "iiiiii", kSkip, "N N N N N P", 4, false, true, true},
        StepCase{"sixBackToTheFirst", "iiiiii", kSkip, "N N P P", 0, false, false, true},
        StepCase{"sixPrevAtTheFirstDoesNothing", "iiiiii", kSkip, "P P", 0, false, false, true},
        // Not skipping, an empty slot is marked and stays shown.
        StepCase{"emptySlotShownWhenNotSkipping", "i.i", kShowAll, "N", 1, true, true, true},
        // Skipping passes a run both ways.
        StepCase{"skipForwardOverARun", "iii...i", kSkip, "N N N", 6, false, true, false},
        StepCase{"skipBackOverARun", "iii...i", kSkip, "N N N P", 2, false, true, true},
        // 4 × 1 is empty both ways, 4 × 2 is not.
        StepCase{"fourByOneForward", "i4r4i", kShowAll, "N", 1, true, true, true},
        StepCase{"fourByTwoIsAnImage", "i4r4i", kShowAll, "N N", 2, false, true, true},
        StepCase{"fourByOneBackward", "i4r4i", kShowAll, "N N N N P", 3, true, true, true},
        // A 0 × 0 record is skipped going back as well: Prev, a step back and a page back of the
        // scroll bar all stay back past it.
        StepCase{"zeroSizedSkippedForward", "i0zi", kSkip, "N", 3, false, true, false},
        StepCase{"zeroSizedSkippedByPrev", "i0zi", kSkip, "N P", 0, false, false, true},
        StepCase{"zeroSizedSkippedByAStepBack", "i0zi", kSkip, "N S2", 0, false, false, true},
        StepCase{"zeroSizedSkippedByAPageBack", "i0zi", kSkip, "N G-", 0, false, false, true},
        StepCase{"zeroSizedSkippedByHome", "i0zi", kSkip, "N H", 0, false, false, true},
        StepCase{"aPageForward", "iiiiiiiiiiiiii", kSkip, "N G+", 11, false, true, true},
        StepCase{"aPageForwardStopsAtTheEnd", "iiiiii", kSkip, "G+", 5, false, true, false},
        StepCase{"endShowsTheLast", "iiiiii", kSkip, "E", 5, false, true, false},
        StepCase{"endOntoATrailingRun", "ii...", kSkip, "E", 4, true, true, false},
        StepCase{"negativeScrollStopsAtTheStart", "i0zi", kSkip, "N S-7", 0, false, false, true},
        // Not skipping, Prev onto a 0-wide record: the backward test lets it stand, and the scroll
        // bar's Next step shows it again, marked by the forward test.
        StepCase{"prevOntoZeroWideNotSkipping", "i0i", kShowAll, "N N P", 1, true, true, true},
        // Nothing before to stop on: Prev is disabled and stays put.
        StepCase{"noImageBeforeAtOpen", "0.zii", kSkip, "", 3, false, false, true},
        StepCase{"noImageBeforePrevStays", "0.zii", kSkip, "P", 3, false, false, true},
        StepCase{"noImageBeforeBackFromTheNext", "0.zii", kSkip, "N P", 3, false, false, true},
        StepCase{"leadingEmptySlotsSkippedAtOpen", "..ii", kSkip, "", 2, false, false, true},
        StepCase{"leadingEmptySlotsShownNotSkipping", "..ii", kShowAll, "", 0, true, false, true},
        StepCase{"scrollBackOntoLeadingRun", "...ii", kSkip, "S0", 3, false, false, true},
        // Empty slots at the end: Next stops on the last one, with nothing after it.
        StepCase{"trailingRunEndsOnTheLast", "ii..", kSkip, "N N", 3, true, true, false},
        StepCase{"trailingRunBack", "ii..", kSkip, "N N P", 1, false, true, true},
        // Jump: a number outside the library or not a record does nothing; an empty slot skips on.
        StepCase{"jumpToAnImage", "iii.i", kSkip, "N J2", 2, false, true, true},
        StepCase{"jumpToTheLast", "iii.i", kSkip, "N J4", 4, false, true, false},
        StepCase{"jumpNegative", "iii.i", kSkip, "N J-1", 1, false, true, true},
        StepCase{"jumpPastTheEnd", "iii.i", kSkip, "N J5", 1, false, true, true},
        StepCase{"jumpHuge", "iii.i", kSkip, "N J2147483647", 1, false, true, true},
        StepCase{"jumpToAnEmptySlotSkips", "iii.i", kSkip, "N J3", 4, false, true, false},
        StepCase{"jumpToAnEmptySlotShown", "iii.i", kShowAll, "N J3", 3, true, true, true},
        StepCase{"jumpToZeroDisablesPrev", "iii", kSkip, "N N J0", 0, false, false, true},
        // The scroll bar: the image at its position, an empty run passed the way it moved.
        StepCase{"scrollForward", "iiiiiiii", kSkip, "S5", 5, false, true, true},
        StepCase{"scrollToTheStart", "iiiiiiii", kSkip, "S5 S0", 0, false, false, true},
        StepCase{"scrollPastTheEndStopsAtIt", "iiii", kSkip, "S99", 3, false, true, false},
        StepCase{"scrollForwardOntoARun", "i...i", kSkip, "S2", 4, false, true, false},
        StepCase{"scrollBackOntoARun", "i...i", kSkip, "N S3", 0, false, false, true},
        StepCase{"scrollBackOntoARunShown", "i...i", kShowAll, "N N N N S2", 2, true, true, true},
        // An oversized record shows empty (0 wide), which going forward is an empty slot.
        StepCase{"oversizedSkipped", "iWi", kSkip, "N", 2, false, true, false},
        StepCase{"oversizedShownEmpty", "iWi", kShowAll, "N", 1, true, true, true},
        // Another view asks: backward as Prev from the image after, forward as Jump.
        StepCase{"viewAsksBackward", "i..ii", kSkip, "B3", 3, false, true, true},
        StepCase{"viewAsksBackwardOntoARun", "i..ii", kSkip, "N B2", 0, false, false, true},
        StepCase{"viewAsksBackwardNothingBefore", "..ii", kSkip, "N B2", 2, false, false, true},
        StepCase{"viewAsksForwardOntoARun", "i..ii", kSkip, "F1", 3, false, true, true},
        StepCase{"viewAsksForTheLast", "i..ii", kSkip, "B4", 4, false, true, false},
        // Shown again: the same image.
        StepCase{"reloadKeepsTheImage", "iii", kSkip, "N R", 1, false, true, true},
        StepCase{"reloadKeepsAnEmptySlot", "i.i", kShowAll, "N R", 1, true, true, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// Skipping may pass over any number of empty slots in one step, without recursion.
TEST_F(ModelTest, SixtyThousandEmptySlotsPassInOneStep) {
  std::vector<TestRecord> records(60002, PatternRecord(1, 1));
  records.front() = PatternRecord(3, 3);
  records.back() = PatternRecord(7, 5);
  OpenWith(1, records);
  FModel.Next();
  EXPECT_EQ(Shown(), 60001);
  EXPECT_EQ(FModel.ShownWidth(), 7);
  FModel.Prev();
  EXPECT_EQ(Shown(), 0);
}

// Each step is announced once, however many slots it passed and whatever the scroll bar did; a
// step that changes nothing is not announced.
TEST_F(ModelTest, AStepIsAnnouncedOnceAndNothingIsAnnouncedWhenNothingMoves) {
  OpenWith(1, Library("i...ii"));
  FModel.Next();
  EXPECT_EQ(FHeard.Take(), std::vector<std::string>{"current 4"});
  FModel.Prev();
  EXPECT_EQ(FHeard.Take(), std::vector<std::string>{"current 0"});
  FModel.Prev();          // disabled
  FModel.Jump(9);         // not an image
  FModel.SetPosition(0);  // where the bar stands
  EXPECT_TRUE(FHeard.Take().empty());
  FModel.Jump(0);  // the same image read again
  EXPECT_EQ(FHeard.Take(), std::vector<std::string>{"current 0"});
  FModel.SetSkipEmpty(false);
  FModel.SetSkipEmpty(false);
  EXPECT_EQ(FHeard.Take(), std::vector<std::string>{"options"});
}

// Invert Background shows the same image again with index 0 as 255, and leaves the file alone.
TEST_F(ModelTest, InvertShowsTheSameImageAgainWithIndexZeroWhite) {
  TestRecord shown = PatternRecord(3, 2);
  shown.Pixels = {0, 7, 0, 0, 0, 9};
  OpenWith(1, {PatternRecord(2, 2), PatternRecord(0, 0), shown, PatternRecord(4, 4)});
  FModel.Jump(2);
  const Bytes before = ReadFileBytes(FPath);
  FHeard.Take();
  for (const bool invert : {true, false}) {
    FModel.SetInvert(invert);
    EXPECT_EQ(FHeard.Take(), (std::vector<std::string>{"current 2", "options"}));
    EXPECT_EQ(Shown(), 2);
    EXPECT_EQ(FModel.Position(), 2);
    EXPECT_EQ(FModel.Picture().Pixel(0, 1), invert ? 255 : 0);  // bottom row, first pixel
    EXPECT_EQ(FModel.Picture().Pixel(1, 1), 7);
  }
  EXPECT_EQ(ReadFileBytes(FPath), before);
}

// Nothing steps while no library is open.
TEST_F(ModelTest, NothingStepsWithoutALibrary) {
  FModel.Next();
  FModel.Prev();
  FModel.Jump(0);
  FModel.SetPosition(3);
  FModel.ShowImage(0, true);
  FModel.ReloadShown();
  EXPECT_EQ(FModel.Current(), 0);
  EXPECT_EQ(FModel.Position(), 0);
  EXPECT_FALSE(FModel.PrevEnabled());
  EXPECT_FALSE(FModel.NextEnabled());
  EXPECT_TRUE(FHeard.Take().empty());
}

}  // namespace
}  // namespace vorl::test
