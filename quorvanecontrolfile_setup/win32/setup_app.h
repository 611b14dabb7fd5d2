// The application object: prepares the common controls, runs the main dialog modally and
// ends the process when it closes. It takes nothing from the command line and stores
// nothing.
#pragma once

#include "quorvanecontrolfile_setup/win32/win32.h"

namespace qvsetup {

class CQuorvaneControlFile_SetupApp {
 public:
  virtual ~CQuorvaneControlFile_SetupApp() = default;
  // Runs the dialog. Returns FALSE: there is no message loop after it.
  virtual BOOL InitInstance();
};

}  // namespace qvsetup
