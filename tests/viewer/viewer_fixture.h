#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <cstdlib>
#include <functional>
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
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", FConfig.Path().c_str(), 1);
    ::setenv("XDG_CACHE_HOME", FConfig.Path().c_str(), 1);  // the Colour Replace preview file
  }

  // beforeShowing runs with the new window before it is shown (and may activate, which opens
  // the library whose path the open dialog is answered with).
  TfrmImageViewer& NewWindow(const std::function<void()>& beforeShowing = nullptr) {
    FWindow = std::make_unique<TfrmImageViewer>(FUi);
    if (beforeShowing) beforeShowing();
    FWindow->show();
    QApplication::processEvents();
    return *FWindow;
  }

  // A window with the given library open (the open dialog answered with its path); before the
  // library is opened, beforeOpening runs with the new window.
  TfrmImageViewer& OpenWith(int type, const std::vector<TestRecord>& records,
                            const std::string& name = "lib.wil",
                            const std::function<void()>& beforeOpening = nullptr) {
    FLibraryPath = WriteTestLibrary(FDir.File(name), type, records);
    FUi.FileAnswers.push_back(QString::fromStdString(FLibraryPath));
    TfrmImageViewer& window = NewWindow(beforeOpening);
    window.FormActivate();
    return window;
  }

  // Runs check on the window's thread at every safe point of the session's long work (every so
  // many records or images), while the work waits; none after AtSafePoints(nullptr).
  void AtSafePoints(std::function<void()> check) {
    QObject::disconnect(FSafePoints);
    if (check) {
      FSafePoints = QObject::connect(&FWindow->Session().Runner(), &SessionRunner::SafePoint,
                                     std::move(check));
    }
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
  int Shown() const { return FWindow->Session().Current() - 1; }

  TempDir FDir;
  TempDir FConfig;
  ScriptedUiServices FUi;
  std::unique_ptr<TfrmImageViewer> FWindow;
  std::string FLibraryPath;
  QMetaObject::Connection FSafePoints;
};

}  // namespace vorl::test
