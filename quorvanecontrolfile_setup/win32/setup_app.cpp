// QuorvaneControlFile_Setup for Windows: the application object and the entry point.
#include "quorvanecontrolfile_setup/win32/setup_app.h"

#include "quorvane/textfile_stdio.h"
#include "quorvanecontrolfile_setup/win32/setup_dialog_window.h"

namespace qvsetup {

BOOL CQuorvaneControlFile_SetupApp::InitInstance() {
  INITCOMMONCONTROLSEX InitCtrls{};
  InitCtrls.dwSize = sizeof InitCtrls;
  InitCtrls.dwICC = ICC_WIN95_CLASSES;
  ::InitCommonControlsEx(&InitCtrls);

  SetupDialogWindow dlg;
  dlg.DoModal();
  return FALSE;
}

}  // namespace qvsetup

// The one application object, constructed before the program starts.
qvsetup::CQuorvaneControlFile_SetupApp theApp;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  quorvane::PrepareProcess();
  // As the other front ends do; Windows rewrites nothing in place, so nothing is to be put
  // back.
  quorvane::RepairRewritesOnRead();
  theApp.InitInstance();
  return 0;
}
