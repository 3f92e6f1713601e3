#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "ui/ui_services.h"

namespace vorl {

// UiServices for tests: answers come from queues filled beforehand (an empty queue answers as a
// cancelled dialog would), and everything shown is recorded.
class ScriptedUiServices : public UiServices {
 public:
  enum class MessageKind { Error, Information, Question };
  struct Message {
    MessageKind Kind;
    QString Text;
  };
  struct Started {
    QString Program;
    QStringList Arguments;
    QString Folder;
  };

  // Queued answers, taken in order.
  std::deque<std::optional<QString>> InputAnswers;  // std::nullopt = cancel
  std::deque<QString> FileAnswers;                  // open, save and picture dialogs; "" = cancel
  std::deque<QString> FolderAnswers;                // "" = cancel
  std::deque<bool> YesNoAnswers;                    // empty = No
  std::deque<QString> FilterAnswers;  // save dialogs' chosen filter; empty = the one proposed
  std::deque<int> ChoiceAnswers;      // folder pickers' choice; empty = the one proposed
  struct MapAnswer {
    bool Map = false;
    bool Dither = false;
  };
  std::deque<MapAnswer> MapColoursAnswers;  // empty = No
  std::deque<bool> PreviewAnswers;          // empty = Cancel

  // What the program showed or did.
  std::vector<Message> Messages;
  std::vector<FileDialogOptions> FileDialogs;
  QStringList InputPrompts;
  QStringList InputDefaults;  // the text each input query proposed
  QStringList FolderTitles;
  std::vector<QStringList> FolderChoices;  // the choices each folder picker offered
  std::vector<int> ProposedChoices;        // and the one it proposed
  QStringList FolderStarts;                // the folder each folder picker started in
  QStringList MapColoursQuestions;
  std::vector<MappedPicturePreview> Previews;
  int Beeps = 0;
  std::vector<CursorShape> CursorHistory;
  int ProcessMessagesCalls = 0;
  std::function<void()> OnProcessMessages;       // runs at every ProcessMessages, when set
  std::function<void(CursorShape)> OnSetCursor;  // runs at every SetCursor, when set
  std::function<void()> OnAskMapColours;         // runs at every mapping question, when set
  QStringList OpenedUrls;
  std::vector<Started> StartedPrograms;
  bool StartProgramResult = true;
  QImage Clipboard;

  // Queue an input box answer (typed text) or a cancel.
  void Answer(const QString& text) { InputAnswers.push_back(text); }
  void Cancel() { InputAnswers.push_back(std::nullopt); }

  QStringList Texts() const;

  void ShowError(const QString& text) override;
  void ShowInformation(const QString& text) override;
  bool AskYesNo(const QString& text) override;
  QString InputBox(const QString& caption, const QString& prompt,
                   const QString& defaultText) override;
  // Takes its answer from InputAnswers as well; std::nullopt (or none left) is a cancel.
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
  void Beep() override { ++Beeps; }
  void SetCursor(CursorShape shape) override;
  CursorShape Cursor() const override { return FCursor; }
  void ProcessMessages() override {
    ++ProcessMessagesCalls;
    if (OnProcessMessages) OnProcessMessages();
  }
  void OpenUrl(const QString& url) override { OpenedUrls << url; }
  bool StartProgram(const QString& program, const QStringList& arguments,
                    const QString& workingFolder) override;
  void SetClipboardImage(const QImage& image) override { Clipboard = image; }

 private:
  QString NextFile(const FileDialogOptions& options);
  CursorShape FCursor = CursorShape::Default;
};

}  // namespace vorl
