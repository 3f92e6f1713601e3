// VORL Image Viewer: views and edits the image libraries of the game. An optional argument names a
// library to open at once (what a file manager's "Open with" passes); without one, the program asks.
#include <QApplication>
#include <QString>

#include "ui/qt_ui_services.h"
#include "viewer/ufrmImageViewer.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("VORL Image Viewer");
  QApplication::setApplicationVersion("1.07");

  vorl::QtUiServices ui;
  vorl::TfrmImageViewer window(ui);
  ui.SetOwner(&window);
  window.show();

  const QStringList arguments = QApplication::arguments();
  if (arguments.size() > 1) window.OpenLibraryFile(arguments.at(1));

  return QApplication::exec();
}
