#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/viewer_model.h"
#include "support/temp_dir.h"
#include "support/test_library.h"

namespace vorl::test {

// Writes down what a model tells its listeners, one line an announcement: "library",
// "images 2-5", "current 3", "history", "options".
struct RecordingListener : ModelListener {
  std::vector<std::string> Events;
  void LibraryChanged() override { Events.push_back("library"); }
  void ImagesChanged(int first, int last) override {
    Events.push_back("images " + std::to_string(first) + "-" + std::to_string(last));
  }
  void CurrentChanged(int image) override { Events.push_back("current " + std::to_string(image)); }
  void HistoryChanged() override { Events.push_back("history"); }
  void OptionsChanged() override { Events.push_back("options"); }
  // What was told since the last call.
  std::vector<std::string> Take() { return std::exchange(Events, {}); }
};

// The model's library as the desktop opens it: opened beside whatever is open, walked to its end,
// finished.
inline OpenResult OpenLibrary(ViewerModel& model, const std::string& path) {
  if (const Status opened = model.Open(path); !opened) return OpenResult{opened, {}, {}};
  (void)model.WalkOpening(nullptr);  // FinishOpen tells the walk's failure
  return model.FinishOpen();
}

class ModelTest : public ::testing::Test {
 protected:
  ModelTest() { FModel.AddListener(&FHeard); }
  ~ModelTest() override { FModel.RemoveListener(&FHeard); }

  // Writes the records as a library of the type and opens it; what was announced is forgotten.
  void OpenWith(int type, const std::vector<TestRecord>& records,
                const std::string& name = "lib.wil") {
    FPath = WriteTestLibrary(FDir.File(name), type, records);
    const OpenResult opened = OpenLibrary(FModel, FPath);
    ASSERT_TRUE(opened.Result) << opened.Result.Message();
    FHeard.Take();
  }
  int Shown() const { return FModel.Current() - 1; }

  TempDir FDir;
  ViewerModel FModel;
  RecordingListener FHeard;
  std::string FPath;
};

}  // namespace vorl::test
