// The Win32 API as the Windows view uses it. The toolkit-free headers come first: some of
// their names (MessageBox, SetDlgItemText, LPSTR_TEXTCALLBACK) are macros of the Windows
// headers, which are taken back below. The view calls the 8-bit ("A") forms by name.
#pragma once

// clang-format off
#include "quorvanecontrolfile_setup/setup_dialog.h"
#include "quorvanecontrolfile_setup/tooltip_ctrl.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>
// clang-format on

#undef MessageBox
#undef SetDlgItemText
#undef LPSTR_TEXTCALLBACK
