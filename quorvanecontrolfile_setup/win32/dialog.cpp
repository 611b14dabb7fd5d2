// The dialog base. The dialog manager does the keyboard work (Tab, Enter for the default
// button, Escape); this class only hands the messages to the right handler.
#include "quorvanecontrolfile_setup/win32/dialog.h"

#include <algorithm>

namespace qvsetup {

// Connects a modal dialog's window to a C++ object. DoModal passes `this` as the creation
// parameter, DialogProc stores it in the window's user data at WM_INITDIALOG, and Route then picks
// the virtual handler. UpdateData starts DoDataExchange, where a derived class calls the DDX
// functions: the base OnInitDialog loads the controls and the base OnOK saves them. The exchange
// needs m_hWnd, which is set from WM_INITDIALOG until WM_NCDESTROY.
void DDX_Radio(const DataExchange& dx, int firstId, int& value) {
  HWND control = ::GetDlgItem(dx.dialog, firstId);
  if (control == nullptr) return;
  if (dx.saveAndValidate) value = -1;
  int index = 0;
  // The group runs from its first button up to the next control that starts a group.
  do {
    if (::SendMessageA(control, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) {
      if (dx.saveAndValidate) {
        if (::SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED) value = index;
      } else {
        ::SendMessageA(control, BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED, 0);
      }
      // Other controls in the group take no index, so a radio button, a label and a radio button
      // give the two buttons 0 and 1.
      ++index;
    }
    control = ::GetWindow(control, GW_HWNDNEXT);
  } while (control != nullptr && !(::GetWindowLongA(control, GWL_STYLE) & WS_GROUP));
}

void DDX_Control(const DataExchange& dx, int id, HWND& control) {
  // The handle is looked up only while it is null, so repeated exchanges, in either direction,
  // keep the first one.
  if (control == nullptr) control = ::GetDlgItem(dx.dialog, id);
}

Dialog::Dialog(int templateId, HWND parent) : templateId_(templateId), parent_(parent) {}

INT_PTR Dialog::DoModal() {
  return ::DialogBoxParamA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(templateId_), parent_,
                           DialogProc, reinterpret_cast<LPARAM>(this));
}

void Dialog::DoDataExchange(const DataExchange&) {}

BOOL Dialog::OnInitDialog() {
  UpdateData(false);
  CenterWindow();
  return TRUE;
}

void Dialog::OnOK() {
  // Saved here because the controls are gone once DoModal returns; OnCancel leaves the members as
  // they were.
  UpdateData(true);
  ::EndDialog(m_hWnd, IDOK);
}

void Dialog::OnCancel() { ::EndDialog(m_hWnd, IDCANCEL); }

bool Dialog::OnMessage(UINT, WPARAM, LPARAM, INT_PTR&) { return false; }

void Dialog::UpdateData(bool saveAndValidate) { DoDataExchange({m_hWnd, saveAndValidate}); }

INT_PTR CALLBACK Dialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* dialog = reinterpret_cast<Dialog*>(lParam);
    dialog->m_hWnd = window;
    ::SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
  }
  auto* dialog = reinterpret_cast<Dialog*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
  // Messages that come before WM_INITDIALOG (WM_SETFONT, WM_NCCREATE...) find no dialog yet.
  if (dialog == nullptr) return FALSE;
  const INT_PTR result = dialog->Route(message, wParam, lParam);
  // This is the last message a window receives. The link is cut after routing it, so a handler can
  // still use m_hWnd.
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    dialog->m_hWnd = nullptr;
  }
  return result;
}

INT_PTR Dialog::Route(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      return OnInitDialog();
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDOK) {
        OnOK();
        return TRUE;
      }
      if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDCANCEL) {
        OnCancel();
        return TRUE;
      }
      // Other ids and notification codes go on to OnMessage, where a derived class handles its own
      // controls.
      break;
    default:
      break;
  }
  INT_PTR result = FALSE;
  return OnMessage(message, wParam, lParam, result) ? result : FALSE;
}

void Dialog::CenterWindow() {
  RECT area{};
  const HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
  // A hidden or minimised owner gives no useful place to centre on, so the work area stands in for
  // it.
  if (owner != nullptr && ::IsWindowVisible(owner) && !::IsIconic(owner)) {
    ::GetWindowRect(owner, &area);
  } else {
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  }
  RECT window{};
  ::GetWindowRect(m_hWnd, &window);
  const int width = window.right - window.left;
  const int height = window.bottom - window.top;
  RECT screen{};
  ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &screen, 0);
  // Centred, but never beyond the screen's edges.
  const int x = std::clamp<int>(area.left + (area.right - area.left - width) / 2, screen.left,
                                std::max<int>(screen.left, screen.right - width));
  // The inner max keeps the clamp's bounds in order when the dialog is taller than the work area;
  // its top edge then stays visible. With an owner from 0 to 200, a dialog 300 high and a work
  // area from 0 to 1000, the centred -50 becomes 0.
  const int y = std::clamp<int>(area.top + (area.bottom - area.top - height) / 2, screen.top,
                                std::max<int>(screen.top, screen.bottom - height));
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace qvsetup
