#pragma once

#include <QString>
#include <QWidget>

#include "ui/ui_services.h"

namespace vorl {

// An open dialog for pictures with a preview pane beside the file list.
class PicturePreviewDialog {
 public:
  static QString GetOpenFileName(QWidget* owner, const FileDialogOptions& options);
};

}  // namespace vorl
