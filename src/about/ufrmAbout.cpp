/*
 * Shows the credits in a black dialog of fixed size, with labels set at design coordinates and
 * then fitted to their text. The author credit and the picture act as links: the dialog filters
 * their mouse events, shows a hand cursor on a move and opens the contact link on a button
 * release. The cursor goes back to the default only when the pointer moves over the bare surface.
 */
#include "about/ufrmAbout.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>

#include "about/credits.h"
#include "ui/bitmap_image.h"
#include "ui/readable.h"
#include "ui/ui_services.h"

namespace vorl {

namespace {

// The colour goes into the label's own palette, which keeps the text readable on the dialog's
// black background. The parent owns the label and deletes it.
QLabel* CreditLabel(QWidget* parent, const char* name, const QString& text, QRect rect,
                    const QString& family, int pixelSize, QColor colour, bool bold = false) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(rect);
  label->setFont(DesignFont(family, pixelSize, bold));
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, colour);
  label->setPalette(colours);
  return label;
}

// The texts left of the author's picture end before it.
constexpr int kPictureLeft = 170;
constexpr int kTextGap = 4;

}  // namespace

TfrmAbout::TfrmAbout(UiServices& ui, QWidget* parent) : QDialog(parent), FUi(ui) {
  setObjectName("frmAbout");
  setWindowTitle("About...");
  // A tool window with a caption but no title-bar buttons.
  setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setFixedSize(244, 170);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::black);
  setPalette(colours);
  // Without tracking, Qt reports moves only while a button is held, and the cursor would not
  // follow a plain hover. The two link labels need it for the same reason.
  setMouseTracking(true);

  imgAuthor = new QLabel(this);
  imgAuthor->setObjectName("imgAuthor");
  imgAuthor->setPixmap(QPixmap::fromImage(ToRgbImage(AuthorPicture())));
  imgAuthor->setGeometry(170, 40, 63, 64);
  imgAuthor->setMouseTracking(true);
  // A plain QLabel has no clicked signal, so moves and releases are caught in eventFilter.
  imgAuthor->installEventFilter(this);

  // Every text is shown whole: each label sizes itself to its text within the room beside it,
  // and only a font wider than the design's is made smaller.
  lblTitle = CreditLabel(this, "lblTitle", "VORL Image Viewer", QRect(29, 5, 182, 23), "Tahoma", 19,
                         Qt::white, true);
  lblTitle->setFont(FitFont(lblTitle->font(), lblTitle->text(), 182));
  lblVersion = CreditLabel(this, "lblVersion", kVersionText, QRect(48, 40, 72, 16), "Tahoma", 13,
                           Qt::yellow);
  // The room is 170 - 4 - 48 = 118 pixels, from the label's left edge to the gap before the
  // picture.
  FitLabel(lblVersion, kPictureLeft - kTextGap - 48);
  lblContact = CreditLabel(this, "lblContact", QString::fromStdString(WrittenByText()),
                           QRect(36, 63, 107, 16), "MS Sans Serif", 13, Qt::yellow);
  FitLabel(lblContact, kPictureLeft - kTextGap - 36);
  lblContact->setMouseTracking(true);
  lblContact->installEventFilter(this);
  lblSpecialThanks =
      CreditLabel(this, "lblSpecialThanks", QString::fromStdString(SpecialThanksText()),
                  QRect(57, 88, 86, 26), "Tahoma", 11, Qt::yellow);
  lblSpecialThanks->setAlignment(Qt::AlignRight | Qt::AlignTop);
  lblSpecialThanks->setWordWrap(true);
  // The design rectangle ends at 57 + 86 = 143, so the last argument is 135, that edge less 8
  // pixels.
  FitWrappedLabel(lblSpecialThanks, QRect(57, 88, 86, 26), 143 - 8);

  btnOK = new QPushButton("&OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setGeometry(85, 134, 75, 25);
  btnOK->setDefault(true);
  connect(btnOK, &QPushButton::clicked, this, &TfrmAbout::btnOKClick);
}

void TfrmAbout::btnOKClick() { accept(); }

void TfrmAbout::lblContactClick() { FUi.OpenUrl(QString::fromStdString(ContactLink())); }

void TfrmAbout::imgAuthorClick() { FUi.OpenUrl(QString::fromStdString(ContactLink())); }

bool TfrmAbout::eventFilter(QObject* watched, QEvent* event) {
  // The picture's filter is installed before lblContact exists; the pointer is null until then and
  // matches no watched object.
  const bool link = watched == lblContact || watched == imgAuthor;
  if (link && event->type() == QEvent::MouseMove) FUi.SetCursor(CursorShape::HandPoint);
  if (link && event->type() == QEvent::MouseButtonRelease) {
    if (watched == lblContact) lblContactClick();
    if (watched == imgAuthor) imgAuthorClick();
  }
  // The event is not swallowed here. A move that the label passes on reaches mouseMoveEvent, where
  // childAt finds the label, so the hand cursor stays.
  return QDialog::eventFilter(watched, event);
}

void TfrmAbout::mouseMoveEvent(QMouseEvent* event) {
  // Moves over the bare surface (not passed on by a control): the default cursor, whatever it was.
  if (childAt(event->position().toPoint()) == nullptr) FUi.SetCursor(CursorShape::Default);
  QDialog::mouseMoveEvent(event);
}

}  // namespace vorl
