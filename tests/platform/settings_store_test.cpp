/*
 * Checks the settings store at two levels: SettingsKey::Format and Parse as plain text
 * conversions, and key objects working on files in a temporary folder. The format tests build maps
 * of typed values with small helpers, convert them to text and back, and compare with SameValues.
 * The parser tests feed hand-written, malformed and seeded random text. The file tests follow one
 * order of calls: open a key, set or find values, close it, then look at the file's content,
 * inode, mode or folder listing. Close is what must save changes, so its status is checked before
 * the file is examined.
 */
#include "platform/settings_store.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "scoped_env.h"
#include "support/temp_dir.h"

namespace vorl {
namespace {

using Values = std::map<std::string, SettingsValue>;

// Fills only the type and its matching field, as do Int32 and Text below. The other fields keep
// their defaults, which SameValue ignores.
SettingsValue Binary(std::vector<uint8_t> bytes) {
  SettingsValue value;
  value.Type = SettingsType::Binary;
  value.Binary = std::move(bytes);
  return value;
}

SettingsValue Int32(int32_t integer) {
  SettingsValue value;
  value.Type = SettingsType::Int32;
  value.Integer = integer;
  return value;
}

SettingsValue Text(std::string text) {
  SettingsValue value;
  value.Type = SettingsType::String;
  value.Text = std::move(text);
  return value;
}

// Copies the number in the host's byte order. The tests that spell 1.0 as 000000000000f03f
// therefore expect a little-endian machine.
std::vector<uint8_t> DoubleBytes(double number) {
  std::vector<uint8_t> bytes(sizeof number);
  std::memcpy(bytes.data(), &number, sizeof number);
  return bytes;
}

// Only the field that belongs to the type counts.
bool SameValue(const SettingsValue& a, const SettingsValue& b) {
  // Comparing types first keeps an Int32 of 0 from matching an empty text or empty binary.
  if (a.Type != b.Type) return false;
  switch (a.Type) {
    case SettingsType::Binary:
      return a.Binary == b.Binary;
    case SettingsType::Int32:
      return a.Integer == b.Integer;
    case SettingsType::String:
      return a.Text == b.Text;
  }
  // Reached only when Type holds something other than the three cases; such a value equals
  // nothing, not even itself.
  return false;
}

::testing::AssertionResult SameValues(const Values& expected, const Values& actual) {
  // With equal sizes, finding every expected name also proves that there are no extra ones, so the
  // loop needs to look in one direction only.
  if (expected.size() != actual.size()) {
    return ::testing::AssertionFailure()
           << "expected " << expected.size() << " values, got " << actual.size();
  }
  for (const auto& [name, value] : expected) {
    const auto found = actual.find(name);
    if (found == actual.end()) return ::testing::AssertionFailure() << "missing '" << name << "'";
    if (!SameValue(value, found->second)) {
      return ::testing::AssertionFailure() << "value '" << name << "' differs";
    }
  }
  return ::testing::AssertionSuccess();
}

// Builds the string from a byte range, so embedded NUL bytes survive and garbage files can be
// compared exactly.
std::string Content(const std::string& path) {
  const test::Bytes bytes = test::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void WriteText(const std::string& path, const std::string& text) {
  test::WriteFileBytes(path, test::Bytes(text.begin(), text.end()));
}

// Yields 0 when stat fails. Comparing the number before and after Close tells an untouched file
// from one replaced by a rename, which content alone may not show.
ino_t Inode(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::string AllByteValues() {
  std::string text;
  // The counter is an int because a byte-sized one would wrap from 255 to 0 and never end the
  // loop.
  for (int c = 0; c < 256; ++c) text += static_cast<char>(c);
  return text;
}

TEST(SettingsFormatTest, WritesOneReadableTypedLinePerValueInNameOrder) {
  // Listed out of order on purpose: the map sorts by name, so the output starts with Centre and
  // ends with Zoom.
  const Values values = {
      {"Zoom", Binary(DoubleBytes(1.0))},
      {"Invert", Int32(1)},
      {"ImageEditor", Text("/usr/bin/editor \"quoted\" C:\\path\n")},
      {"Centre", Int32(-7)},
  };
  const std::string text = SettingsKey::Format(values);
  // Drops the header line so its wording can change freely. Without any line break, npos + 1 wraps
  // to 0 and the whole text is kept.
  const std::string lines = text.substr(text.find('\n') + 1);
  EXPECT_EQ(text.front(), '#') << "a header comment comes first";
  EXPECT_EQ(lines,
            "Centre=dword:-7\n"
            "ImageEditor=sz:\"/usr/bin/editor \\\"quoted\\\" C:\\\\path\\n\"\n"
            "Invert=dword:1\n"
            "Zoom=hex:000000000000f03f\n");
}

TEST(SettingsFormatTest, EveryTypeRoundTripsIncludingAwkwardTextsAndNames) {
  // The names and texts collide with the format's own syntax: '=', comment marks, quotes,
  // backslashes, outer spaces and line breaks. The NaN is held as bytes, so its sign and payload
  // must survive too; comparing it as a double would always fail. Broken UTF-8 must come back byte
  // for byte, not repaired.
  const Values values = {
      {"Zoom", Binary(DoubleBytes(0.5))},
      {"NotANumber", Binary(DoubleBytes(-std::numeric_limits<double>::quiet_NaN()))},
      {"EmptyBinary", Binary({})},
      {"AllBytesBinary", Binary(std::vector<uint8_t>{0x00, 0xff, 0x0a, 0x3d, 0x22})},
      {"Min", Int32(std::numeric_limits<int32_t>::min())},
      {"Max", Int32(std::numeric_limits<int32_t>::max())},
      {"Zero", Int32(0)},
      {"EmptyText", Text("")},
      {"AllBytesText", Text(AllByteValues())},
      {"Escapes", Text("tab\there\r\nquote\" backslash\\ \\x41 end\\")},
      {"Utf8", Text("/home/j\xc3\xbcrgen/\xe2\x82\xac/\xf0\x9f\x96\xbc")},
      {"BrokenUtf8", Text("\xc3(\xe2\x82 \xed\xa0\x80 \xf4\x90\x80\x80 \xc0\xaf \xff")},
      {"Spaces", Text("  leading and trailing  ")},
      {"", Text("the key's default value has no name")},
      {"=", Int32(1)},
      {" padded name ", Int32(2)},
      {"#not a comment", Int32(3)},
      {";nor this", Int32(4)},
      {"back\\slash\nnewline\xff", Int32(5)},
      {"name with = inside", Text("=hex:00")},
  };
  const std::string text = SettingsKey::Format(values);
  EXPECT_TRUE(SameValues(values, SettingsKey::Parse(text)));

  // One line per value: no raw line break or other control byte leaks into the file.
  size_t lineBreaks = 0;
  // The cast matters where char is signed: a byte such as 0xc3 would be negative and wrongly count
  // as below 0x20.
  for (const char c : text) {
    lineBreaks += c == '\n';
    EXPECT_FALSE(static_cast<uint8_t>(c) < 0x20 && c != '\n') << "control byte " << int(c);
  }
  // The extra line is the header: 20 values give 21 line breaks.
  EXPECT_EQ(lineBreaks, values.size() + 1);
}

TEST(SettingsFormatTest, RandomValuesRoundTrip) {
  // The fixed seed repeats the same sequence on each run with the same standard library, so a
  // reported round can be reproduced.
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 40);
  const auto randomBytes = [&] {
    std::string bytes(static_cast<size_t>(length(random)), '\0');
    for (char& c : bytes) c = static_cast<char>(byte(random));
    return bytes;
  };
  for (int round = 0; round < 50; ++round) {
    // Holds at most eight values. Lengths start at 0, so names can be empty or repeat, and a
    // repeated name overwrites the earlier value before formatting.
    Values values;
    for (int i = 0; i < 8; ++i) {
      const std::string bytes = randomBytes();
      switch (byte(random) % 3) {
        case 0:
          values[randomBytes()] = Binary({bytes.begin(), bytes.end()});
          break;
        case 1:
          // The generator yields 32 unsigned bits; the cast turns the upper half into negative
          // numbers, so both signs are covered.
          values[randomBytes()] = Int32(static_cast<int32_t>(random()));
          break;
        default:
          values[randomBytes()] = Text(bytes);
          break;
      }
    }
    ASSERT_TRUE(SameValues(values, SettingsKey::Parse(SettingsKey::Format(values))))
        << "round " << round;
  }
}

TEST(SettingsParseTest, MalformedLinesAreSkippedAndGoodOnesKept) {
  // Each entry breaks one rule: no '=', an unknown type word, odd or invalid hex digits, a number
  // that is not plain decimal, or bad quoting and escapes. 2147483648 and -2147483649 lie one past
  // either end of int32, and 4294967295 would fit only an unsigned type. In the entry ending in \"
  // the last quote is escaped, so the text is never closed. Type words are case-sensitive, though
  // hex digits are not.
  const char* const badLines[] = {
      "garbage",
      "Zoom",
      "Zoom=",
      "Zoom=float:1.5",
      "Zoom=HEX:00",
      "Zoom=hex:0",
      "Zoom=hex:0g",
      "Zoom=hex:00 11",
      "Zoom=hex:\xff\xff",
      "Invert=dword:",
      "Invert=dword:abc",
      "Invert=dword:1x",
      "Invert=dword:1.0",
      "Invert=dword:+1",
      "Invert=dword:0x10",
      "Invert=dword:2147483648",
      "Invert=dword:-2147483649",
      "Invert=dword:4294967295",
      "Invert=dword:99999999999999999999999999",
      "ImageEditor=sz:",
      "ImageEditor=sz:\"",
      "ImageEditor=sz:\"unterminated",
      "ImageEditor=sz:unquoted",
      "ImageEditor=sz:\"a\"b\"",
      "ImageEditor=sz:\"text\" trailing",
      "ImageEditor=sz:\"bad escape \\q\"",
      "ImageEditor=sz:\"short hex \\x4\"",
      "ImageEditor=sz:\"bad hex \\xg0\"",
      "ImageEditor=sz:\"ends in escape \\\"",
      "ImageEditor=sz:\"\\x",
      "Bad\\name=dword:1",
      "Bad\\x4=dword:1",
      "Bad\\x=dword:1",
      "Bad\\",
      "\\x4",
      "=",
  };
  const std::string good = "First=dword:7\nLast=sz:\"kept\"\n";
  const Values expected = {{"First", Int32(7)}, {"Last", Text("kept")}};
  for (const char* bad : badLines) {
    SCOPED_TRACE(bad);
    // Parsed without a line break, so the error also meets the end of the input.
    EXPECT_TRUE(SettingsKey::Parse(bad).empty());
    EXPECT_TRUE(SameValues(expected, SettingsKey::Parse(good + bad + "\n")));
    // With the bad line first, an unterminated quote or dangling escape must not swallow the good
    // lines that follow.
    EXPECT_TRUE(SameValues(expected, SettingsKey::Parse(std::string(bad) + "\n" + good)));
  }
}

TEST(SettingsParseTest, AcceptsCommentsSpacesCarriageReturnsAndTheLimitsOfAnInteger) {
  // Blanks around the name and value are dropped, as is a carriage return before the line break.
  // Names whose outer spaces matter therefore need escaping, which the round-trip test covers with
  // " padded name ". The escapes \x41 and \x7a decode to "Az".
  const std::string text =
      "# a comment\n"
      "; another comment\n"
      "\n"
      "   \t\n"
      "  Invert = dword:1 \r\n"
      "Low=dword:-2147483648\r\n"
      "High=dword:2147483647\n"
      "Zoom=hex:000000000000F03F\n"
      "Editor=sz:\"\\x41\\x7a\"   \n"
      "NoLineBreakAtTheEnd=dword:5";
  const Values expected = {
      {"Invert", Int32(1)},
      {"Low", Int32(std::numeric_limits<int32_t>::min())},
      {"High", Int32(std::numeric_limits<int32_t>::max())},
      {"Zoom", Binary(DoubleBytes(1.0))},
      {"Editor", Text("Az")},
      {"NoLineBreakAtTheEnd", Int32(5)},
  };
  EXPECT_TRUE(SameValues(expected, SettingsKey::Parse(text)));
}

TEST(SettingsParseTest, ALaterGoodLineWithTheSameNameWins) {
  // Zoom also changes type here, from binary to integer, so the later line must replace the whole
  // value and not just one field.
  const Values values = SettingsKey::Parse(
      "Zoom=hex:000000000000f03f\n"
      "Zoom=dword:2\n"
      "Invert=dword:1\n"
      "Invert=dword:nonsense\n");
  EXPECT_TRUE(SameValues({{"Zoom", Int32(2)}, {"Invert", Int32(1)}}, values))
      << "a later good line replaces the value; a later bad one does not remove it";
}

TEST(SettingsParseTest, GarbageYieldsNoValues) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  // 64 KiB of random bytes contains many line breaks, so the parser sees a long run of broken
  // lines and not a single one.
  std::string garbage(size_t{64} * 1024, '\0');
  for (char& c : garbage) {
    c = static_cast<char>(byte(random));
    if (c == '=') c = '~';  // without '=' no line can name a value
  }
  EXPECT_TRUE(SettingsKey::Parse(garbage).empty());
  // The explicit length is needed because a plain C string would end at the first NUL and leave
  // nothing to parse.
  EXPECT_TRUE(SettingsKey::Parse(std::string("\0\0=\0", 4)).empty());
  EXPECT_TRUE(SettingsKey::Parse("\n\n\r\r\n=\n").empty());

  // Random bytes that do carry '=' and type words in every position must not crash the reader.
  const std::string pieces[] = {"=", "hex:", "dword:", "sz:", "\"", "\\", "\\x", "\n", "0", "f"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    // Joins 0 to 11 parts, each with about even odds a syntax piece or a single random byte. The
    // modulus 10 below must match the number of entries in pieces.
    for (int i = byte(random) % 12; i > 0; --i) {
      text += byte(random) % 2 ? pieces[byte(random) % 10] : std::string(1, char(byte(random)));
    }
    // The result is not checked because the parts can form a good line: "0", "=", "dword:" and "0"
    // join to 0=dword:0.
    SettingsKey::Parse(text);
  }
}

// GoogleTest builds a new fixture for each test, so no test sees another's settings file.
class SettingsKeyTest : public ::testing::Test {
 protected:
  test::TempDir FDir;
  // Initialised from FDir, so it must stay declared after it.
  const std::string FPath = FDir.File("settings.conf");
};

TEST_F(SettingsKeyTest, AGarbageFileOpensWithNoValues) {
  const char bytes[] = "\x01\x02 not a settings file \xff\xfe\n\0\0\0 at all\n=";
  // Taking the size from the array keeps the embedded NULs; the - 1 drops only the terminator.
  const std::string garbage(bytes, sizeof bytes - 1);
  WriteText(FPath, garbage);
  SettingsKey key;
  ASSERT_TRUE(key.OpenFile(FPath));
  EXPECT_EQ(key.Find("Zoom"), nullptr);
  EXPECT_TRUE(key.Close());
  EXPECT_EQ(Content(FPath), garbage) << "nothing was set, so nothing is written";
}

TEST_F(SettingsKeyTest, OpenCreatesTheMissingFolderAndAnEmptyFileForTheKey) {
  const std::string config = FDir.File("config");
  // Redirects the key's file into the temporary folder. It is declared before both keys, so it
  // outlives them and the variable is restored only after they are gone.
  test::ScopedEnv env("XDG_CONFIG_HOME", config.c_str());
  const std::string key = "\\Software\\Kestrune\\VORLImageViewer";
  const std::string file = config + "/Software/Kestrune/VORLImageViewer.conf";
  // Backslashes separate folders, the last part becomes the file name with .conf added, and a
  // leading backslash makes no difference.
  EXPECT_EQ(SettingsKey::FileForKey(key), file);
  EXPECT_EQ(SettingsKey::FileForKey("Software\\Kestrune\\VORLImageViewer"), file);

  SettingsKey settings;
  ASSERT_TRUE(settings.Open(key));
  EXPECT_TRUE(FolderExists(config + "/Software/Kestrune"));
  EXPECT_TRUE(FileExists(file));
  // Opening creates a file of zero bytes; even the header comment appears only once Close has
  // something to save.
  EXPECT_EQ(Content(file), "");
  EXPECT_EQ(settings.Find("Zoom"), nullptr);

  settings.SetBinary("Zoom", DoubleBytes(4.0));
  settings.SetInt32("Invert", 1);
  settings.SetInt32("Centre", 0);
  settings.SetString("ImageEditor", "/usr/bin/editor");
  settings.SetInt32("AutoEdit", 0);
  ASSERT_TRUE(settings.Close());

  SettingsKey reread;
  ASSERT_TRUE(reread.Open(key));
  const Values expected = {
      {"Zoom", Binary(DoubleBytes(4.0))},       {"Invert", Int32(1)},   {"Centre", Int32(0)},
      {"ImageEditor", Text("/usr/bin/editor")}, {"AutoEdit", Int32(0)},
  };
  for (const auto& [name, value] : expected) {
    const SettingsValue* found = reread.Find(name);
    ASSERT_NE(found, nullptr) << name;
    EXPECT_TRUE(SameValue(value, *found)) << name;
  }
  // The loop above cannot notice surplus values, so the whole file is parsed and compared as well.
  EXPECT_TRUE(SameValues(expected, SettingsKey::Parse(Content(file))));
}

TEST_F(SettingsKeyTest, AValueKeepsItsTypeWhenSetAgain) {
  SettingsKey key;
  ASSERT_TRUE(key.OpenFile(FPath));
  // The second call must replace both type and data. Reopening the same object after Close then
  // shows what was really saved.
  key.SetInt32("Zoom", 4);
  key.SetBinary("Zoom", DoubleBytes(4.0));
  ASSERT_TRUE(key.Close());
  ASSERT_TRUE(key.OpenFile(FPath));
  ASSERT_NE(key.Find("Zoom"), nullptr);
  EXPECT_TRUE(SameValue(Binary(DoubleBytes(4.0)), *key.Find("Zoom")));
}

TEST_F(SettingsKeyTest, CloseWithoutChangesLeavesTheFileAlone) {
  // The comment, the odd spacing and the nonsense line would all be lost in a rewrite, so
  // unchanged content shows that none took place.
  const std::string handWritten = "# kept as written\nInvert = dword:1\nnonsense\n";
  WriteText(FPath, handWritten);
  const ino_t before = Inode(FPath);
  SettingsKey key;
  ASSERT_TRUE(key.OpenFile(FPath));
  key.SetInt32("Invert", 1);  // the value it already has
  ASSERT_TRUE(key.Close());
  EXPECT_EQ(Content(FPath), handWritten);
  EXPECT_EQ(Inode(FPath), before);

  // A real change now must cause a rewrite. The old file still exists while its replacement is
  // created, so the two cannot share an inode number.
  ASSERT_TRUE(key.OpenFile(FPath));
  key.SetInt32("Invert", 0);
  ASSERT_TRUE(key.Close());
  EXPECT_NE(Inode(FPath), before) << "a changed key is written to a new file renamed over the old";
  EXPECT_TRUE(SameValues({{"Invert", Int32(0)}}, SettingsKey::Parse(Content(FPath))));
  EXPECT_EQ(test::FolderNames(FDir.Path()), std::vector<std::string>{"settings.conf"})
      << "no temporary file is left behind";
}

TEST_F(SettingsKeyTest, ARewrittenFileKeepsItsPermissions) {
  WriteText(FPath, "Invert=dword:0\n");
  ASSERT_EQ(::chmod(FPath.c_str(), 0664), 0);  // neither a fresh temporary's 0600 nor 0644
  SettingsKey key;
  ASSERT_TRUE(key.OpenFile(FPath));
  key.SetInt32("Invert", 1);
  ASSERT_TRUE(key.Close());
  struct stat info {};
  ASSERT_EQ(::stat(FPath.c_str(), &info), 0);
  // The mask removes the file type bits and keeps the permissions with setuid, setgid and sticky.
  // chmod ignores the umask, so exactly 0664 is expected.
  EXPECT_EQ(info.st_mode & 07777, 0664u);
  EXPECT_TRUE(SameValues({{"Invert", Int32(1)}}, SettingsKey::Parse(Content(FPath))));
}

TEST_F(SettingsKeyTest, CloseReplacesTheTargetOfALinkAndKeepsTheLink) {
  const std::string target = FDir.File("real.conf");
  WriteText(target, "Invert=dword:0\n");
  // Renaming a new file onto FPath itself would turn the link into a regular file and leave
  // real.conf with the old value.
  ASSERT_EQ(::symlink(target.c_str(), FPath.c_str()), 0);
  SettingsKey key;
  ASSERT_TRUE(key.OpenFile(FPath));
  key.SetInt32("Invert", 1);
  ASSERT_TRUE(key.Close());
  struct stat info {};
  // lstat describes the link itself; stat would follow it and report a regular file.
  ASSERT_EQ(::lstat(FPath.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_TRUE(SameValues({{"Invert", Int32(1)}}, SettingsKey::Parse(Content(target))));
}

TEST_F(SettingsKeyTest, AnUnreadableFileFailsOpenAndIsNeverOverwritten) {
  // Slightly over 1 MiB: 1048576 '#' characters plus the other lines. The valid line sits at the
  // end, so a reader that cut the file short would lose it without notice.
  const std::string tooLarge = "# padding\n" + std::string(1 << 20, '#') + "\nInvert=dword:1\n";
  WriteText(FPath, tooLarge);
  SettingsKey key;
  const Status opened = key.OpenFile(FPath);
  EXPECT_FALSE(opened);
  EXPECT_NE(opened.Message().find(FPath), std::string::npos) << opened.Message();
  EXPECT_EQ(key.Find("Invert"), nullptr);

  key.SetInt32("Invert", 0);  // a caller that writes its settings anyway
  // The failed open must be remembered until Close. Otherwise the key would save its single value
  // over a file whose content it never loaded.
  EXPECT_FALSE(key.Close());
  EXPECT_EQ(Content(FPath), tooLarge);

  const std::string folder = FDir.File("folder.conf");
  // A folder at the path must be refused too, here by a key whose previous open already failed.
  ASSERT_TRUE(CreateFolder(folder));
  EXPECT_FALSE(key.OpenFile(folder));
}

TEST_F(SettingsKeyTest, AFailedCloseNamesTheFileAndKeepsTheOldContent) {
  // Root ignores folder permissions, so the failure comes from a file without write bits, which
  // counts as read-only for everyone.
  const std::string old = "Invert=dword:1\n";
  WriteText(FPath, old);
  // A rename needs write permission on the folder, not on the file it replaces, so Close must
  // respect the file's own mode for this to fail.
  ASSERT_EQ(::chmod(FPath.c_str(), 0444), 0);
  SettingsKey key;
  ASSERT_TRUE(key.OpenFile(FPath));
  key.SetInt32("Invert", 0);
  const Status closed = key.Close();
  EXPECT_EQ(closed.Code(), StatusCode::WriteFailed);
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix and leaves the reason after it open.
  EXPECT_EQ(closed.Message().rfind("Cannot write settings file " + FPath + ". ", 0), 0u)
      << closed.Message();
  EXPECT_EQ(Content(FPath), old);
  EXPECT_EQ(test::FolderNames(FDir.Path()), std::vector<std::string>{"settings.conf"});
}

TEST_F(SettingsKeyTest, AWriteThatFailsHalfwayKeepsTheOldContent) {
  // A file size limit makes the write itself fail, also for root; the child process carries it.
  const std::string old = "Invert=dword:1\n";
  WriteText(FPath, old);
  const pid_t child = ::fork();
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Caps files at 4096 bytes, while the text set below has 65536. With SIGXFSZ ignored,
    // exceeding the cap makes the write return an error instead of killing the process. The limit
    // would also hit later tests if set in the parent.
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    SettingsKey key;
    // Exit code 2 means the open failed, 1 that Close succeeded or did not name the file, and 0
    // that all went as expected. _exit skips exit handlers, static destructors and stdio flushing,
    // which belong to the parent.
    if (!key.OpenFile(FPath)) ::_exit(2);
    key.SetString("Big", std::string(size_t{64} * 1024, 'x'));
    const Status closed = key.Close();
    ::_exit(!closed && closed.Message().find(FPath) != std::string::npos ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int waitStatus = 0;
  ASSERT_EQ(::waitpid(child, &waitStatus, 0), child);
  // An exit code exists only if the child ended normally, so death by a signal is ruled out before
  // the code is read.
  ASSERT_TRUE(WIFEXITED(waitStatus));
  EXPECT_EQ(WEXITSTATUS(waitStatus), 0) << "Close must fail and name the file";
  EXPECT_EQ(Content(FPath), old);
  EXPECT_EQ(test::FolderNames(FDir.Path()), std::vector<std::string>{"settings.conf"});
}

}  // namespace
}  // namespace vorl
