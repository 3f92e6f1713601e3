// vorl-screenshots: takes the README's pictures from the real windows. Opens a library in the main
// window, steps to a picture worth showing, opens Colour Replace, Build New Library and the About
// box through their menu commands, fills them in as a user would, and saves each window as a PNG,
// the main window also at its minimum size. QT_SCALE_FACTOR=2 gives the pictures at scale 2.
//
// Usage: vorl-screenshots LIBRARY EXPORT_TREE OUT_FOLDER TRUE_COLOUR_PICTURE
// LIBRARY is the demo library, EXPORT_TREE a folder tree exported from it (the folder a user would
// pick in Build New Library), TRUE_COLOUR_PICTURE image 4 of it saved again in true colour and
// partly repainted (Import then asks whether to map its colours, and previews them). The Colour
// Replace working copy, preview.bmp, goes to the program's cache folder, as in the program. Run
// under xvfb-run (scripts/screenshots.sh), so fonts and styles are those of a real X server.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "about/ufrmAbout.h"
#include "builder/ufrmBuildNewLibrary.h"
#include "colour/colour_panel.h"
#include "colour/ufrmColourReplace.h"
#include "ui/map_colours_dialog.h"
#include "ui/scripted_ui_services.h"
#include "viewer/ufrmContactSheet.h"
#include "viewer/ufrmImageViewer.h"

