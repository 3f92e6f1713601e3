/*
 * Carries out the program's requests to the user and the desktop with Qt: messages, questions,
 * file and folder dialogs, cursor, clipboard and starting programs. The dialogs have FOwner as
 * parent and block until they are closed; a cancelled file or folder dialog gives an empty string.
 * Two pieces of state last between calls: FCursor, the shape set last, and FPumpTimer, which
 * limits how often ProcessMessages() does its work.
 */
#include "ui/qt_ui_services.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>

#include "ui/map_colours_dialog.h"
#include "ui/picture_preview_dialog.h"
#include "ui/readable.h"

namespace vorl {

namespace {

QFileDialog::Options DialogOptions() {
  // The Qt dialog is the same on every desktop and can be scripted; native ones vary.
  return QFileDialog::DontUseNativeDialog;
}

// Message texts may break lines with a carriage return alone; Qt breaks on line feeds.
QString DisplayText(QString text) {
  // Pairs go first: replacing lone carriage returns first would turn "\r\n" into two line feeds
  // and show a blank line.
  text.replace("\r\n", "\n");
  text.replace('\r', '\n');
  return text;
}

// A message box titled with the application's title, wide enough to show it whole.
int ShowMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                   QMessageBox::StandardButtons buttons, QMessageBox::StandardButton answer) {
  QMessageBox box(icon, QApplication::applicationName(), DisplayText(text), buttons, owner);
  box.setDefaultButton(answer);
  KeepTitleWhole(box);
  return box.exec();
}

}  // namespace

