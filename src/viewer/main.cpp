// VORL Image Viewer: views and edits the image libraries of the game. An optional argument names a
// library to open at once (what a file manager's "Open with" passes); without one, the program
// asks.
#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/qt_ui_services.h"
#include "viewer/ufrmImageViewer.h"
#include "vorl_version.h"

namespace {

constexpr int kExitUsage = 2;

void DescribeCommandLine(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      "Views and edits the image libraries of the game: a .wil library file of 8-bit palettised\n"
      "images and the .wix index file beside it. Opens LIBRARY when given; otherwise asks for a\n"
      "library first. Every edit goes into the library file at once.\n"
      "\n"
      "Exit status: 0 when the window is closed (or the first library is not chosen), 2 for a\n"
      "wrong command line. The command-line companion for scripts is vorl-wil.");
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument("LIBRARY", "The library file (.wil) to open.", "[LIBRARY]");
}

// Handles --help, --version and a wrong command line, each of which ends the program; returns the
// library to open, if one was named.
QString ParseCommandLine(QCommandLineParser& parser, const QCoreApplication& application) {
  const auto usageError = [](const QString& reason) {
    std::fprintf(stderr,
                 "vorl-image-viewer: %s\nUsage: vorl-image-viewer [options] [LIBRARY]\n"
                 "Try 'vorl-image-viewer --help' for more information.\n",
                 qUtf8Printable(reason));
    std::exit(kExitUsage);
  };
  if (!parser.parse(application.arguments())) usageError(parser.errorText());
  parser.process(application);  // the command line is valid: answers --help, --help-all, --version
  const QStringList libraries = parser.positionalArguments();
  if (libraries.size() > 1) usageError("give at most one LIBRARY");
  return libraries.isEmpty() ? QString() : libraries.first();
}

// Whether the command line asks only for text, which needs no display.
bool AsksForTextOnly(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    for (const char* option : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) {
      if (std::strcmp(argv[i], option) == 0) return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication::setApplicationName("VORL Image Viewer");
  QCoreApplication::setApplicationVersion(VORL_VERSION);
  QCommandLineParser parser;
  DescribeCommandLine(parser);
  if (AsksForTextOnly(argc, argv)) {
    // Answered without the window's application object, which would need a display first.
    QCoreApplication textOnly(argc, argv);
    ParseCommandLine(parser, textOnly);
  }

  QApplication application(argc, argv);  // takes Qt's own options (-platform, -style, ...) out
  const QString library = ParseCommandLine(parser, application);
  // Lets the desktop match the window to the installed desktop entry (its icon and name).
  QGuiApplication::setDesktopFileName("vorl-image-viewer");

  vorl::QtUiServices ui;
  vorl::TfrmImageViewer window(ui);
  ui.SetOwner(&window);
  window.show();

  if (!library.isEmpty()) window.OpenLibraryFile(library);

  return QApplication::exec();
}