namespace {

// Demo library images that make good pictures: the large landscape, and a small one whose sky a
// colour mapping turns into a sunset.
constexpr const char* kMainWindowImage = "4";
constexpr const char* kColourReplaceImage = "31";

// Lets the windows lay themselves out and paint (the credits band scrolls meanwhile).
void Settle(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

bool Save(QWidget& widget, const QString& path) {
  Settle(300);
  const bool saved = widget.grab().save(path, "PNG");
  std::fprintf(saved ? stdout : stderr, "%s %s\n", saved ? "wrote" : "cannot write",
               qUtf8Printable(path));
  return saved;
}

// Scrolls a palette column so that panel stands in the middle of it.
void CentreOn(QScrollArea* column, QWidget* panel) {
  if (column == nullptr || panel == nullptr) return;
  const int middle = panel->y() + panel->height() / 2;
  column->verticalScrollBar()->setValue(middle - column->viewport()->height() / 2);
}

// Runs a menu command that shows a modal dialog of type Dialog: `work` gets the dialog once it is
// up, and the dialog is closed afterwards. False when no such dialog came up or `work` failed.
template <typename Dialog>
bool WithDialog(vorl::TfrmImageViewer& window, void (vorl::TfrmImageViewer::*command)(),
                const std::function<bool(Dialog&)>& work) {
  bool done = false;
  QTimer up;  // fires inside the dialog's own event loop; gone with this call if none came up
  up.setSingleShot(true);
  QObject::connect(&up, &QTimer::timeout, [&] {
    Dialog* dialog = window.findChild<Dialog*>();
    if (dialog == nullptr) return;
    done = work(*dialog);
    dialog->reject();
  });
  up.start(0);
  (window.*command)();
  return done;
}

// Scripted answers, except that the mapping question and its preview are the real dialogs, saved
// as pictures once they are up and then closed: the question as answered Yes (with dithering
// ticked), the preview as cancelled, so nothing is written.
class PictureTakingUi : public vorl::ScriptedUiServices {
 public:
  QWidget* Owner = nullptr;
  QString Out;
  bool Ok = true;

  bool AskMapColours(const QString& text, bool& dither) override {
    dither = true;
    SaveWhenUp(Out + "map-colours-question.png");
    (void)vorl::AskMapColoursDialog(Owner, text, dither);
    return true;
  }
  bool ConfirmMappedPicture(const vorl::MappedPicturePreview& preview) override {
    SaveWhenUp(Out + "map-colours-preview.png");
    (void)vorl::ConfirmMappedPictureDialog(Owner, preview);
    return false;
  }

 private:
  void SaveWhenUp(const QString& path) {
    QTimer::singleShot(0, [this, path] {
      QWidget* dialog = QApplication::activeModalWidget();
      Ok = dialog != nullptr && Save(*dialog, path) && Ok;
      if (auto* modal = qobject_cast<QDialog*>(dialog)) modal->reject();
    });
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  if (argc != 5) {
    std::fputs("Usage: vorl-screenshots LIBRARY EXPORT_TREE OUT_FOLDER TRUE_COLOUR_PICTURE\n",
               stderr);
    return 2;
  }
  const QString library = QString::fromLocal8Bit(argv[1]);
  const QString exportTree = QString::fromLocal8Bit(argv[2]);
  const QString out = QString::fromLocal8Bit(argv[3]) + "/";
  const QString trueColourPicture = QString::fromLocal8Bit(argv[4]);

  PictureTakingUi ui;
  ui.Out = out;
  vorl::TfrmImageViewer window(ui);
  ui.Owner = &window;
  window.show();
  window.OpenLibraryFile(library);
  Settle(200);

  // Image > Jump to the landscape, shown at 200 %.
  ui.Answer(kMainWindowImage);
  window.btnJumpClick();
  if (auto* zoom = window.findChild<QAbstractButton*>("rb200")) zoom->click();
  Settle(6000);  // the credits band scrolls in from the right
  bool ok = Save(window, out + "main-window.png");

  // Colour Replace on a smaller landscape: its sky turns to a sunset.
  ui.Answer(kColourReplaceImage);
  window.btnJumpClick();
  if (auto* zoom = window.findChild<QAbstractButton*>("rb100")) zoom->click();
  Settle(100);
  ok = WithDialog<vorl::TfrmColourReplace>(
           window, &vorl::TfrmImageViewer::mnuColourReplaceClick,
           [&](vorl::TfrmColourReplace& dialog) {
             struct Drop {
               int Slot;   // the pixel value to replace (a sky blue, dark to light)
               int Entry;  // the palette colour dragged onto its slot (reds to pale orange)
             };
             for (const Drop& drop : {Drop{162, 54}, Drop{163, 55}, Drop{169, 57}, Drop{170, 69},
                                      Drop{171, 70}, Drop{167, 94}, Drop{168, 95}}) {
               dialog.PanelDragDrop(dialog.SwapPanel(drop.Slot), dialog.SourcePanel(drop.Entry));
             }
             // Both palettes scrolled to the colours involved, as the user did to drag them.
             CentreOn(dialog.findChild<QScrollArea*>("sbSource"), dialog.SourcePanel(62));
             CentreOn(dialog.findChild<QScrollArea*>("sbDestination"), dialog.SwapPanel(166));
             return Save(dialog, out + "colour-replace.png");
           }) &&
       ok;

  // Build New Library with the export tree picked in its folder box.
  ok =
      WithDialog<vorl::TfrmBuildNewLibrary>(window, &vorl::TfrmImageViewer::mnuBuildNewLibraryClick,
                                            [&](vorl::TfrmBuildNewLibrary& dialog) {
                                              ui.FolderAnswers.push_back(exportTree);
                                              dialog.sbImageFolderClick();
                                              return Save(dialog, out + "build-new-library.png");
                                            }) &&
      ok;

  // The contact sheet beside the window, the landscape highlighted.
  ui.Answer(kMainWindowImage);
  window.btnJumpClick();
  window.mnuContactSheetClick();
  if (vorl::TfrmContactSheet* sheet = window.findChild<vorl::TfrmContactSheet*>()) {
    sheet->resize(720, 470);
    ok = Save(*sheet, out + "contact-sheet.png") && ok;
    sheet->close();
  }

  // Import of image 4 saved again in true colour: refused by depth, then the question whether to
  // map its colours and the preview (cancelled: nothing is written).
  ui.Answer(kMainWindowImage);
  window.btnJumpClick();
  ui.FileAnswers.push_back(trueColourPicture);
  window.btnImportClick();
  ok = ui.Ok && ok;
  if (ui.Messages.size() == 1 && ui.Messages[0].Text == "Incorrect Colour Depth!\t\t") {
    ui.Messages.clear();  // said as it should be
  }

  ok = WithDialog<vorl::TfrmAbout>(
           window, &vorl::TfrmImageViewer::mnuAboutClick,
           [&](vorl::TfrmAbout& dialog) { return Save(dialog, out + "about.png"); }) &&
       ok;

  // The window at its minimum size, where the texts have the least room.
  window.resize(window.minimumSize());
  ok = Save(window, out + "main-window-minimum.png") && ok;

  // Anything the program had to say means a step went wrong.
  for (const vorl::ScriptedUiServices::Message& message : ui.Messages) {
    std::fprintf(stderr, "the program said: %s\n", qUtf8Printable(message.Text));
    ok = false;
  }
  window.close();
  return ok ? 0 : 1;
}
