/*
 * Runs the built vorl-wil and the demo maker as separate processes and compares exit code, stdout
 * and stderr, often byte for byte, so a change of wording in the tools breaks these tests. Each
 * test works in a temporary folder of its own and makes there any library it reads. One table of
 * commands drives the help checks: each row is compared with the command's own help, the general
 * help and the manual page that the build makes. Exit 0 means done, 1 a failed operation and 2 a
 * wrong command line.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_stream.h"
#include "support/run_program.h"
#include "support/run_wil.h"
#include "support/test_library.h"
#include "vorl_version.h"

namespace vorl {
namespace {

using test::Bytes;
using test::PatternRecord;
using test::TempDir;
using test::TestRecord;

using test::ReadText;
using test::RunProgram;
using test::RunResult;

using test::RunWil;

TEST(VorlWilInfo, ListsTypeCountAndEveryRecordAsStored) {
  TempDir dir;
  // The records cover a negative placement, a record with no width and so no pixels, and the two
  // ends of the signed 16-bit range.
  const std::vector<TestRecord> records = {PatternRecord(4, 2, 1, -12, 7), PatternRecord(0, 5),
                                           PatternRecord(3000, 1, 0, 32767, -32768)};
  const std::string path = test::WriteTestLibrary(dir.File("three.wil"), 2, records);
  const RunResult result = RunWil(dir, {"info", path});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Err, "");
  // Columns: image, file offset, width, height, placement X, placement Y. Offsets follow from a
  // 1084-byte library header and 12 bytes before each record's pixels: 1084 + 12 + 4 × 2 = 1104,
  // and 1104 + 12 + 0 = 1116.
  EXPECT_EQ(result.Out,
            "type 2\n"
            "records 3\n"
            "0\t1084\t4\t2\t-12\t7\n"
            "1\t1104\t0\t5\t0\t0\n"
            "2\t1116\t3000\t1\t32767\t-32768\n");

  test::WriteFileBytes(dir.File("one.wil"), test::LibraryBytes(1, {PatternRecord(1, 1)}));
  EXPECT_EQ(RunWil(dir, {"info", dir.File("one.wil")}).Out,
            "type 1\nrecords 1\n0\t1080\t1\t1\t0\t0\n");
}

TEST(VorlWilInfo, UnopenableOrEmptyLibraryFails) {
  TempDir dir;
  test::WriteFileBytes(dir.File("header.wil"), test::LibraryBytes(1, {}));
  test::WriteTestLibrary(dir.File("held.wil"), 1, {PatternRecord(2, 2)});
  // Must stay open until the loop ends: the refusal of held.wil rests on it.
  FileStream holder;  // the viewer holding its library
  ASSERT_TRUE(holder.Open(dir.File("held.wil"), FileMode::ReadWrite));
  const std::pair<std::string, std::string> cases[] = {
      {dir.File("missing.wil"), "The file or its folder does not exist."},
      {dir.File("header.wil"), "The file holds no image."},
      {dir.File("held.wil"), "The file is in use by another program or another window."},
      {dir.Path(), "It is a folder, not a file."},
  };
  for (const auto& [path, reason] : cases) {
    const RunResult result = RunWil(dir, {"info", path});
    EXPECT_EQ(result.ExitCode, 1) << path;
    EXPECT_EQ(result.Out, "") << path;
    EXPECT_EQ(result.Err, "Error opening " + path + "\n" + reason + "\n");
  }
}

// The demo cut to 5,000 bytes: its first image is cut short and its header counts 55. info lists
// what the walk finds, as for any library, and says once on stderr what is missing; so does a
// command that reads an image of it.
TEST(VorlWilInfo, ALibraryCutShortIsListedWithALineOnStderr) {
  TempDir dir;
  ASSERT_EQ(
      RunProgram(dir, VORL_MAKE_DEMO_PATH, {dir.File("demo.wil"), dir.File("demo.wix")}).ExitCode,
      0);
  Bytes cut = test::ReadFileBytes(dir.File("demo.wil"));
  // Image 0 is 64 × 64: 1084 + 12 + 4096 = 5192, so 5000 falls inside its pixels, after its record
  // header.
  cut.resize(5000);
  test::WriteFileBytes(dir.File("cut.wil"), cut);
  const std::string said = "The library file " + dir.File("cut.wil") +
                           " ends inside image 0, and its header counts 55 images: it may have "
                           "been cut short. Its images are shown as far as the file holds them.\n";
  const RunResult info = RunWil(dir, {"info", dir.File("cut.wil")});
  EXPECT_EQ(info.ExitCode, 0);
  // Size and placement come from the record header, which is whole, so the image is listed
  // although its last 192 bytes are gone.
  EXPECT_EQ(info.Out, "type 2\nrecords 1\n0\t1084\t64\t64\t-32\t-32\n");
  EXPECT_EQ(info.Err, said);
  const RunResult exported = RunWil(dir, {"export", dir.File("cut.wil"), "0", dir.File("0.bmp")});
  EXPECT_EQ(exported.ExitCode, 0);
  EXPECT_EQ(exported.Err, said);
  // The whole demo says nothing.
  EXPECT_EQ(RunWil(dir, {"info", dir.File("demo.wil")}).Err, "");
}

TEST(VorlWil, UsageErrorsAndHelp) {
  TempDir dir;
  // No command, an unknown command, an unknown option, then info with too few and too many
  // libraries. The .wil files named are never made here, and exit 2 instead of 1 shows that the
  // arguments are counted before a file is opened.
  const std::vector<std::vector<std::string>> wrong = {
      {}, {"frobnicate"}, {"--frobnicate"}, {"info"}, {"info", "a.wil", "b.wil"}};
  for (const std::vector<std::string>& args : wrong) {
    const RunResult result = RunWil(dir, args);
    EXPECT_EQ(result.ExitCode, 2) << args.size();
    EXPECT_EQ(result.Out, "");
    EXPECT_NE(result.Err.find("Usage: vorl-wil"), std::string::npos) << result.Err;
  }
  // info without a library is an error above, but --help takes precedence over it.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"}, {"-h"}, {"info", "--help"}}) {
    const RunResult result = RunWil(dir, args);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Err, "");
    EXPECT_NE(result.Out.find("info LIBRARY"), std::string::npos) << result.Out;
  }
  const RunResult version = RunWil(dir, {"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Out, "vorl-wil " VORL_VERSION "\n");  // the project version
}

// Each command's help: on stdout with exit 0 wherever --help or -h stands; the usage line, a
// paragraph, every argument and option on a line of its own, the help option and the exit codes,
// wrapped to 79 columns. A wrong command line gets the usage line and where the help is, on stderr
// with exit 2.
struct HelpCase {
  std::string Command;
  // Text after the command name, compared character for character with the help and the manual
  // page.
  std::string Usage;
  // Each as it stands at the start of its line in the help, with an option's value where it takes
  // one.
  std::vector<std::string> Parameters;
};

// googletest finds this by argument-dependent lookup and uses it to show the parameter; without it
// a failure would show the raw bytes of the struct.
void PrintTo(const HelpCase& c, std::ostream* out) { *out << c.Command; }

// Hyphens as a manual page writes them.
std::string Roff(const std::string& text) {
  std::string out;
  // For example, --no-undo becomes \-\-no\-undo.
  for (const char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

// The manual page is made from the help's own table: its COMMANDS section is what vorl-wil prints
// for it, whole, between the page's fixed parts, with the version in its header.
TEST(VorlWilManPage, HoldsTheCommandsOfTheHelpsTable) {
  TempDir dir;
  const RunResult commands = RunWil(dir, {"--manpage-commands"});
  ASSERT_EQ(commands.ExitCode, 0);
  const std::string page = ReadText(VORL_WIL_MAN_PAGE);
  const size_t section = page.find("\n.SH COMMANDS\n");
  ASSERT_NE(section, std::string::npos);
  const size_t at = page.find(commands.Out);
  ASSERT_NE(at, std::string::npos);
  EXPECT_GT(at, section);
  // 16 is the length of the heading compared, which must follow the last command directly.
  EXPECT_EQ(page.compare(at + commands.Out.size(), 16, ".SH EXIT STATUS\n"), 0);
  // @ marks a placeholder, so the page's own text cannot use that character either.
  EXPECT_EQ(page.find('@'), std::string::npos) << "a placeholder was left";
  EXPECT_NE(page.find("\"vorl-wil " VORL_VERSION "\""), std::string::npos);
  // Five of these, undo, redo, history, sheet and anim, have no row in the help table below, so
  // this is where their entry in the page is checked.
  for (const char* name : {"info", "export", "import", "export-range", "build", "merge", "remap",
                           "undo", "redo", "history", "sheet", "anim"}) {
    EXPECT_NE(commands.Out.find(".TP\n\\fB" + Roff(name) + "\\fR"), std::string::npos) << name;
  }
}

class VorlWilHelp : public ::testing::TestWithParam<HelpCase> {};

TEST_P(VorlWilHelp, ShowsUsageArgumentsOptionsAndExitCodes) {
  const HelpCase& c = GetParam();
  TempDir dir;
  const std::string usage = "Usage: vorl-wil " + c.Command + ' ' + c.Usage + '\n';
  EXPECT_NE(RunWil(dir, {"--help"}).Out.find("\n  " + c.Command + ' ' + c.Usage + '\n'),
            std::string::npos);
  // The third form names a file that is never made here: help comes before the arguments are
  // looked at.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {c.Command, "--help"}, {c.Command, "-h"}, {c.Command, "a.wil", "1", "--help"}}) {
    const RunResult help = RunWil(dir, args);
    EXPECT_EQ(help.ExitCode, 0) << args.size();
    EXPECT_EQ(help.Err, "");
    // rfind with position 0 tests for a prefix. It is an ASSERT because the next line indexes past
    // the usage.
    ASSERT_EQ(help.Out.rfind(usage + "\n", 0), 0u) << help.Out;
    EXPECT_NE(help.Out.at(usage.size() + 1), ' ') << "a paragraph follows the usage";
    for (const std::string& name : c.Parameters) {
      // The indent and the two spaces after it tie the name to a line of its own.
      EXPECT_NE(help.Out.find("\n  " + name + "  "), std::string::npos) << name;
    }
    const size_t helpOption = help.Out.find("\n  -h, --help  ");
    ASSERT_NE(helpOption, std::string::npos);
    // 13 is the length of the text searched for up to the end of --help; the number of spaces from
    // there to the description may vary.
    const size_t helpText = help.Out.find_first_not_of(' ', helpOption + 13);
    EXPECT_EQ(help.Out.compare(helpText, 24, "show this help and exit\n"), 0);
    EXPECT_NE(help.Out.find("\nExit status:\n  0  done\n  1  the operation failed"),
              std::string::npos);
    EXPECT_NE(help.Out.find("\n  2  the command line was wrong"), std::string::npos);
    // Measured from behind the usage line, which is not wrapped and is longer than 79 for build,
    // for example.
    size_t start = usage.size();
    for (size_t end = help.Out.find('\n', start); end != std::string::npos;
         start = end + 1, end = help.Out.find('\n', start)) {
      EXPECT_LE(end - start, 79u) << help.Out.substr(start, end - start);
    }
  }
  // The manual page made by the build describes the command with the same usage and parameters.
  const std::string page = ReadText(VORL_WIL_MAN_PAGE);
  EXPECT_NE(page.find("\\fB" + Roff(c.Command) + "\\fR \\fI" + Roff(c.Usage) + "\\fR\n"),
            std::string::npos)
      << c.Command;
  for (const std::string& name : c.Parameters) {
    EXPECT_NE(page.find("\n.B " + Roff(name) + "\n"), std::string::npos) << name;
  }
  // Each command in the table needs at least one argument, so its bare name is an error.
  const RunResult wrong = RunWil(dir, {c.Command});
  EXPECT_EQ(wrong.ExitCode, 2);
  EXPECT_EQ(wrong.Out, "");
  EXPECT_EQ(wrong.Err.rfind("vorl-wil: ", 0), 0u) << wrong.Err;
  EXPECT_EQ(wrong.Err.substr(wrong.Err.find('\n') + 1),
            usage + "Try 'vorl-wil " + c.Command + " --help' for more information.\n");
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommand, VorlWilHelp,
    ::testing::Values(
        HelpCase{"info", "LIBRARY", {"LIBRARY"}},
        HelpCase{"export",
                 "LIBRARY IMAGE OUT.bmp [--invert] [--format bmp|png]",
                 {"LIBRARY", "IMAGE", "OUT.bmp", "--invert", "--format bmp|png"}},
        HelpCase{"import",
                 "LIBRARY IMAGE IN.bmp [--map-colours [--dither]] [--no-undo]",
                 {"LIBRARY", "IMAGE", "IN.bmp", "--map-colours", "--dither", "--no-undo"}},
        HelpCase{"export-range",
                 "LIBRARY FIRST LAST OFFSET FOLDER [--invert] [--format bmp|png]",
                 {"LIBRARY", "FIRST", "LAST", "OFFSET", "FOLDER", "--invert", "--format bmp|png"}},
        HelpCase{"build",
                 "SOURCE_LIBRARY IMAGE_FOLDER END_IMAGE NEW.wil NEW.wix [--fast] "
                 "[--map-colours [--dither]]",
                 {"SOURCE_LIBRARY", "IMAGE_FOLDER", "END_IMAGE", "NEW.wil", "NEW.wix", "--fast",
                  "--map-colours", "--dither"}},
        HelpCase{"merge",
                 "LIBRARY OTHER_LIBRARY [--no-undo]",
                 {"LIBRARY", "OTHER_LIBRARY", "--no-undo"}},
        HelpCase{"remap",
                 "LIBRARY START END FROM:TO [FROM:TO ...] [--no-undo]",
                 {"LIBRARY", "START", "END", "FROM:TO", "--no-undo"}}));

TEST(VorlMakeDemo, WritesALibraryThatInfoReads) {
  TempDir dir;
  for (const std::string type : {"1", "2"}) {
    const RunResult made = RunProgram(dir, VORL_MAKE_DEMO_PATH,
                                      {dir.File("demo.wil"), dir.File("demo.wix"), "--type", type});
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
    const RunResult info = RunWil(dir, {"info", dir.File("demo.wil")});
    EXPECT_EQ(info.ExitCode, 0);
    EXPECT_EQ(info.Out.rfind("type " + type + "\nrecords ", 0), 0u) << info.Out;
  }
  EXPECT_EQ(RunProgram(dir, VORL_MAKE_DEMO_PATH, {dir.File("d.wil"), dir.File("d.wix")}).ExitCode,
            0);
  EXPECT_EQ(test::ReadFileBytes(dir.File("d.wil")).at(0), 0x19);  // type 2 unless told otherwise

  // No index path, a type other than 1 or 2, and --type without its value.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{dir.File("d.wil")},
                                             {dir.File("d.wil"), dir.File("d.wix"), "--type", "3"},
                                             {dir.File("d.wil"), dir.File("d.wix"), "--type"}}) {
    EXPECT_EQ(RunProgram(dir, VORL_MAKE_DEMO_PATH, args).ExitCode, 2) << args.size();
  }
  // The folder "no" is missing: a failed operation, so exit 1.
  const RunResult failed =
      RunProgram(dir, VORL_MAKE_DEMO_PATH, {dir.File("no/such.wil"), dir.File("d.wix")});
  EXPECT_EQ(failed.ExitCode, 1);
  EXPECT_NE(failed.Err.find("Cannot create file " + dir.File("no/such.wil")), std::string::npos);
}

}  // namespace
}  // namespace vorl
