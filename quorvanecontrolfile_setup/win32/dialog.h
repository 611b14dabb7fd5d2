// A modal dialog run from a template of the executable's resources, with the little of a
// dialog framework that the setup tool needs: messages routed to virtual handlers, data
// exchange between member variables and controls, and centring over the owner.
#pragma once

#include "quorvanecontrolfile_setup/win32/win32.h"

namespace qvsetup {

// One transfer between a dialog's controls and its members.
struct DataExchange {
  HWND dialog;
  bool saveAndValidate;  // true: controls to members; false: members to controls
};

// The index of the checked button of the radio group that begins with control `firstId`
// (-1 when none is checked), or, when loading, checks the button of index `value`.
void DDX_Radio(const DataExchange& dx, int firstId, int& value);

// Binds control `id` to `control` (its window handle).
void DDX_Control(const DataExchange& dx, int id, HWND& control);

class Dialog {
 public:
  // A dialog from template `templateId`, owned by `parent` (none for a top-level dialog).
  Dialog(int templateId, HWND parent);
  virtual ~Dialog() = default;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Creates the dialog and runs its modal loop until EndDialog. Returns the value given to
  // EndDialog, or -1 when the dialog cannot be created.
  INT_PTR DoModal();

  HWND m_hWnd = nullptr;

 protected:
  // Transfers data between the controls and the members in the direction of `dx`.
  virtual void DoDataExchange(const DataExchange& dx);
  // Loads the members into the controls and centres the dialog. Returns TRUE so that the
  // dialog manager gives the focus to the first control with a tab stop.
  virtual BOOL OnInitDialog();
  // IDOK (Enter or the default button): ends the dialog with IDOK.
  virtual void OnOK();
  // IDCANCEL (Escape, the close box, a Cancel button): ends the dialog with IDCANCEL.
  virtual void OnCancel();
  // Any other message: returns true with `result` when it was handled; false lets the
  // dialog manager's default handling take it.
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result);

  // Runs DoDataExchange in the given direction.
  void UpdateData(bool saveAndValidate);
  HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Route(UINT message, WPARAM wParam, LPARAM lParam);
  void CenterWindow();

  int templateId_;
  HWND parent_;
};

}  // namespace qvsetup
