// The About box, the contact link and the credits on the main window.
#include <QLabel>
#include <algorithm>

#include "about/credits.h"
#include "about/ufrmAbout.h"
#include "ui/anchors.h"
#include "ui/marquee.h"
#include "ui/readable.h"
#include "ui/ui_services.h"
#include "viewer/ufrmImageViewer.h"

namespace vorl {

namespace {

QLabel* CreditLabel(QWidget* parent, const char* name, const QString& text, const QString& family) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setFont(DesignFont(family, 11));
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, Qt::yellow);
  label->setPalette(colours);
  label->setAlignment(Qt::AlignRight | Qt::AlignTop);
  return label;
}

}  // namespace

void TfrmImageViewer::BuildCredits() {
  // Each credit keeps its design box and right edge; a font wider than the design's is made
  // smaller rather than let the text run into the image number beside it. The version has room
  // to its left.
  auto place = [this](QLabel* label, QRect design, int room) {
    label->setGeometry(design);
    FitLabel(label, room);
    // The lowest credit would reach past the client area's bottom edge by a line's descent.
    QRect fitted = label->geometry();
    fitted.moveBottom(std::min(fitted.bottom(), kDesignClientHeight - 1));
    FAnchors->Place(label, fitted, AnchorRight | AnchorBottom);
  };
  lblContact = CreditLabel(FClient, "lblContact", QString::fromStdString(WrittenByOfGroupText()),
                           "MS Sans Serif");
  lblContact->setMouseTracking(true);
  lblContact->installEventFilter(this);
  place(lblContact, QRect(kCreditLeft, 377, 166, 13), 166);
  lblSpecialThanks = CreditLabel(FClient, "lblSpecialThanks",
                                 QString::fromStdString(SpecialThanksText()), "MS Sans Serif");
  place(lblSpecialThanks, QRect(405, 393, 170, 13), 170);
  lblVersion = CreditLabel(FClient, "lblVersion", kVersionText, "Tahoma");
  place(lblVersion, QRect(450, 417, 60, 13), 120);

  FMarquee->setFont(DesignFont("Tahoma", 21));
  QPalette colours = FMarquee->palette();
  colours.setColor(QPalette::Window, Qt::black);
  colours.setColor(QPalette::WindowText, Qt::cyan);
  FMarquee->setPalette(colours);
  FMarquee->SetScrolling(1, 50);
  FMarquee->SetText(QString::fromStdString(CreditsLine()));
}

void TfrmImageViewer::mnuAboutClick() {
  TfrmAbout about(FUi, this);
  about.exec();
}

void TfrmImageViewer::lblContactClick() { FUi.OpenUrl(QString::fromStdString(ContactLink())); }

void TfrmImageViewer::lblContactMouseMove() { FUi.SetCursor(CursorShape::HandPoint); }

}  // namespace vorl
