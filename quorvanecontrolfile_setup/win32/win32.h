// The Win32 API as the Windows view uses it. The toolkit-free headers come first: some of
// their names (MessageBox, SetDlgItemText, LPSTR_TEXTCALLBACK) are macros of the Windows
// headers, which are taken back below. The view calls the forms it means by name: the wide
// ("W") ones wherever a path or a message reaches the system, since the logic's text is
// UTF-8 and no code page holds every folder name; the 8-bit ("A") ones for the fixed
// resources and records the dialog's description gives in that form.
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

#include <string>
#include <string_view>

namespace qvsetup {

// UTF-16 of the UTF-8 `text`, for the wide calls.
inline std::wstring Wide(std::string_view text) {
  const int size = static_cast<int>(text.size());
  std::wstring wide(
      static_cast<std::size_t>(::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0)),
      L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

// UTF-8 of the UTF-16 `text` that a wide call gave.
inline std::string Utf8(std::wstring_view text) {
  const int size = static_cast<int>(text.size());
  std::string utf8(static_cast<std::size_t>(::WideCharToMultiByte(CP_UTF8, 0, text.data(), size,
                                                                  nullptr, 0, nullptr, nullptr)),
                   '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), static_cast<int>(utf8.size()),
                        nullptr, nullptr);
  return utf8;
}

}  // namespace qvsetup
