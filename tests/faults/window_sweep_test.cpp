// The window's commands under every single file fault they can meet: each completes, or tells the
// user (naming the file) with the library as it was; and afterwards the window still reaches its
// library (a placement edit lands in the file) or has told the user to open it again.
#include <gtest/gtest.h>

#include "builder/export_tree_fixture.h"
#include "builder/library_merge.h"
#include "builder/ufrmBuildNewLibrary.h"
#include "colour/colour_panel.h"
#include "colour/ufrmColourReplace.h"
#include "exchange/placement_file.h"
#include "faults/window_scene.h"
#include "platform/paths.h"

namespace vorl::test {
namespace {

std::vector<TestRecord> FourRecords() {
  std::vector<TestRecord> records = {PatternRecord(6, 4, 1, 3, -2), PatternRecord(5, 3, 7, -4, 6),
                                     PatternRecord(2, 2, 9), PatternRecord(3, 1, 2, 8, 8)};
  const uint8_t reserved[4] = {0xA1, 0xB2, 0xC3, 0xD4};
  for (TestRecord& r : records) std::copy(reserved, reserved + 4, r.Reserved);
  return records;
}

// What a command may leave besides "completed" or "told, library as it was".
enum class Allowance {
  None,
  ImportPlacement,  // an unreadable placement file: the pixels go in, the placement stays
  PartialRewrite,   // Colour Replace rewrites in place: told how far it got
};

struct WindowCommand {
  const char* Name;
  void (*SetUp)(WindowScene&);
  void (*Run)(WindowScene&);
  const char* NewFolder;  // new files written under this folder are compared whole, or nullptr
  // Files the command names by a relative path (in the current folder), blank-separated.
  const char* RelativeFiles;
  bool Builds;  // Build New Library: lib1.wil and lib1.wix are checked for consistency
  Allowance Allowed;
};

void NoSetUp(WindowScene&) {}

void RunPlacementEdit(WindowScene& s) {
  s.Ui.Answer("77");
  s.Click("sbEditX");
}

void SetUpImport(WindowScene& s) {
  ASSERT_TRUE(CreateFolders(s.File("img/Placements")));
  ASSERT_TRUE(SaveBmpFile(s.File("img/000000.bmp"), PictureOf(PatternRecord(6, 4, 100))));
  WriteFileBytes(s.File("img/Placements/000000.txt"), TextBytes("-5\r\n9"));
}
void RunImport(WindowScene& s) {
  s.Ui.FileAnswers.push_back(QString::fromStdString(s.File("img/000000.bmp")));
  s.Click("btnImport");
}

void RunColourReplace(WindowScene& s) {
  s.WhileShown<TfrmColourReplace>("mnuColourReplace", [](TfrmColourReplace& dialog) {
    dialog.PanelDragDrop(dialog.SwapPanel(1), dialog.SourcePanel(9));
    dialog.btnChangeClick();
  });
}

void SetUpBuild(WindowScene& s) {
  const std::vector<TestRecord> records = FourRecords();
  for (int n = 0; n < static_cast<int>(records.size()); ++n) {
    const TestRecord& r = records[static_cast<size_t>(n)];
    WriteTreeImage(s.File("tree"), 0, n, r, PlacementText(r.X, r.Y));
  }
}
void RunBuild(WindowScene& s) {
  s.Ui.FolderAnswers.push_back(QString::fromStdString(s.File("tree")));
  s.WhileShown<TfrmBuildNewLibrary>("mnuBuildNewLibrary", [](TfrmBuildNewLibrary& dialog) {
    dialog.sbImageFolderClick();
    dialog.btnBuildClick();
  });
}

void SetUpMerge(WindowScene& s) {
  WriteTestLibrary(s.File("other.wil"), s.Type,
                   {PatternRecord(9, 2, 50, 1, 1), PatternRecord(1, 1)});
}
void RunMerge(WindowScene& s) {
  s.Ui.FileAnswers.push_back(QString::fromStdString(s.File("other.wil")));
  s.Ui.YesNoAnswers.push_back(true);
  s.Trigger("mnuMerge");
}

void SetUpOut(WindowScene& s) { ASSERT_TRUE(CreateFolder(s.File("out"))); }
void RunExportRange(WindowScene& s) {
  for (const char* answer : {"0", "3", "0"}) s.Ui.Answer(answer);
  s.Ui.FolderAnswers.push_back(QString::fromStdString(s.File("out")));
  s.Trigger("mnuExportRange");
}
void RunExport(WindowScene& s) {
  s.Ui.FileAnswers.push_back(QString::fromStdString(s.File("out/hero.bmp")));
  s.Click("btnExport");
}

const WindowCommand kCommands[] = {
    {"PlacementEdit", NoSetUp, RunPlacementEdit, nullptr, "", false, Allowance::None},
    {"Import", SetUpImport, RunImport, nullptr, "", false, Allowance::ImportPlacement},
    {"ColourReplace", NoSetUp, RunColourReplace, nullptr, "preview.bmp", false,
     Allowance::PartialRewrite},
    {"BuildNewLibrary", SetUpBuild, RunBuild, nullptr, "lib1.wil lib1.wix", true, Allowance::None},
    {"Merge", SetUpMerge, RunMerge, nullptr, "", false, Allowance::None},
    {"ExportRange", SetUpOut, RunExportRange, "out", "", false, Allowance::None},
    {"Export", SetUpOut, RunExport, "out", "", false, Allowance::None},
};

// The scene with the files it had right after the command (before the usability check edits).
struct SweptWindow : WindowScene {
  using WindowScene::WindowScene;
  std::map<std::string, Bytes> After;
  std::map<std::string, Bytes> NewFiles;
};

std::map<std::string, Bytes> NewFilesOf(const WindowCommand& c, const SweptWindow& s) {
  std::map<std::string, Bytes> files;
  if (c.NewFolder != nullptr) files = TreeFiles(s.File(c.NewFolder));
  if (c.Builds) {
    for (const char* name : {"lib1.wil", "lib1.wix"}) {
      if (PathExists(s.File(name))) files[name] = ReadFileBytes(s.File(name));
    }
  }
  return files;
}

// The new files of a run that told of a failure: each one the unfaulted run wrote too, whole; for
// a build, both new files a consistent prefix of the complete ones.
bool NewFilesConsistent(const WindowCommand& c, const SweptWindow& s,
                        const SweptWindow& reference) {
  if (c.Builds) {
    if (s.NewFiles.count("lib1.wix") == 0) {
      const bool empty = s.NewFiles.count("lib1.wil") == 0 || s.NewFiles.at("lib1.wil").empty();
      EXPECT_TRUE(empty) << "a new library without its index file holds records";
      return empty;
    }
    return ConsistentPrefix(s.NewFiles.at("lib1.wil"), s.NewFiles.at("lib1.wix"),
                            reference.NewFiles.at("lib1.wil"), reference.NewFiles.at("lib1.wix"),
                            s.Type) >= 0;
  }
  bool whole = true;
  for (const auto& [name, bytes] : s.NewFiles) {
    const auto found = reference.NewFiles.find(name);
    const bool same = found != reference.NewFiles.end() && found->second == bytes;
    EXPECT_TRUE(same) << name << " is left behind half-written (" << bytes.size() << " bytes)";
    whole = whole && same;
  }
  return whole;
}

Verdict Judge(const WindowCommand& c, FileOp op, SweptWindow& s, const SweptWindow& reference) {
  const std::vector<std::string> errors = s.Errors(s.MessagesBefore);
  std::vector<std::string> relative;
  for (std::string rest = c.RelativeFiles; !rest.empty();) {
    const size_t blank = std::min(rest.find(' '), rest.size());
    relative.push_back(" " + rest.substr(0, blank) + ".");
    rest.erase(0, std::min(blank + 1, rest.size()));
  }
  bool named = true;
  for (const std::string& error : errors) {
    // The chosen file of a merge that cannot be opened has its fixed text; the user just chose it.
    bool ok = NamesFileIn(error, s.Dir.Path()) || error == kCannotOpenSelectedText;
    for (const std::string& name : relative) ok = ok || error.find(name) != std::string::npos;
    EXPECT_TRUE(ok) << "the error names no file: " << error;
    named = named && ok;
  }
  if (errors.empty()) {
    if (s.After == reference.After && s.NewFiles == reference.NewFiles) return Verdict::Completed;
    if (c.Allowed == Allowance::ImportPlacement && (op == FileOp::Open || op == FileOp::Read)) {
      Bytes expected = reference.After.at("lib.wil");
      const auto at = static_cast<size_t>(s.Window->Session().Index().Offsets[1]) + 4;
      const Bytes& before = s.Before.at("lib.wil");
      std::copy(before.begin() + static_cast<std::ptrdiff_t>(at),
                before.begin() + static_cast<std::ptrdiff_t>(at + 4),
                expected.begin() + static_cast<std::ptrdiff_t>(at));
      EXPECT_EQ(s.After.at("lib.wil"), expected);
      return s.After.at("lib.wil") == expected ? Verdict::Tolerated : Verdict::Wrong;
    }
    if (c.Builds && (op == FileOp::Open || op == FileOp::Read) && s.After == s.Before) {
      const bool zeroed = s.NewFiles.size() == 2 && reference.NewFiles.size() == 2 &&
                          OnePlacementZeroed(s.NewFiles.at("lib1.wil"), s.NewFiles.at("lib1.wix"),
                                             reference.NewFiles.at("lib1.wil"),
                                             reference.NewFiles.at("lib1.wix"), s.Type);
      EXPECT_TRUE(zeroed) << "no error shown, but the new files differ from the unfaulted run";
      return zeroed ? Verdict::Tolerated : Verdict::Wrong;
    }
    ADD_FAILURE() << "no error shown, but the files differ from the unfaulted run";
    return Verdict::Wrong;
  }
  const bool consistent = NewFilesConsistent(c, s, reference);
  if (s.After == s.Before) return named && consistent ? Verdict::Failed : Verdict::Wrong;
  // The command itself went through and a later step told of its own failure (the dialog's
  // preview file, the walk after a merge).
  if (s.After == reference.After) return named ? Verdict::CompletedAndTold : Verdict::Wrong;
  if (c.Allowed == Allowance::PartialRewrite) {
    const Bytes& now = s.After.at("lib.wil");
    const Bytes& before = s.Before.at("lib.wil");
    const Bytes& after = reference.After.at("lib.wil");
    bool mixed = now.size() == before.size() && s.After.at("lib.wix") == s.Before.at("lib.wix");
    for (size_t i = 0; mixed && i < now.size(); ++i)
      mixed = now[i] == before[i] || now[i] == after[i];
    bool told = false;
    for (const std::string& error : errors)
      told = told || error.find("ewritten") != std::string::npos;
    EXPECT_TRUE(mixed && told) << "a partial rewrite that is mixed up or not told how far it got";
    return named && mixed && told ? Verdict::Partial : Verdict::Wrong;
  }
  ADD_FAILURE() << "told of a failure (" << errors.front() << "), but the library changed";
  return Verdict::Wrong;
}

struct WindowCase {
  const WindowCommand* Command;
  int Type;
};

std::vector<WindowCase> AllCases() {
  std::vector<WindowCase> cases;
  for (const WindowCommand& command : kCommands) {
    for (const int type : {1, 2}) cases.push_back({&command, type});
  }
  return cases;
}

class WindowSweep : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowSweep, CompletesOrTellsTheUserAndKeepsTheLibraryReachable) {
  const WindowCommand& c = *GetParam().Command;
  const int type = GetParam().Type;
  SweepWriter<SweptWindow>(
      std::string("window ") + c.Name + " (type " + std::to_string(type) + ")",
      [&] {
        auto scene = std::make_unique<SweptWindow>(type);
        scene->Open(FourRecords());
        c.SetUp(*scene);
        scene->Watch({"lib.wil", "lib.wix"});
        scene->MessagesBefore = scene->Ui.Messages.size();
        return scene;
      },
      [&](SweptWindow& s) { c.Run(s); },
      [&](SweptWindow& s) {
        s.After = s.Now();
        s.NewFiles = NewFilesOf(c, s);
        EXPECT_TRUE(s.Errors(s.MessagesBefore).empty()) << s.Errors(s.MessagesBefore).front();
        EXPECT_TRUE(s.After != s.Before || !s.NewFiles.empty()) << "the command did nothing";
        s.UsableOrToldToReopen();
      },
      [&](FileOp op, int64_t, SweptWindow& s, SweptWindow& reference) {
        s.After = s.Now();
        s.NewFiles = NewFilesOf(c, s);
        const Verdict verdict = Judge(c, op, s, reference);
        return s.UsableOrToldToReopen() ? verdict : Verdict::Wrong;
      });
}

INSTANTIATE_TEST_SUITE_P(Commands, WindowSweep, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<WindowCase>& info) {
                           return std::string(info.param.Command->Name) + "_Type" +
                                  std::to_string(info.param.Type);
                         });

}  // namespace
}  // namespace vorl::test
