#pragma once

#include <QFont>
#include <QRect>
#include <QString>

class QAbstractButton;
class QLabel;
class QMessageBox;
class QWidget;

namespace vorl {

// Keeping the forms readable on desktops without the design's typefaces.
//
// The forms were laid out for Tahoma and MS Sans Serif. Where those are missing, DesignFont falls
// back to a face of about their width (DejaVu Sans Condensed, from fonts-dejavu-extra) before the
// desktop's default sans-serif face. Whatever face is found, the Fit functions make every text fit
// the room the design gives it: a label sizes itself to its text, as the design's labels do, and
// only where the room is bounded by a neighbour or an edge does the font shrink (never below 7
// pixels) so that the text is shown whole.

// A font of the design's family at the given pixel size (pixel sizes keep the design's geometry
// whatever the screen's DPI).
QFont DesignFont(const QString& family, int pixelSize, bool bold = false);

// The largest pixel size, not above the font's own, at which every line of the shown text is at
// most width pixels wide.
QFont FitFont(QFont font, const QString& shown, int width);

// The width a button's text needs in font, with its indicator (check box, radio button) or frame.
int TextWidthNeeded(const QAbstractButton& button, const QFont& font);

// Sizes a one-line label to its text (one line high) at its top-left position, no wider than
// maxWidth; the font shrinks when the text would not fit. A right-aligned label keeps its right
// edge instead. sample, when given, is the widest text the label will ever show; the label is
// sized for it.
void FitLabel(QLabel* label, int maxWidth, const QString& sample = {});

// Fits a word-wrapped label's text into box (its position and size): it grows to the left when
// right-aligned (to the right otherwise) up to maxWidth, then its font shrinks until the wrapped
// text fits box's height.
void FitWrappedLabel(QLabel* label, QRect box, int maxWidth);

// Sizes a check box or radio button to its text, no wider than maxWidth (the font shrinks when
// needed); a push button keeps its size and only its font shrinks when the text would not fit.
void FitButton(QAbstractButton* button, int maxWidth);

// The width a window needs for its title to show whole in a window manager's title bar: the title
// in the bold face title bars mostly use, with room for the bar's icon and buttons beside it.
int TitleBarWidth(const QString& title);
// A message box sizes itself to its text: one with a short text would be narrower than its title
// bar needs. Call after the box's last change of text, icon, buttons or check box (each lays it
// out anew).
void KeepTitleWhole(QMessageBox& box);

// Gives every scroll bar under form the desktop's standard colours, so that its arrows show
// whatever colours the form paints its own surface in.
void UseStandardScrollBarColours(QWidget* form);
// The platform's standard colours for one control (a spin box's arrows on a dark form).
void UseStandardColours(QWidget* control);

}  // namespace vorl
