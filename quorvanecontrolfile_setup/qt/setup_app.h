// The application object: starts Qt, runs the main dialog modally in the process's
// working directory and ends the process when the dialog closes. It takes nothing from
// the command line and stores no settings.
#pragma once

#include <QApplication>
#include <memory>

namespace qvsetup {

class CQuorvaneControlFile_SetupApp {
 public:
  // Starts Qt with the program's name alone: the tool has no options, and Qt's own would
  // otherwise be taken from the command line.
  CQuorvaneControlFile_SetupApp(int argc, char** argv);

  // Runs the main dialog until it closes. Returns false: there is nothing to run after it.
  bool InitInstance();

 private:
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> app_;
};

}  // namespace qvsetup
