// The About box, the contact link and the credits on the main window.
#include <QLabel>
#include <algorithm>

#include "about/credits.h"
#include "about/ufrmAbout.h"
#include "ui/anchors.h"
#include "ui/marquee.h"
#include "ui/ui_services.h"
#include "viewer/ufrmImageViewer.h"

namespace vorl {

namespace {

QLabel* CreditLabel(QWidget* parent, const char* name, const QString& text, const QString& family) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  QFont font(family);
  font.setPixelSize(11);
  label->setFont(font);
  QPalette colours = label->palette();
  colours.setColor(QPalette::WindowText, Qt::yellow);
  label->setPalette(colours);
  return label;
}

}  // namespace

void TfrmImageViewer::BuildCredits() {
  // Each credit keeps its right edge; a text wider than its design width grows to the left, so
  // fonts wider than the design's never cut it off.
  auto place = [this](QLabel* label, QRect design) {
    const int width = std::max(design.width(), label->sizeHint().width());
    FAnchors->Place(label, QRect(design.right() + 1 - width, design.top(), width, design.height()),
                    AnchorRight | AnchorBottom);
  };
  lblContact = CreditLabel(FClient, "lblContact", QString::fromStdString(WrittenByOfGroupText()),
                           "MS Sans Serif");
  lblContact->setMouseTracking(true);
  lblContact->installEventFilter(this);
  place(lblContact, QRect(407, 377, 166, 13));
  lblSpecialThanks = CreditLabel(FClient, "lblSpecialThanks",
                                 QString::fromStdString(SpecialThanksText()), "MS Sans Serif");
  place(lblSpecialThanks, QRect(405, 393, 170, 13));
  lblVersion = CreditLabel(FClient, "lblVersion", kVersionText, "Tahoma");
  place(lblVersion, QRect(450, 417, 60, 13));

  QFont band("Tahoma");
  band.setPixelSize(21);
  FMarquee->setFont(band);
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
