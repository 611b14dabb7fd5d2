// CToolTipCtrlEx over the platform's tooltip control: the toolkit-free class records the
// tools and fills their flags; this one creates the control, passes its settings on and
// hands each tool to it with TTM_ADDTOOL. The control itself watches the tools' windows and
// asks their parent for the text (TTN_NEEDTEXT).
#pragma once

#include "quorvanecontrolfile_setup/win32/win32.h"

namespace qvsetup {

class Win32ToolTipCtrl : public CToolTipCtrlEx {
 public:
  Win32ToolTipCtrl() = default;
  ~Win32ToolTipCtrl() override;
  Win32ToolTipCtrl(const Win32ToolTipCtrl&) = delete;
  Win32ToolTipCtrl& operator=(const Win32ToolTipCtrl&) = delete;

  // Creates the control owned by `owner` with `style` (WS_POPUP is added). Returns whether
  // it was created.
  bool Create(HWND owner, DWORD style);
  // The time in milliseconds of the delay `which` (TTDT_AUTOPOP, ...).
  void SetDelayTime(DWORD which, int milliseconds);
  void SetFont(HFONT font, bool redraw);
  void SetMaxTipWidth(int pixels);
  void SetMargin(const RECT& margins);

  HWND m_hWnd = nullptr;

 protected:
  ToolWindow ParentOf(ToolWindow window) const override;
  bool AddTool(const ToolInfo& ti) override;
};

}  // namespace qvsetup
