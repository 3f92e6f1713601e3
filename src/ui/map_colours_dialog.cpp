#include "ui/map_colours_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <algorithm>

#include "ui/readable.h"

namespace vorl {

namespace {

// Message texts may break lines with a carriage return alone; Qt breaks on line feeds.
QString DisplayText(QString text) {
  text.replace("\r\n", "\n");
  text.replace('\r', '\n');
  return text;
}

// The picture enlarged by a whole factor (nearest neighbour, so single pixels stay visible) to
// fit the side, over a checkerboard that shows transparent pixels as such.
QPixmap PreviewPixmap(const QImage& image, int side) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::black);
  if (image.isNull()) return pixmap;
  QPainter painter(&pixmap);
  const int largest = std::max(image.width(), image.height());
  const int factor = largest >= side ? 1 : std::max(1, side / largest);
  QSize size = image.size() * factor;
  if (largest > side) size = image.size().scaled(side, side, Qt::KeepAspectRatio);
  const QRect target((side - size.width()) / 2, (side - size.height()) / 2, size.width(),
                     size.height());
  constexpr int kCheck = 8;
  for (int y = target.top(); y <= target.bottom(); y += kCheck) {
    for (int x = target.left(); x <= target.right(); x += kCheck) {
      const bool dark = ((x - target.left()) / kCheck + (y - target.top()) / kCheck) % 2 != 0;
      painter.fillRect(QRect(x, y, kCheck, kCheck).intersected(target),
                       dark ? QColor(96, 96, 96) : QColor(160, 160, 160));
    }
  }
  painter.drawImage(target, image);
  return pixmap;
}

}  // namespace

bool AskMapColoursDialog(QWidget* owner, const QString& text, bool& dither) {
  QMessageBox box(QMessageBox::Question, kMapColoursCaption, DisplayText(text),
                  QMessageBox::Yes | QMessageBox::No, owner);
  box.setDefaultButton(QMessageBox::No);  // nothing is written on a stray Enter
  auto* check = new QCheckBox("&Dither the colours that are not exact", &box);
  check->setObjectName("cbDither");
  check->setChecked(dither);
  box.setCheckBox(check);
  KeepTitleWhole(box);
  const bool yes = box.exec() == QMessageBox::Yes;
  dither = check->isChecked();
  return yes;
}

bool ConfirmMappedPictureDialog(QWidget* owner, const MappedPicturePreview& preview) {
  constexpr int kSide = 256;
  QDialog dialog(owner);
  dialog.setObjectName("dlgMappedPicture");
  dialog.setWindowTitle(kMapColoursCaption);
  auto* grid = new QGridLayout(&dialog);
  const auto addPicture = [&](const QString& caption, const QImage& image, int column) {
    auto* title = new QLabel(caption, &dialog);
    title->setAlignment(Qt::AlignCenter);
    auto* picture = new QLabel(&dialog);
    picture->setPixmap(PreviewPixmap(image, kSide));
    picture->setFixedSize(kSide, kSide);
    grid->addWidget(title, 0, column);
    grid->addWidget(picture, 1, column);
  };
  addPicture("As it was", preview.Before, 0);
  addPicture("Mapped to the library's palette", preview.After, 1);
  auto* text = new QLabel(DisplayText(preview.Text), &dialog);
  text->setObjectName("lblMappedPixels");
  text->setWordWrap(true);
  // As high as its lines wrapped under both pictures: the dialog's smallest size has room for
  // them all (a word-wrapped label alone would let the layout squeeze it over the pictures).
  const int textWidth = 2 * kSide + grid->horizontalSpacing();
  text->setMinimumHeight(
      text->fontMetrics()
          .boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, text->text())
          .height());
  grid->addWidget(text, 2, 0, 1, 2);
  auto* buttons = new QDialogButtonBox(&dialog);
  QPushButton* go = buttons->addButton(preview.AcceptCaption, QDialogButtonBox::AcceptRole);
  QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
  cancel->setDefault(true);  // nothing is written on a stray Enter
  go->setAutoDefault(false);
  grid->addWidget(buttons, 3, 0, 1, 2);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace vorl
