/*
 * Declares the desktop side of the program's dialogs, cursor, clipboard and message pump. Calls
 * share three pieces of state: the owner window, the last cursor shape and a running timer. The
 * program's main builds this object first, constructs the window from it and only then passes that
 * window to SetOwner, so the owner is null until that call.
 */
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include "ui/ui_services.h"

namespace vorl {

// UiServices on real Qt dialogs, owned by the given window.
class QtUiServices : public UiServices {
 public:
  // An unstarted QElapsedTimer has no meaningful elapsed time, so it starts before a method can
  // read it.
  QtUiServices() { FPumpTimer.start(); }
  void SetOwner(QWidget* owner) { FOwner = owner; }

  void ShowError(const QString& text) override;
  void ShowInformation(const QString& text) override;
  bool AskYesNo(const QString& text) override;
  QString InputBox(const QString& caption, const QString& prompt,
                   const QString& defaultText) override;
  bool InputQuery(const QString& caption, const QString& prompt, QString& text) override;
  QString OpenFileName(const FileDialogOptions& options) override;
  QString SaveFileName(const FileDialogOptions& options) override;
  QString OpenPictureFileName(const FileDialogOptions& options) override;
  QString BrowseForFolder(const QString& title, const QString& initialFolder = {}) override;
  QString BrowseForFolderWithChoice(const QString& title, const QString& choiceLabel,
                                    const QStringList& choices, int& chosen,
                                    const QString& initialFolder = {}) override;
  bool AskMapColours(const QString& text, bool& dither) override;
  bool ConfirmMappedPicture(const MappedPicturePreview& preview) override;
  void Beep() override;
  void SetCursor(CursorShape shape) override;
  CursorShape Cursor() const override { return FCursor; }
  void ProcessMessages() override;
  void OpenUrl(const QString& url) override;
  bool StartProgram(const QString& program, const QStringList& arguments,
                    const QString& workingFolder) override;
  void SetClipboardImage(const QImage& image) override;

 private:
  // QPointer turns null when the window is destroyed, which in main happens before this object
  // goes.
  QPointer<QWidget> FOwner;
  CursorShape FCursor = CursorShape::Default;
  QElapsedTimer FPumpTimer;
};

}  // namespace vorl
