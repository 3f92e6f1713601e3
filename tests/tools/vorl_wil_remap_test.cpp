// Runs the built vorl-wil remap on real files.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/run_wil.h"
#include "support/test_library.h"

namespace vorl {
namespace {

using test::Bytes;
using test::PatternRecord;
using test::TempDir;
using test::TestRecord;

using test::ReadText;
using test::RunResult;

using test::RunWil;

// Two records of a type-2 library; pixels 3 4 5 6 / 248 249 250 251, placement X 4 in the first.
std::vector<TestRecord> Records() {
  // The second record holds 249 from the start, so a pair that maps 249 can be told from one that
  // produces it.
  return {PatternRecord(2, 2, 3, 4, 0), PatternRecord(4, 1, 248)};
}

TEST(VorlWilRemap, RewritesThePixelsOfTheRangeFirstPairWinning) {
  TempDir dir;
  const std::string path = test::WriteTestLibrary(dir.File("lib.wil"), 2, Records());
  // Each stored pixel is looked up once, in the pairs as typed: 4:249 turns 4 into 249, and 249:7
  // acts only on pixels that were 249 before the run. The second pair for 4 loses to the first, so
  // no pixel becomes 1.
  const RunResult result = RunWil(dir, {"remap", path, "0", "1", "4:249", "249:7", "4:1"});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Err, "");  // no progress line when stderr is not a terminal
  EXPECT_EQ(result.Out, "rewrote images 0 to 1\n");

  Bytes expected = test::LibraryBytes(2, Records());
  const size_t first = 1084 + 12;                  // pixels of image 0
  // 1096 + 4 pixels + the next record's 12-byte header = 1112.
  const size_t second = first + 4 + 12;            // pixels of image 1
  expected[first + 1] = 249;                       // 4 → 249, not chained on to 7
  expected[second + 1] = 7;                        // 249 → 7
  EXPECT_EQ(test::ReadFileBytes(path), expected);  // placement X (4) untouched
}

TEST(VorlWilRemap, ARangeOutsideTheLibraryOrNotNumericIsRefused) {
  TempDir dir;
  const std::string path = test::WriteTestLibrary(dir.File("lib.wil"), 2, Records());
  const struct {
    const char* Start;
    const char* End;
    // The whole of stderr, so no usage text may follow it.
    const char* Message;
  } cases[] = {{"0", "2", "Range must be valid!\n"}, {"zero", "1", "Range must be numeric!\n"}};
  // Images are numbered 0 and 1, so END 2 is one past the last. Both cases exit with 1, not the 2
  // of a malformed command line.
  for (const auto& c : cases) {
    const RunResult result = RunWil(dir, {"remap", path, c.Start, c.End, "4:249"});
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Err, c.Message);
    EXPECT_EQ(result.Out, "");
  }
  EXPECT_EQ(test::ReadFileBytes(path), test::LibraryBytes(2, Records()));
}

TEST(VorlWilRemap, AWrongCommandLineIsAUsageError) {
  TempDir dir;
  const std::string path = test::WriteTestLibrary(dir.File("lib.wil"), 2, Records());
  // In turn: no pair at all, a target one above the byte range 0 to 255, and a pair without its
  // colon.
  const std::vector<std::vector<std::string>> commandLines = {{"remap", path, "0", "1"},
                                                              {"remap", path, "0", "1", "4:256"},
                                                              {"remap", path, "0", "1", "4"}};
  for (const auto& args : commandLines) {
    const RunResult result = RunWil(dir, args);
    EXPECT_EQ(result.ExitCode, 2) << args.back();
    EXPECT_NE(result.Err.find("Usage: vorl-wil remap LIBRARY START END FROM:TO"), std::string::npos)
        << result.Err;
  }
  EXPECT_EQ(test::ReadFileBytes(path), test::LibraryBytes(2, Records()));
}

}  // namespace
}  // namespace vorl
