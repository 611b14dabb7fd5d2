// The tooltip control. A tool's record is the platform's TOOLINFO in its 8-bit form, its
// size the full size of that record.
#include "quorvanecontrolfile_setup/win32/tooltip.h"

namespace qvsetup {

// Turns the toolkit-neutral tool records into tools of a real tooltip window. Create must come
// first, since the setters send their messages to its window and AddTool refuses without one. The
// base class calls ParentOf while building a window tool, then AddTool, whose result decides
// whether it keeps the record.
Win32ToolTipCtrl::~Win32ToolTipCtrl() {
  if (m_hWnd != nullptr) ::DestroyWindow(m_hWnd);
}

bool Win32ToolTipCtrl::Create(HWND owner, DWORD style) {
  // The control sizes and places itself for each tip, so the defaults given here do not matter.
  m_hWnd = ::CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | style, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
                             ::GetModuleHandleA(nullptr), nullptr);
  return m_hWnd != nullptr;
}

// The time has to fit in 16 bits, as MAKELPARAM drops the rest: 70000 would be sent as 4464.
void Win32ToolTipCtrl::SetDelayTime(DWORD which, int milliseconds) {
  ::SendMessageA(m_hWnd, TTM_SETDELAYTIME, which, MAKELPARAM(milliseconds, 0));
}

// The control does not take ownership of the font, so the caller must keep it alive while the
// tooltip uses it and delete it afterwards.
void Win32ToolTipCtrl::SetFont(HFONT font, bool redraw) {
  ::SendMessageA(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
}

void Win32ToolTipCtrl::SetMaxTipWidth(int pixels) {
  ::SendMessageA(m_hWnd, TTM_SETMAXTIPWIDTH, 0, pixels);
}

void Win32ToolTipCtrl::SetMargin(const RECT& margins) {
  ::SendMessageA(m_hWnd, TTM_SETMARGIN, 0, reinterpret_cast<LPARAM>(&margins));
}

ToolWindow Win32ToolTipCtrl::ParentOf(ToolWindow window) const {
  return ::GetParent(static_cast<HWND>(const_cast<void*>(window)));
}

bool Win32ToolTipCtrl::AddTool(const ToolInfo& ti) {
  if (m_hWnd == nullptr) return false;
  TOOLINFOA info{};
  info.cbSize = sizeof info;
  info.uFlags = ti.uFlags;
  info.hwnd = static_cast<HWND>(const_cast<void*>(ti.hwnd));
  info.uId = ti.uId;
  info.rect = {ti.rect.left, ti.rect.top, ti.rect.right, ti.rect.bottom};
  info.hinst = ::GetModuleHandleA(nullptr);
  // The control keeps its own copy of a fixed text.
  info.lpszText = ti.textCallback ? LPSTR_TEXTCALLBACKA : const_cast<char*>(ti.text.c_str());
  return ::SendMessageA(m_hWnd, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)) != FALSE;
}

}  // namespace qvsetup