void QtUiServices::ShowError(const QString& text) {
  ShowMessageBox(FOwner, QMessageBox::Critical, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtUiServices::ShowInformation(const QString& text) {
  ShowMessageBox(FOwner, QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtUiServices::AskYesNo(const QString& text) {
  // Every question guards something that cannot be undone: Enter or a stray click answers No.
  return ShowMessageBox(FOwner, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
                        QMessageBox::No) == QMessageBox::Yes;
}

QString QtUiServices::InputBox(const QString& caption, const QString& prompt,
                               const QString& defaultText) {
  bool accepted = false;
  const QString text =
      QInputDialog::getText(FOwner, caption, prompt, QLineEdit::Normal, defaultText, &accepted);
  // Cancel gives the default text, so the caller cannot tell it from accepting the default;
  // InputQuery() reports the difference.
  return accepted ? text : defaultText;
}

bool QtUiServices::InputQuery(const QString& caption, const QString& prompt, QString& text) {
  bool accepted = false;
  const QString typed =
      QInputDialog::getText(FOwner, caption, prompt, QLineEdit::Normal, text, &accepted);
  // On cancel the caller's text stays as it was.
  if (accepted) text = typed;
  return accepted;
}

QString QtUiServices::OpenFileName(const FileDialogOptions& options) {
  QFileDialog dialog(FOwner, options.Title, options.InitialFolder, options.Filter);
  dialog.setOptions(DialogOptions());
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(options.DefaultSuffix);
  // Selecting a name preselects that file in the dialog.
  if (!options.FileName.isEmpty()) dialog.selectFile(options.FileName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

// The extension a filter's first pattern names ("PNG (*.png)" gives "png"), or empty.
static QString SuffixOfFilter(const QString& filter) {
  // The search stops at the first match: "Images (*.png *.bmp)" gives "png". "All files (*)" has
  // no extension to capture and gives an empty string, which callers take as "keep the current
  // suffix".
  const QRegularExpressionMatch match = QRegularExpression(R"(\*\.([A-Za-z0-9]+))").match(filter);
  return match.hasMatch() ? match.captured(1) : QString();
}

QString QtUiServices::SaveFileName(const FileDialogOptions& options) {
  QFileDialog dialog(FOwner, options.Title, options.InitialFolder, options.Filter);
  // The dialog accepts the name of an existing file without asking, so a question about replacing
  // it is left to the caller.
  dialog.setOptions(DialogOptions() | QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The general default comes first; the suffix of a preselected filter replaces it below.
  // Preselecting happens before the signal is connected, so the suffix is set by hand there.
  dialog.setDefaultSuffix(options.DefaultSuffix);
  if (!options.SelectedFilter.isEmpty()) {
    dialog.selectNameFilter(options.SelectedFilter);
    const QString suffix = SuffixOfFilter(options.SelectedFilter);
    if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
  }
  // A name typed without an extension takes the chosen type's.
  QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& f) {
    // A filter without a plain extension leaves the suffix of the previous one in force.
    const QString suffix = SuffixOfFilter(f);
    if (!suffix.isEmpty()) dialog.setDefaultSuffix(suffix);
  });
  if (!options.FileName.isEmpty()) dialog.selectFile(options.FileName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  // Written only once a name was accepted; after a cancel the caller's variable keeps its value. A
  // null pointer means the caller does not want the filter.
  if (options.ChosenFilter != nullptr) *options.ChosenFilter = dialog.selectedNameFilter();
  return dialog.selectedFiles().first();
}

QString QtUiServices::OpenPictureFileName(const FileDialogOptions& options) {
  return PicturePreviewDialog::GetOpenFileName(FOwner, options);
}

QString QtUiServices::BrowseForFolder(const QString& title, const QString& initialFolder) {
  const QString folder = QFileDialog::getExistingDirectory(
      FOwner, title, initialFolder, DialogOptions() | QFileDialog::ShowDirsOnly);
  // A result shorter than two characters counts as no folder, except the root "/".
  return folder.size() < 2 && folder != "/" ? QString() : folder;
}

QString QtUiServices::BrowseForFolderWithChoice(const QString& title, const QString& choiceLabel,
                                                const QStringList& choices, int& chosen,
                                                const QString& initialFolder) {
  QFileDialog dialog(FOwner, title, initialFolder);
  dialog.setOptions(DialogOptions() | QFileDialog::ShowDirsOnly);
  dialog.setFileMode(QFileDialog::Directory);
  auto* label = new QLabel(choiceLabel, &dialog);
  auto* list = new QComboBox(&dialog);
  list->setObjectName("cbChoice");
  list->addItems(choices);
  // An index out of range moves to the nearest entry: with three choices, 7 selects the last,
  // index 2.
  list->setCurrentIndex(std::clamp(chosen, 0, static_cast<int>(choices.size()) - 1));
  label->setBuddy(list);
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    // The row count is read before anything is added, so label and list share one new row at the
    // bottom; the list spans the remaining columns.
    const int row = grid->rowCount();
    grid->addWidget(label, row, 0);
    grid->addWidget(list, row, 1, 1, grid->columnCount() - 1);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  // Updated only after the dialog was accepted, so a cancel keeps the caller's earlier choice.
  chosen = list->currentIndex();
  const QString folder = dialog.selectedFiles().first();
  return folder.size() < 2 && folder != "/" ? QString() : folder;
}

bool QtUiServices::AskMapColours(const QString& text, bool& dither) {
  return AskMapColoursDialog(FOwner, text, dither);
}

bool QtUiServices::ConfirmMappedPicture(const MappedPicturePreview& preview) {
  return ConfirmMappedPictureDialog(FOwner, preview);
}

void QtUiServices::Beep() { QApplication::beep(); }

void QtUiServices::SetCursor(CursorShape shape) {
  // Qt keeps override cursors on a stack. The loop below empties it, so at most one override is in
  // place afterwards, and a shape other than the two tested leaves the widgets' own cursors
  // showing.
  if (shape == FCursor) return;
  while (QGuiApplication::overrideCursor() != nullptr) QGuiApplication::restoreOverrideCursor();
  if (shape == CursorShape::HourGlass) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  if (shape == CursorShape::HandPoint) QGuiApplication::setOverrideCursor(Qt::PointingHandCursor);
  FCursor = shape;
}

void QtUiServices::ProcessMessages() {
  // About 30 times a second is enough for repaints and a moving gauge.
  if (FPumpTimer.elapsed() < 30) return;
  // Handlers for input, timers and repaints can run inside this call, so the state of the caller
  // may have changed when it returns.
  QCoreApplication::processEvents();
  // Restarted after the events, so the 30 ms count from the end of their processing and slow
  // handlers do not take up all the time.
  FPumpTimer.restart();
}

void QtUiServices::OpenUrl(const QString& url) { QDesktopServices::openUrl(QUrl(url)); }

bool QtUiServices::StartProgram(const QString& program, const QStringList& arguments,
                                const QString& workingFolder) {
  // The program runs detached: the call does not wait for it, it can outlive this process, and the
  // result tells only whether it started.
  return QProcess::startDetached(program, arguments, workingFolder);
}

void QtUiServices::SetClipboardImage(const QImage& image) {
  QGuiApplication::clipboard()->setImage(image);
}

}  // namespace vorl
