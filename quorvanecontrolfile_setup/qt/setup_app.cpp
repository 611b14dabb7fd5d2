#include "quorvanecontrolfile_setup/qt/setup_app.h"

#include <cstdio>
#include <cstdlib>

#include "quorvanecontrolfile_setup/qt/about_dialog.h"
#include "quorvanecontrolfile_setup/qt/message_box.h"
#include "quorvanecontrolfile_setup/qt/setup_dialog_window.h"

namespace qvsetup {

namespace {

char kUnnamed[] = "QuorvaneControlFile_Setup";

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

QtMessageHandler previousHandler = nullptr;

// Qt ends a start-up that finds no usable window system with a fatal message, an abort and
// a core dump. The reason (a display that cannot be reached, say) has been printed by then;
// the process ends with the tool's own line and status 1 instead.
void EndStartUpWithoutWindows(QtMsgType type, const QMessageLogContext& context,
                              const QString& text) {
  if (type != QtFatalMsg) {
    if (previousHandler != nullptr) previousHandler(type, context, text);
    return;
  }
  std::fprintf(stderr,
               "QuorvaneControlFile_Setup: the window system could not be started, so the dialog "
               "cannot open; quorvane-controlfile does the same work without one\n");
  std::fflush(stderr);
  std::_Exit(1);
}

}  // namespace

bool HasDisplay() {
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

std::string_view NoDisplayMessage() {
  return "QuorvaneControlFile_Setup: no display (neither DISPLAY nor WAYLAND_DISPLAY is set), "
         "so the dialog cannot open; quorvane-controlfile does the same work without one";
}

CQuorvaneControlFile_SetupApp::CQuorvaneControlFile_SetupApp(int argc, char** argv) {
  argv_[0] = argc > 0 && argv[0] != nullptr ? argv[0] : kUnnamed;
  previousHandler = qInstallMessageHandler(EndStartUpWithoutWindows);
  app_ = std::make_unique<QApplication>(argc_, argv_);
  qInstallMessageHandler(previousHandler);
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
