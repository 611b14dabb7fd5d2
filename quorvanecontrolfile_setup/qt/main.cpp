// QuorvaneControlFile_Setup: the dialog that makes and reads back the Quorvane control
// file in the folder it is started in.
#include <cstdio>

#include "quorvane/tempfile.h"
#include "quorvane/textfile_stdio.h"
#include "quorvanecontrolfile_setup/qt/setup_app.h"

int main(int argc, char** argv) {
  // Asked before Qt starts, which would otherwise abort with a core dump.
  if (!qvsetup::HasDisplay()) {
    std::fprintf(stderr, "%s\n", qvsetup::NoDisplayMessage().data());
    return 1;
  }
  quorvane::PrepareProcess();
  // Before the application object starts the toolkit's threads, which inherit the blocked
  // signals: only the temporary-file module's own thread takes them, so that a signal
  // waits until an overwrite in place is done, whichever thread it was sent to.
  quorvane::TakeEndingSignals();
  // Reads put back first what a rewrite in place cut short left; a library reader does not.
  quorvane::RepairRewritesOnRead();
  qvsetup::CQuorvaneControlFile_SetupApp theApp(argc, argv);
  theApp.InitInstance();
  return 0;
}
