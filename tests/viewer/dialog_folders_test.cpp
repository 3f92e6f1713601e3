// Where the window's file dialogs start: the folder last used for their purpose, kept between runs.
#include <QAction>
#include <QApplication>
#include <QTimer>

#include "builder/ufrmBuildNewLibrary.h"

#include "platform/paths.h"
#include "platform/settings_store.h"
#include "viewer/viewer_fixture.h"
#include "viewer/viewer_settings.h"

namespace vorl::test {
namespace {

class DialogFoldersTest : public ViewerTest {
 protected:
  QString Folder(const std::string& name) const {
    return QString::fromStdString(FDir.File(name) + "/");
  }
};

TEST_F(DialogFoldersTest, EachPurposeStartsWhereItWasLastUsedAndIsKeptForTheNextRun) {
  ASSERT_TRUE(CreateFolder(FDir.File("exports")));
  ASSERT_TRUE(CreateFolder(FDir.File("tools")));
  const QString library = QString::fromStdString(FDir.Path() + "/");
  OpenWith(1, {PatternRecord(2, 2)});
  // Nothing remembered yet: the open library's folder (the very first dialog: home).
  EXPECT_EQ(FUi.FileDialogs[0].InitialFolder, QString::fromStdString(HomeFolder()));
  FUi.FileAnswers.push_back(QString::fromStdString(FDir.File("exports/000000.bmp")));
  Click("btnExport");
  EXPECT_EQ(FUi.FileDialogs.back().InitialFolder, library);
  Click("btnExport");  // cancelled
  EXPECT_EQ(FUi.FileDialogs.back().InitialFolder, Folder("exports"));
  // Another purpose keeps its own folder.
  FUi.FileAnswers.push_back(QString::fromStdString(FDir.File("tools/missing-editor")));
  FWindow->findChild<QAction*>("mnuSetEditor")->trigger();
  EXPECT_EQ(FUi.FileDialogs.back().InitialFolder, library);
  Click("btnImport");
  EXPECT_EQ(FUi.FileDialogs.back().InitialFolder, library);
  FWindow.reset();

  SettingsKey key;
  ASSERT_TRUE(key.OpenFile(SettingsKey::FileForKey(kSettingsKey)).IsOk());
  ASSERT_NE(key.Find("ExportFolder"), nullptr);
  EXPECT_EQ(key.Find("ExportFolder")->Text, FDir.File("exports") + "/");
  EXPECT_EQ(key.Find("EditorFolder")->Text, FDir.File("tools") + "/");
  EXPECT_EQ(key.Find("OpenFolder")->Text, FDir.Path() + "/");
  EXPECT_EQ(key.Find("ImportFolder"), nullptr);  // never chosen

  // The next run starts its dialogs there; the Open dialog in the library's folder.
  FUi.FileDialogs.clear();
  OpenWith(1, {PatternRecord(2, 2)}, "second.wil");
  EXPECT_EQ(FUi.FileDialogs[0].InitialFolder, library);
  Click("btnExport");
  EXPECT_EQ(FUi.FileDialogs.back().InitialFolder, Folder("exports"));
}

TEST_F(DialogFoldersTest, AFolderThatIsGoneFallsBackToTheLibrarysFolder) {
  SettingsKey key;
  ASSERT_TRUE(key.Open(kSettingsKey).IsOk());
  key.SetString("ImportFolder", FDir.File("gone") + "/");
  key.SetInt32("MergeFolder", 3);  // another type: not a folder
  ASSERT_TRUE(key.Close().IsOk());
  OpenWith(1, {PatternRecord(2, 2)});
  Click("btnImport");
  EXPECT_EQ(FUi.FileDialogs.back().InitialFolder, QString::fromStdString(FDir.Path() + "/"));
}

TEST(InitialDialogFolder, RememberedThenLibraryThenHome) {
  TempDir dir;
  const std::string home = HomeFolder();
  EXPECT_EQ(InitialDialogFolder(dir.Path(), "/nowhere/lib.wil"), dir.Path());
  EXPECT_EQ(InitialDialogFolder(dir.File("gone"), dir.File("lib.wil")), dir.Path() + "/");
  EXPECT_EQ(InitialDialogFolder("", "/nowhere/lib.wil"), home);
  EXPECT_EQ(InitialDialogFolder("", ""), home);
}

// The folder pickers of Export Range and Build New Library start in the folder last picked for
// them, also in the next run.
TEST_F(DialogFoldersTest, FolderPickersStartWhereTheyWereLastUsed) {
  const std::string tree = FDir.File("tree");
  ASSERT_TRUE(CreateFolder(tree));
  OpenWith(1, {PatternRecord(2, 2)});
  const auto exportRange = [this] {
    for (const char* answer : {"0", "0", "0"}) FUi.Answer(answer);
    FWindow->findChild<QAction*>("mnuExportRange")->trigger();
  };
  FUi.FolderAnswers.push_back(QString::fromStdString(tree));
  exportRange();
  exportRange();  // cancelled
  const auto build = [this] {
    QTimer::singleShot(0, [] {
      if (auto* dialog = qobject_cast<TfrmBuildNewLibrary*>(QApplication::activeModalWidget())) {
        dialog->sbImageFolderClick();
        dialog->reject();
      }
    });
    FWindow->findChild<QAction*>("mnuBuildNewLibrary")->trigger();
  };
  FUi.FolderAnswers.push_back(QString::fromStdString(tree));
  build();
  build();  // cancelled
  const QString picked = QString::fromStdString(tree);
  EXPECT_EQ(FUi.FolderStarts, (QStringList{"", picked, "", picked}));
  FWindow.reset();

  FUi.FolderStarts.clear();
  OpenWith(1, {PatternRecord(2, 2)}, "second.wil");
  exportRange();
  build();
  EXPECT_EQ(FUi.FolderStarts, (QStringList{picked, picked}));
}

}  // namespace
}  // namespace vorl::test
