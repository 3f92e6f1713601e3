// The main window's menus, from one table: every command declared once with its text (its access
// key marked by &), its shortcut (the platform's standard keys where there are such) and the
// handler it runs. The menus show the shortcuts, and the window holds them, so they work while the
// menus are closed.
#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <initializer_list>

#include "viewer/ufrmImageViewer.h"

namespace vorl {

namespace {

// A command's keys: a standard key of the platform, and keys of our own beside it.
struct Keys {
  QKeySequence::StandardKey Standard = QKeySequence::UnknownKey;
  // Portable text ("Ctrl+T", several separated by "; "), or none; where the platform has no
  // standard key, these are the common ones.
  const char* Own = nullptr;
};

}  // namespace

struct TfrmImageViewer::MenuCommand {
  QAction* TfrmImageViewer::*Field;  // nullptr: a separator
  const char* Name;
  const char* Text;
  Keys Shortcut;
  void (TfrmImageViewer::*Handler)();
  bool Checkable;
};

void TfrmImageViewer::BuildMenu() {
  using V = TfrmImageViewer;
  static const MenuCommand kSeparator{nullptr, nullptr, nullptr, {}, nullptr, false};
  const struct {
    QMenu* V::*Menu;
    const char* Name;
    const char* Title;
    void (V::*AboutToShow)();
    std::initializer_list<MenuCommand> Commands;
  } menus[] = {
      {&V::mnuFile,
       "mnuFile",
       "&File",
       nullptr,
       {{&V::mnuOpen, "mnuOpen", "&Open...", {QKeySequence::Open}, &V::OpenLibrary, false},
        kSeparator,
        {&V::mnuExit,
         "mnuExit",
         "E&xit",
         {QKeySequence::Quit, "Ctrl+Q"},
         &V::mnuExitClick,
         false}}},
      {&V::mnuEdit,
       "mnuEdit",
       "&Edit",
       &V::mnuEditClick,
       {{&V::mnuUndo, "mnuUndo", "&Undo", {QKeySequence::Undo}, &V::mnuUndoClick, false},
        {&V::mnuRedo,
         "mnuRedo",
         "&Redo",
         {QKeySequence::Redo, "Ctrl+Shift+Z; Ctrl+Y"},
         &V::mnuRedoClick,
         false},
        kSeparator,
        // Off, edits are made without being recorded: for a journal that cannot be written, or
        // for the plain speed of a long Colour Replace. What was recorded before can be undone.
        {&V::mnuKeepUndoHistory, "mnuKeepUndoHistory", "&Keep Undo History", {}, nullptr, true},
        {&V::mnuClearUndoHistory,
         "mnuClearUndoHistory",
         "&Clear Undo History...",
         {},
         &V::mnuClearUndoHistoryClick,
         false}}},
      {&V::mnuImage,
       "mnuImage",
       "&Image",
       &V::mnuImageClick,
       {{&V::mnuExport, "mnuExport", "&Export...", {}, &V::btnExportClick, false},
        {&V::mnuImport, "mnuImport", "I&mport...", {}, &V::btnImportClick, false},
        kSeparator,
        {&V::mnuExportRange,
         "mnuExportRange",
         "Export &Range...",
         {},
         &V::mnuExportRangeClick,
         false},
        {&V::mnuExportToClipBoard,
         "mnuExportToClipBoard",
         "Export to &Clipboard",
         {QKeySequence::Copy},
         &V::mnuExportToClipBoardClick,
         false},
        kSeparator,
        {&V::mnuBuildNewLibrary,
         "mnuBuildNewLibrary",
         "&Build New Library...",
         {},
         &V::mnuBuildNewLibraryClick,
         false},
        {&V::mnuMerge, "mnuMerge", "&Merge...", {}, &V::mnuMergeClick, false},
        kSeparator,
        {&V::mnuSetEditor, "mnuSetEditor", "&Set Editor...", {}, &V::mnuSetEditorClick, false},
        {&V::mnuAutoEditExports, "mnuAutoEditExports", "&Auto Edit Export", {}, nullptr, true},
        kSeparator,
        {&V::mnuColourReplace,
         "mnuColourReplace",
         "C&olour Replace...",
         {},
         &V::mnuColourReplaceClick,
         false},
        {&V::mnuContactSheet,
         "mnuContactSheet",
         "Con&tact Sheet",
         {QKeySequence::UnknownKey, "Ctrl+T"},
         &V::mnuContactSheetClick,
         false},
        {&V::mnuPlayRange,
         "mnuPlayRange",
         "&Play Range...",
         {QKeySequence::UnknownKey, "Ctrl+P"},
         &V::mnuPlayRangeClick,
         false}}},
      {&V::mnuHelp,
       "mnuHelp",
       "Help",
       nullptr,
       {{&V::mnuAbout, "mnuAbout", "&About...", {}, &V::mnuAboutClick, false}}},
  };

  QMenuBar* bar = menuBar();
  bar->setObjectName("mmMain");
  for (const auto& menu : menus) {
    QMenu* added = bar->addMenu(menu.Title);
    added->setObjectName(menu.Name);
    this->*menu.Menu = added;
    if (menu.AboutToShow != nullptr) connect(added, &QMenu::aboutToShow, this, menu.AboutToShow);
    for (const MenuCommand& command : menu.Commands) {
      if (command.Field == nullptr) {
        added->addSeparator();
        continue;
      }
      QAction* action = added->addAction(command.Text);
      action->setObjectName(command.Name);
      QList<QKeySequence> keys;
      if (command.Shortcut.Standard != QKeySequence::UnknownKey) {
        keys = QKeySequence::keyBindings(command.Shortcut.Standard);
      }
      if (command.Shortcut.Own != nullptr) {
        for (const QKeySequence& own : QKeySequence::listFromString(command.Shortcut.Own)) {
          if (!keys.contains(own)) keys << own;
        }
      }
      action->setShortcuts(keys);
      if (!keys.isEmpty()) addAction(action);
      if (command.Checkable) {
        action->setCheckable(true);
        action->setChecked(true);
      }
      if (command.Handler != nullptr) connect(action, &QAction::triggered, this, command.Handler);
      this->*command.Field = action;
    }
  }
  mnuMerge->setVisible(false);  // until unlocked (see btnNextKeyDown)
  UpdateEditMenu();
}

void TfrmImageViewer::mnuExitClick() { close(); }

}  // namespace vorl
