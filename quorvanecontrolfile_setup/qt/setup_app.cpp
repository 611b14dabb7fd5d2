#include "quorvanecontrolfile_setup/qt/setup_app.h"

#include "quorvanecontrolfile_setup/qt/about_dialog.h"
#include "quorvanecontrolfile_setup/qt/message_box.h"
#include "quorvanecontrolfile_setup/qt/setup_dialog_window.h"

namespace qvsetup {

namespace {
char kUnnamed[] = "QuorvaneControlFile_Setup";
}  // namespace

CQuorvaneControlFile_SetupApp::CQuorvaneControlFile_SetupApp(int argc, char** argv) {
  argv_[0] = argc > 0 && argv[0] != nullptr ? argv[0] : kUnnamed;
  app_ = std::make_unique<QApplication>(argc_, argv_);
  QApplication::setApplicationName(MessageCaption());
  QApplication::setWindowIcon(ApplicationIcon());
  // Prefer the desktop entry's name for the window's icon and task-bar grouping.
  QGuiApplication::setDesktopFileName(QStringLiteral("QuorvaneControlFile_Setup"));
}

bool CQuorvaneControlFile_SetupApp::InitInstance() {
  SetupDialogWindow dlg;
  dlg.exec();
  return false;
}

}  // namespace qvsetup
