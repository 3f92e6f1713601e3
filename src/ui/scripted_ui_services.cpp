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
  return answer.value_or(defaultText);
}

bool ScriptedUiServices::InputQuery(const QString& caption, const QString& prompt, QString& text) {
  InputPrompts << caption + ": " + prompt;
  InputDefaults << text;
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

void ScriptedUiServices::SetCursor(CursorShape shape) {
  FCursor = shape;
  CursorHistory.push_back(shape);
  if (OnSetCursor) OnSetCursor(shape);
}

bool ScriptedUiServices::StartProgram(const QString& program, const QStringList& arguments,
                                      const QString& workingFolder) {
  StartedPrograms.push_back({program, arguments, workingFolder});
  return StartProgramResult;
}

}  // namespace vorl
