#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace vorl {

enum class CursorShape { Default, HourGlass, HandPoint };

struct FileDialogOptions {
  QString Title;
  QString Filter;         // Qt filter text, e.g. "VORL Image Library 256 (*.wil)"
  QString DefaultSuffix;  // without the dot
  QString InitialFolder;
  QString FileName;  // proposed name
  // Save dialogs with several filters ("Bitmap (*.bmp);;PNG (*.png)"): the filter shown first
  // (empty: the first), and where the filter the user chose goes when given. The default suffix
  // follows the chosen filter.
  QString SelectedFilter;
  QString* ChosenFilter = nullptr;
};

// What the mapping preview shows: the picture as it was and as mapped onto the palette, side by
// side, a text (how many pixels were not exact) and the caption of the button that goes on.
struct MappedPicturePreview {
  QImage Before;
  QImage After;
  QString Text;
  QString AcceptCaption;
};

// Everything a form asks of the desktop: message boxes, input boxes, file and folder pickers,
// the program-wide cursor, message processing, starting programs and links, the clipboard.
// Forms never call Qt dialogs directly, so every command runs headless under a scripted
// implementation in tests.
class UiServices {
 public:
  virtual ~UiServices() = default;

  // An error box titled with the application's title.
  virtual void ShowError(const QString& text) = 0;
  virtual void ShowInformation(const QString& text) = 0;
  // A Yes/No question whose default answer is No; true for Yes.
  virtual bool AskYesNo(const QString& text) = 0;
  // A one-line input box; cancelling yields defaultText.
  virtual QString InputBox(const QString& caption, const QString& prompt,
                           const QString& defaultText) = 0;

  // A one-line input box that tells a cancel apart: false when cancelled, otherwise true with the
  // typed text in text (which holds the proposed text on the way in).
  virtual bool InputQuery(const QString& caption, const QString& prompt, QString& text) = 0;

  // File pickers; each returns the empty text when cancelled.
  virtual QString OpenFileName(const FileDialogOptions& options) = 0;
  virtual QString SaveFileName(const FileDialogOptions& options) = 0;
  virtual QString OpenPictureFileName(const FileDialogOptions& options) = 0;
  // Starts in initialFolder when it is given and exists.
  virtual QString BrowseForFolder(const QString& title, const QString& initialFolder = {}) = 0;
  // The folder picker with one more choice under it (a labelled list: the pictures' file format);
  // chosen holds the proposed item on the way in and the chosen one on the way out. Starts in
  // initialFolder as BrowseForFolder does.
  virtual QString BrowseForFolderWithChoice(const QString& title, const QString& choiceLabel,
                                            const QStringList& choices, int& chosen,
                                            const QString& initialFolder = {}) = 0;

  // After "Incorrect Colour Depth!": whether to map the picture's colours onto the library's
  // palette, with a check box for dithering (dither holds its state in and out). False for No.
  virtual bool AskMapColours(const QString& text, bool& dither) = 0;
  // Shows the mapped picture beside the picture as it was; true when the user goes on.
  virtual bool ConfirmMappedPicture(const MappedPicturePreview& preview) = 0;

  virtual void Beep() = 0;

  virtual void SetCursor(CursorShape shape) = 0;
  virtual CursorShape Cursor() const = 0;

  // Lets waiting window messages run (repaint, the hour-glass following the mouse); throttled by
  // implementations so that a loop calling it often does not slow down.
  virtual void ProcessMessages() = 0;

  virtual void OpenUrl(const QString& url) = 0;
  // Starts a program with an argument list (never through a shell); false when it cannot start.
  virtual bool StartProgram(const QString& program, const QStringList& arguments,
                            const QString& workingFolder) = 0;
  virtual void SetClipboardImage(const QImage& image) = 0;
};

// Sets the hour-glass for its lifetime and restores the default cursor on every way out.
class CursorGuard {
 public:
  explicit CursorGuard(UiServices& ui) : FUi(ui) { FUi.SetCursor(CursorShape::HourGlass); }
  ~CursorGuard() { FUi.SetCursor(CursorShape::Default); }
  CursorGuard(const CursorGuard&) = delete;
  CursorGuard& operator=(const CursorGuard&) = delete;

 private:
  UiServices& FUi;
};

}  // namespace vorl
