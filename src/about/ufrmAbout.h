#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace vorl {

class UiServices;

// The About box: title, version, author credit, thanks line and the author's picture. Clicking the
// author credit or the picture opens the contact link.
class TfrmAbout : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmAbout(UiServices& ui, QWidget* parent = nullptr);

  void btnOKClick();
  void lblContactClick();
  void imgAuthorClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  UiServices& FUi;
  QLabel* imgAuthor = nullptr;
  QLabel* lblTitle = nullptr;
  QLabel* lblVersion = nullptr;
  QLabel* lblContact = nullptr;
  QLabel* lblSpecialThanks = nullptr;
  QPushButton* btnOK = nullptr;
};

}  // namespace vorl
