// The About box: template 100 (icon, name and version, a notice, OK), run modally from the
// main dialog's system menu. OK ends it with IDOK, Escape and the close box with IDCANCEL.
#pragma once

#include "quorvanecontrolfile_setup/resource.h"
#include "quorvanecontrolfile_setup/win32/dialog.h"

namespace qvsetup {

class CAboutDlg : public Dialog {
 public:
  explicit CAboutDlg(HWND parent = nullptr) : Dialog(IDD_ABOUTBOX, parent) {}
};

}  // namespace qvsetup
