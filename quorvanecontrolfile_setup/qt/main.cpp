// QuorvaneControlFile_Setup: the dialog that makes and reads back the Quorvane control
// file in the folder it is started in.
#include "quorvane/textfile_stdio.h"
#include "quorvanecontrolfile_setup/qt/setup_app.h"

int main(int argc, char** argv) {
  quorvane::PrepareProcess();
  qvsetup::CQuorvaneControlFile_SetupApp theApp(argc, argv);
  theApp.InitInstance();
  return 0;
}
