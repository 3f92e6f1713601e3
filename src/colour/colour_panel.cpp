/*
 * Draws a framed colour swatch that can be a drag source, a drop target or both. A press records
 * where the mouse went down, and a later move far enough from there starts the drag. The panel
 * under the mouse then passes itself and the drag's source object to its callbacks, which decide
 * what a drop means.
 */
#include "colour/colour_panel.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

namespace vorl {

namespace {

constexpr const char* kPanelMime = "application/x-vorl-colour-panel";

}  // namespace

ColourPanel::ColourPanel(QWidget* parent, const QString& name, QColor colour, const QString& hint)
    : QFrame(parent), FColour(colour), FHint(hint) {
  setObjectName(name);
  setFrameStyle(QFrame::Panel | QFrame::Sunken);
  setLineWidth(1);
}

void ColourPanel::SetColour(QColor colour) {
  FColour = colour;
  update();
}

void ColourPanel::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // Filled first, so that the frame is painted over the colour.
  painter.fillRect(rect(), FColour);
  QFrame::paintEvent(event);
}

void ColourPanel::mousePressEvent(QMouseEvent* event) {
  FPressedAt = event->position().toPoint();
  QFrame::mousePressEvent(event);
}

void ColourPanel::mouseMoveEvent(QMouseEvent* event) {
  // Short of the platform's drag distance, a slightly shaky click stays a click.
  if (!FDraggable || !(event->buttons() & Qt::LeftButton) ||
      (event->position().toPoint() - FPressedAt).manhattanLength() <
          QApplication::startDragDistance()) {
    QFrame::mouseMoveEvent(event);
    return;
  }
  auto* data = new QMimeData;
  data->setData(kPanelMime, objectName().toUtf8());
  // Qt takes over both objects: the drag owns its data and is itself disposed of by Qt, so neither
  // is deleted here.
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  QPixmap swatch(16, 16);
  swatch.fill(FColour);
  drag->setPixmap(swatch);
  drag->exec(Qt::CopyAction);
}

void ColourPanel::dragEnterEvent(QDragEnterEvent* event) {
  // Without an OnDragOver callback the panel refuses every drag.
  if (OnDragOver && event->mimeData()->hasFormat(kPanelMime) && OnDragOver(this, event->source())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void ColourPanel::dragMoveEvent(QDragMoveEvent* event) {
  if (OnDragOver && OnDragOver(this, event->source())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void ColourPanel::dropEvent(QDropEvent* event) {
  if (OnDragDrop) OnDragDrop(this, event->source());
  event->acceptProposedAction();
}

}  // namespace vorl
