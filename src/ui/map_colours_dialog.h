#pragma once

#include <QString>
#include <QWidget>

#include "ui/ui_services.h"

namespace vorl {

// The two steps of mapping a picture's colours onto the library's palette, on real Qt dialogs:
// the question (Yes/No, with a check box for dithering; No is the default) and the preview of the
// mapped picture beside the picture as it was (the button that goes on, and Cancel).
bool AskMapColoursDialog(QWidget* owner, const QString& text, bool& dither);
bool ConfirmMappedPictureDialog(QWidget* owner, const MappedPicturePreview& preview);

// The caption of both dialogs.
inline constexpr const char* kMapColoursCaption = "Map Colours";

}  // namespace vorl
