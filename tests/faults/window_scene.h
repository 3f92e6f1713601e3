#pragma once

// A main window on the offscreen platform with a small library open, in a folder of its own: the
// scene of one window command run under the fault sweeps and the real-fault tests.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QObject>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "faults/fault_sweep.h"
#include "support/temp_dir.h"
#include "support/test_library.h"
#include "ui/scripted_ui_services.h"
#include "viewer/ufrmImageViewer.h"

namespace vorl::test {

class WindowScene {
 public:
  explicit WindowScene(int type) : Type(type) {
    ::setenv("XDG_CONFIG_HOME", Config.Path().c_str(), 1);
    // Colour Replace's preview file goes to the cache folder (here the scene's), Build's default
    // new files to the current folder.
    ::setenv("XDG_CACHE_HOME", Dir.Path().c_str(), 1);
    FOldFolder = std::filesystem::current_path();
    std::filesystem::current_path(Dir.Path());
  }
  ~WindowScene() {
    Window.reset();
    std::filesystem::current_path(FOldFolder);
  }
  WindowScene(const WindowScene&) = delete;
  WindowScene& operator=(const WindowScene&) = delete;

  std::string File(const std::string& name) const { return Dir.File(name); }

  // Writes lib.wil (and lib.wix) and opens the window on it, as the open dialog's answer.
  void Open(const std::vector<TestRecord>& records) {
    WriteTestLibrary(File("lib.wil"), Type, records);
    WriteFileBytes(File("lib.wix"), IndexBytes(Type, records));
    Ui.FileAnswers.push_back(QString::fromStdString(File("lib.wil")));
    Window = std::make_unique<TfrmImageViewer>(Ui);
    Window->show();
    QApplication::processEvents();
    Window->FormActivate();
  }

  void Click(const char* button) { Window->findChild<QAbstractButton*>(button)->click(); }
  void Trigger(const char* action) { Window->findChild<QAction*>(action)->trigger(); }

  // Runs `inside` on the modal dialog of type T once the command shows it. The timer belongs to a
  // guard that ends here, so a command that shows no dialog leaves nothing pending.
  template <typename T>
  bool WhileShown(const char* action, const std::function<void(T&)>& inside) {
    bool shown = false;
    QObject guard;
    QTimer::singleShot(0, &guard, [&] {
      if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
        shown = true;
        inside(*dialog);
      }
    });
    Trigger(action);
    return shown;
  }

  void Watch(std::initializer_list<const char*> names) {
    for (const char* name : names) Before[name] = ReadFileBytes(File(name));
  }
  std::map<std::string, Bytes> Now() const {
    std::map<std::string, Bytes> now;
    for (const auto& [name, bytes] : Before) now[name] = ReadFileBytes(File(name));
    return now;
  }
  // The error boxes shown since `from`.
  std::vector<std::string> Errors(size_t from = 0) const {
    std::vector<std::string> errors;
    for (size_t i = from; i < Ui.Messages.size(); ++i) {
      if (Ui.Messages[i].Kind == ScriptedUiServices::MessageKind::Error) {
        errors.push_back(Ui.Messages[i].Text.toStdString());
      }
    }
    return errors;
  }
  bool Said(const std::string& text) const {
    for (const auto& message : Ui.Messages) {
      if (message.Text.toStdString().find(text) != std::string::npos) return true;
    }
    return false;
  }

  // The window still reaches its library file: a placement edit of the shown image lands in it.
  // Otherwise it must have told the user to open the library again.
  bool UsableOrToldToReopen() {
    if (!Window->Session().IsOpen()) {
      const bool told = Said("Open it again with File > Open");
      EXPECT_TRUE(told) << "no library stream, and the user was not told to open it again";
      return told;
    }
    const int slot = Window->Session().Current();
    const LibraryIndex& index = Window->Session().Index();
    EXPECT_TRUE(index.HoldsRecord(slot)) << "the window shows no record of its library";
    if (!index.HoldsRecord(slot)) return false;
    const auto at = static_cast<size_t>(index.Offsets[static_cast<size_t>(slot)]) + 4;
    const size_t errors = Errors().size();
    Ui.Answer("5");
    Click("sbEditX");
    const Bytes library = ReadFileBytes(File("lib.wil"));
    const bool reached = Errors().size() == errors && at + 2 <= library.size() &&
                         library[at] == 5 && library[at + 1] == 0;
    EXPECT_TRUE(reached) << "a placement edit after the command did not reach the library file";
    return reached;
  }

  TempDir Dir;
  TempDir Config;
  int Type;
  ScriptedUiServices Ui;
  std::unique_ptr<TfrmImageViewer> Window;
  std::map<std::string, Bytes> Before;
  size_t MessagesBefore = 0;  // messages shown before the command ran

 private:
  std::filesystem::path FOldFolder;
};

}  // namespace vorl::test
