/*
 * Plays back prepared answers in place of dialogs and logs what was asked. A typical call first
 * records the request, then takes the front entry off its answer queue, or returns the cancelled
 * result when the queue is empty. Some queues serve several methods: both input boxes draw on
 * InputAnswers and the three file pickers on FileAnswers, so answers must be queued in the order
 * the calls will come.
 */
#include "ui/scripted_ui_services.h"

#include <utility>

namespace vorl {

QStringList ScriptedUiServices::Texts() const {
  QStringList texts;
  for (const Message& message : Messages) texts << message.Text;
  return texts;
}

void ScriptedUiServices::ShowError(const QString& text) {
  Messages.push_back({MessageKind::Error, text});
}

void ScriptedUiServices::ShowInformation(const QString& text) {
  Messages.push_back({MessageKind::Information, text});
}

bool ScriptedUiServices::AskYesNo(const QString& text) {
  Messages.push_back({MessageKind::Question, text});
  if (YesNoAnswers.empty()) return false;
  const bool answer = YesNoAnswers.front();
  YesNoAnswers.pop_front();
  return answer;
}

QString ScriptedUiServices::InputBox(const QString& caption, const QString& prompt,
                                     const QString& defaultText) {
  InputPrompts << caption + ": " + prompt;
  if (InputAnswers.empty()) return defaultText;
  const std::optional<QString> answer = InputAnswers.front();
  InputAnswers.pop_front();
  // A queued cancel gives the same result as an empty queue, defaultText, but uses up one entry.
  return answer.value_or(defaultText);
}

bool ScriptedUiServices::InputQuery(const QString& caption, const QString& prompt, QString& text) {
  InputPrompts << caption + ": " + prompt;
  InputDefaults << text;
  // The second test asks whether the front entry holds a text. A queued cancel must be removed as
  // well, or it would answer the next input box too; text keeps its proposed value.
  if (InputAnswers.empty() || !InputAnswers.front()) {
    if (!InputAnswers.empty()) InputAnswers.pop_front();
    return false;
  }
  text = *InputAnswers.front();
  InputAnswers.pop_front();
  return true;
}

QString ScriptedUiServices::NextFile(const FileDialogOptions& options) {
  FileDialogs.push_back(options);
  if (FileAnswers.empty()) return {};
  QString answer = std::move(FileAnswers.front());
  FileAnswers.pop_front();
  return answer;
}

QString ScriptedUiServices::OpenFileName(const FileDialogOptions& options) {
  return NextFile(options);
}
QString ScriptedUiServices::SaveFileName(const FileDialogOptions& options) {
  if (options.ChosenFilter != nullptr) {
    QString proposed = options.SelectedFilter;
    // With no filter preselected the first one counts: "Bitmap (*.bmp);;PNG (*.png)" yields
    // "Bitmap (*.bmp)".
    if (proposed.isEmpty()) proposed = options.Filter.section(";;", 0, 0);
    *options.ChosenFilter = proposed;
    // A filter answer is used up only by dialogs that pass ChosenFilter, and the filter is written
    // even when the file answer is a cancel.
    if (!FilterAnswers.empty()) {
      *options.ChosenFilter = FilterAnswers.front();
      FilterAnswers.pop_front();
    }
  }
  return NextFile(options);
}
QString ScriptedUiServices::OpenPictureFileName(const FileDialogOptions& options) {
  return NextFile(options);
}

QString ScriptedUiServices::BrowseForFolder(const QString& title, const QString& initialFolder) {
  FolderTitles << title;
  FolderStarts << initialFolder;
  if (FolderAnswers.empty()) return {};
  QString answer = std::move(FolderAnswers.front());
  FolderAnswers.pop_front();
  return answer;
}

QString ScriptedUiServices::BrowseForFolderWithChoice(const QString& title, const QString&,
                                                      const QStringList& choices, int& chosen,
                                                      const QString& initialFolder) {
  FolderChoices.push_back(choices);
  ProposedChoices.push_back(chosen);
  // chosen changes before the folder is answered, so it can differ from the proposal even when an
  // empty folder comes back.
  if (!ChoiceAnswers.empty()) {
    chosen = ChoiceAnswers.front();
    ChoiceAnswers.pop_front();
  }
  return BrowseForFolder(title, initialFolder);
}

bool ScriptedUiServices::AskMapColours(const QString& text, bool& dither) {
  MapColoursQuestions << text;
  // Runs before the queue is read, so the callback can still queue the answer to this very
  // question.
  if (OnAskMapColours) OnAskMapColours();
  if (MapColoursAnswers.empty()) return false;
  const MapAnswer answer = MapColoursAnswers.front();
  MapColoursAnswers.pop_front();
  dither = answer.Dither;
  return answer.Map;
}

bool ScriptedUiServices::ConfirmMappedPicture(const MappedPicturePreview& preview) {
  Previews.push_back(preview);
  if (PreviewAnswers.empty()) return false;
  const bool answer = PreviewAnswers.front();
  PreviewAnswers.pop_front();
  return answer;
}

void ScriptedUiServices::SetCursor(CursorShape shape) {
  FCursor = shape;
  CursorHistory.push_back(shape);
  // The shape is stored first, so a callback that calls Cursor() sees the new one.
  if (OnSetCursor) OnSetCursor(shape);
}

bool ScriptedUiServices::StartProgram(const QString& program, const QStringList& arguments,
                                      const QString& workingFolder) {
  StartedPrograms.push_back({program, arguments, workingFolder});
  return StartProgramResult;
}

}  // namespace vorl
