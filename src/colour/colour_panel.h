#pragma once

#include <QColor>
#include <QFrame>
#include <QString>
#include <functional>

namespace vorl {

// A small lowered panel showing one palette colour. Panels that may be picked up start a drag when
// the mouse is pressed on them and moved a little; panels that take drops hand the decision and
// the drop to callbacks of their dialog.
class ColourPanel : public QFrame {
  Q_OBJECT

 public:
  ColourPanel(QWidget* parent, const QString& name, QColor colour, const QString& hint);

  QColor Colour() const { return FColour; }
  void SetColour(QColor colour);
  // The colour text the panel was created with; a drop never changes it.
  const QString& Hint() const { return FHint; }

  void SetDraggable(bool draggable) { FDraggable = draggable; }
  // Called for drags over and drops on this panel, with the panel being dragged.
  std::function<bool(ColourPanel* target, QObject* dragged)> OnDragOver;
  std::function<void(ColourPanel* target, QObject* dragged)> OnDragDrop;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QColor FColour;
  QString FHint;
  bool FDraggable = false;
  QPoint FPressedAt;
};

}  // namespace vorl
