#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <cstdlib>
#include <memory>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_library.h"
#include "ui/scripted_ui_services.h"
#include "viewer/ufrmImageViewer.h"

namespace vorl::test {

// A main window on the offscreen platform with scripted dialogs and its settings in a fresh folder.
class ViewerTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("XDG_CONFIG_HOME", FConfig.Path().c_str(), 1); }

  TfrmImageViewer& NewWindow() {
    FWindow = std::make_unique<TfrmImageViewer>(FUi);
    FWindow->show();
    QApplication::processEvents();
    return *FWindow;
  }

  // A window with the given library open (the open dialog answered with its path).
  TfrmImageViewer& OpenWith(int type, const std::vector<TestRecord>& records,
                            const std::string& name = "lib.wil") {
    FLibraryPath = WriteTestLibrary(FDir.File(name), type, records);
    FUi.FileAnswers.push_back(QString::fromStdString(FLibraryPath));
    TfrmImageViewer& window = NewWindow();
    window.FormActivate();
    return window;
  }

  template <typename T>
  T* Control(const char* name) {
    T* control = FWindow->findChild<T*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  QString Text(const char* label) { return Control<QLabel>(label)->text(); }
  void Click(const char* button) { Control<QAbstractButton>(button)->click(); }
  bool Enabled(const char* name) { return Control<QWidget>(name)->isEnabled(); }
  // The shown image number, from the window's state.
  int Shown() const { return FWindow->Current() - 1; }

  TempDir FDir;
  TempDir FConfig;
  ScriptedUiServices FUi;
  std::unique_ptr<TfrmImageViewer> FWindow;
  std::string FLibraryPath;
};

}  // namespace vorl::test
