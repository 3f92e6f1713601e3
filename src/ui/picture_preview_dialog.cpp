/*
 * Runs Qt's file dialog with a label added to its layout as a preview pane. Each change of the
 * current entry decodes that file and shows it scaled; the call returns the chosen path, or an
 * empty string on cancel.
 */
#include "ui/picture_preview_dialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <algorithm>

#include "platform/picture_file.h"
#include "ui/bitmap_image.h"

namespace vorl {

QString PicturePreviewDialog::GetOpenFileName(QWidget* owner, const FileDialogOptions& options) {
  QFileDialog dialog(owner, options.Title, options.InitialFolder, options.Filter);
  // The preview needs the Qt dialog: a native one would not show widgets added to this layout.
  dialog.setOptions(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(options.DefaultSuffix);

  auto* preview = new QLabel(&dialog);
  preview->setFixedSize(160, 160);
  preview->setAlignment(Qt::AlignCenter);
  preview->setFrameShape(QFrame::StyledPanel);
  if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
    // The dialog grows by the preview's column, so the file list keeps the width its columns
    // (name, size, type, date) need.
    const int listWidth = dialog.sizeHint().width();
    // A new column after the last one, from row 1 to the bottom; with four rows it spans three.
    grid->addWidget(preview, 1, grid->columnCount(), grid->rowCount() - 1, 1);
    dialog.resize(std::max(dialog.width(), listWidth) + preview->width() + grid->spacing(),
                  std::max(dialog.height(), dialog.sizeHint().height()));
  }
  QObject::connect(&dialog, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
    // A BMP or a PNG, indexed or true colour, told by its content.
    DecodedPicture decoded;
    // Folders and files that do not decode end here, and setting a text also removes the previous
    // picture.
    if (!QFileInfo(path).isFile() || !LoadPictureFile(path.toStdString(), decoded) ||
        decoded.Width <= 0 || decoded.Height <= 0) {
      preview->setText(QString());
      return;
    }
    const QImage image = decoded.Indexed ? ToRgbImage(decoded.Image) : ToArgbImage(decoded.Colours);
    // Scales up as well as down: 320x160 becomes 160x80, and 16x32 becomes 80x160.
    preview->setPixmap(QPixmap::fromImage(
        image.scaled(preview->size(), Qt::KeepAspectRatio, Qt::FastTransformation)));
  });

  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().first();
}

}  // namespace vorl
