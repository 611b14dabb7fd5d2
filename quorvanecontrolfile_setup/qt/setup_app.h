// The application object: starts Qt, runs the main dialog modally in the process's
// working directory and ends the process when the dialog closes. It takes nothing from
// the command line and stores no settings.
#pragma once

#include <QApplication>
#include <memory>
#include <string_view>

namespace qvsetup {

// True when Qt has somewhere to open a window: DISPLAY or WAYLAND_DISPLAY is set, or
// QT_QPA_PLATFORM names a platform (offscreen, for one). Without any of them Qt would
// abort, dump core and advise reinstalling, so the start-up asks this first.
bool HasDisplay();

// The one line that says why the dialog cannot open here and what does the same work.
std::string_view NoDisplayMessage();

class CQuorvaneControlFile_SetupApp {
 public:
  // Starts Qt with the program's name alone: the tool has no options, and Qt's own would
  // otherwise be taken from the command line. A display that is named but cannot be
  // reached ends the process with status 1 and a line on standard error, not a core dump.
  CQuorvaneControlFile_SetupApp(int argc, char** argv);

  // Runs the main dialog until it closes. Returns false: there is nothing to run after it.
  bool InitInstance();

 private:
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> app_;
};

}  // namespace qvsetup
