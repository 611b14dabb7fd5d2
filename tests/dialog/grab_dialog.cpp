// Saves a picture of the main dialog, as it opens in the current folder, to the PNG file
// named on the command line; with a second argument "about", of the About box instead.
// Used to keep the screenshot in docs/ up to date; it draws offscreen.
#include <QApplication>
#include <QPixmap>
#include <cstdio>

#include "quorvanecontrolfile_setup/qt/about_dialog.h"
#include "quorvanecontrolfile_setup/qt/setup_dialog_window.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.png [about]\n", argv[0]);
    return 2;
  }
  // Offscreen at the platform's fixed resolution, so the picture is the same everywhere.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  qvsetup::SetupDialogWindow dialog;
  dialog.show();
  QWidget* shown = &dialog;
  qvsetup::CAboutDlg about(&dialog);
  if (argc > 2 && QByteArray(argv[2]) == "about") {
    about.show();
    shown = &about;
  }
  QApplication::processEvents();
  if (!shown->grab().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
