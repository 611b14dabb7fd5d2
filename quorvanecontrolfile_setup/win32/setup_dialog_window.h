// The main dialog on Win32: template 102 run modally, implementing the view that the
// dialog's logic talks to and forwarding the controls' messages to that logic; the system
// menu's About item, the icons, the balloon tooltip and the minimised dialog's painting.
#pragma once

#include "quorvanecontrolfile_setup/win32/dialog.h"
#include "quorvanecontrolfile_setup/win32/tooltip.h"

namespace qvsetup {

class SetupDialogWindow : public Dialog, private SetupDialogView {
 public:
  explicit SetupDialogWindow(HWND parent = nullptr);
  ~SetupDialogWindow() override;

 protected:
  void DoDataExchange(const DataExchange& dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) override;

 private:
  void OnSysCommand(UINT nID, LPARAM lParam);
  bool OnPaint();
  HCURSOR OnQueryDragIcon();
  void InitToolTip();
  BOOL AddControlTool(HWND pParent, int nID, Win32ToolTipCtrl* pTip);
  void OnToolTipNeedText(NMHDR* pNMHDR, LRESULT* pResult);

  // The view of the dialog's logic.
  void SetDlgItemText(int id, const std::string& text) override;
  int GetFocusedControl() const override;
  int GetCheckedOperation() const override;
  void CheckOperation(int operation) override;
  void MessageBox(const std::string& text) override;

  CQuorvaneControlFile_SetupDlg dlg_;
  int m_nOperation = 0;
  char m_szToolTipText[2000] = {};
  wchar_t m_szToolTipTextW[2000] = {};  // the same, for a tooltip that asks in UTF-16
  Win32ToolTipCtrl m_ToolTip;
  HFONT m_fontToolTip = nullptr;
  HICON m_hIcon = nullptr;
  HWND m_editInputFile = nullptr;
  HWND m_editOutputFile = nullptr;
  HWND m_btnWrite = nullptr;
};

// The caption of the program's message boxes: the executable's base name.
std::string MessageCaption();

// Shows `text` in the program's message box (one OK button, the exclamation icon) owned
// by `owner`.
void ShowMessageBox(HWND owner, const std::string& text);

}  // namespace qvsetup
