// The main dialog window. Its controls come from template 102 in the resources; the
// dialog manager moves the focus and turns Enter into IDOK and Escape into IDCANCEL, and
// the logic's focus rule keeps Enter from writing unless "Write output file" has the focus.
#include "quorvanecontrolfile_setup/win32/setup_dialog_window.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "quorvane/textfile.h"
#include "quorvanecontrolfile_setup/dialog_templates.h"
#include "quorvanecontrolfile_setup/resource.h"
#include "quorvanecontrolfile_setup/win32/about_dialog.h"

namespace qvsetup {

namespace {

// The working directory as GetCurrentDirectoryW gives it, whatever its length, in UTF-8.
bool ReadCurrentDirectoryW(std::string& dir, std::string& error) {
  for (DWORD size = MAX_PATH;;) {
    std::wstring buffer(size, L'\0');
    const DWORD length = ::GetCurrentDirectoryW(size, buffer.data());
    if (length == 0) {
      error = quorvane::LastSystemErrorText();
      return false;
    }
    if (length < size) {
      buffer.resize(length);
      dir = Utf8(buffer);
      return true;
    }
    size = length;  // the size needed, with its terminating zero
  }
}

}  // namespace

std::string MessageCaption() {
  wchar_t path[32768] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, std::size(path));
  return ApplicationName(length > 0 && length < std::size(path) ? Utf8({path, length})
                                                                : "QuorvaneControlFile_Setup.exe");
}

void ShowMessageBox(HWND owner, const std::string& text) {
  ::MessageBoxW(owner, Wide(text).c_str(), Wide(MessageCaption()).c_str(),
                MB_OK | MB_ICONEXCLAMATION);
}

SetupDialogWindow::SetupDialogWindow(HWND parent)
    : Dialog(IDD_QUORVANECONTROLFILE_SETUP_DIALOG, parent),
      dlg_(*this, ReadCurrentDirectoryW),
      m_hIcon(::LoadIconA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME))) {}

SetupDialogWindow::~SetupDialogWindow() {
  if (m_fontToolTip != nullptr) ::DeleteObject(m_fontToolTip);
}

void SetupDialogWindow::DoDataExchange(const DataExchange& dx) {
  Dialog::DoDataExchange(dx);
  DDX_Radio(dx, IDC_RADIO_ENCRYPT, m_nOperation);
  DDX_Control(dx, IDC_EDIT_INPUTFILE, m_editInputFile);
  DDX_Control(dx, IDC_EDIT_OUTPUTFILE, m_editOutputFile);
  DDX_Control(dx, IDOK, m_btnWrite);
}

BOOL SetupDialogWindow::OnInitDialog() {
  Dialog::OnInitDialog();

  if (const HMENU pSysMenu = ::GetSystemMenu(m_hWnd, FALSE); pSysMenu != nullptr) {
    char strAboutMenu[256] = {};
    ::LoadStringA(::GetModuleHandleA(nullptr), IDS_ABOUTBOX, strAboutMenu, sizeof strAboutMenu);
    if (strAboutMenu[0] != '\0') {
      ::AppendMenuA(pSysMenu, MF_SEPARATOR, 0, nullptr);
      ::AppendMenuA(pSysMenu, MF_STRING, IDM_ABOUTBOX, strAboutMenu);
    }
  }

  ::SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
  ::SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));

  // The working directory, the Encrypt paths and the cleared flag.
  dlg_.OnInitDialog();
  InitToolTip();
  return TRUE;
}

void SetupDialogWindow::OnOK() { dlg_.OnOK(); }

bool SetupDialogWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
  switch (message) {
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) != IDM_ABOUTBOX) return false;  // Close and the rest: default
      OnSysCommand(static_cast<UINT>(wParam), lParam);
      return true;
    case WM_PAINT:
      return OnPaint();
    case WM_QUERYDRAGICON:
      result = reinterpret_cast<INT_PTR>(OnQueryDragIcon());
      return true;
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED) return false;
      if (LOWORD(wParam) == IDC_RADIO_ENCRYPT) {
        dlg_.OnBnClickedEncrypt();
        return true;
      }
      if (LOWORD(wParam) == IDC_RADIO_DECRYPT) {
        dlg_.OnBnClickedDecrypt();
        return true;
      }
      return false;
    case WM_NOTIFYFORMAT:
      // The tooltip asks for its texts in UTF-16, so that an output path shows as it is.
      ::SetWindowLongPtrA(m_hWnd, DWLP_MSGRESULT, NFR_UNICODE);
      return true;
    case WM_NOTIFY: {
      auto* header = reinterpret_cast<NMHDR*>(lParam);
      if ((header->code != TTN_NEEDTEXTA && header->code != TTN_NEEDTEXTW) ||
          header->hwndFrom != m_ToolTip.m_hWnd) {
        return false;
      }
      LRESULT unused = 0;
      OnToolTipNeedText(header, &unused);
      return true;
    }
    default:
      return false;
  }
}

void SetupDialogWindow::OnSysCommand(UINT nID, LPARAM) {
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg dlgAbout(m_hWnd);
    dlgAbout.DoModal();
  }
}

bool SetupDialogWindow::OnPaint() {
  if (!::IsIconic(m_hWnd)) return false;  // the dialog manager paints the dialog
  PAINTSTRUCT paint{};
  const HDC dc = ::BeginPaint(m_hWnd, &paint);
  ::SendMessageA(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  const int cxIcon = ::GetSystemMetrics(SM_CXICON);
  const int cyIcon = ::GetSystemMetrics(SM_CYICON);
  RECT rect{};
  ::GetClientRect(m_hWnd, &rect);
  const int x = (rect.right - rect.left - cxIcon + 1) / 2;
  const int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
  ::DrawIcon(dc, x, y, m_hIcon);
  ::EndPaint(m_hWnd, &paint);
  return true;
}

HCURSOR SetupDialogWindow::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

void SetupDialogWindow::InitToolTip() {
  m_ToolTip.Create(m_hWnd, TTS_ALWAYSTIP | TTS_BALLOON);
  m_ToolTip.SetDelayTime(TTDT_AUTOPOP, kToolTipSettings.autoPopMs);

  // A point font as tenths of a point on the screen: the height in pixels for the
  // screen's resolution, negative to ask for the character height.
  LOGFONTA font{};
  const HDC screen = ::GetDC(nullptr);
  font.lfHeight =
      -::MulDiv(::GetDeviceCaps(screen, LOGPIXELSY), kToolTipSettings.pointSize * 10, 720);
  ::ReleaseDC(nullptr, screen);
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = DEFAULT_CHARSET;
  const std::string face(kToolTipSettings.fontFace);
  std::strncpy(font.lfFaceName, face.c_str(), sizeof font.lfFaceName - 1);
  m_fontToolTip = ::CreateFontIndirectA(&font);

  m_ToolTip.SetFont(m_fontToolTip, true);
  m_ToolTip.SetMaxTipWidth(kToolTipSettings.maxTipWidth);
  const int m = kToolTipSettings.margin;
  m_ToolTip.SetMargin(RECT{m, m, m, m});
  AddControlTool(m_hWnd, IDOK, &m_ToolTip);
}

BOOL SetupDialogWindow::AddControlTool(HWND pParent, int nID, Win32ToolTipCtrl* pTip) {
  return pTip->AddWindowTool(::GetDlgItem(pParent, nID), LPSTR_TEXTCALLBACK, false);
}

void SetupDialogWindow::OnToolTipNeedText(NMHDR* pNMHDR, LRESULT*) {
  auto* pTTT = reinterpret_cast<NMTTDISPINFOA*>(pNMHDR);
  // A whole-window tool is named by its window; a rectangle tool by a number.
  const HWND tool = reinterpret_cast<HWND>(pNMHDR->idFrom);
  const int id = ::IsWindow(tool) ? ::GetDlgCtrlID(tool) : 0;
  const std::string& t = dlg_.OnToolTipNeedText(id);
  std::strncpy(m_szToolTipText, t.c_str(), sizeof m_szToolTipText);
  m_szToolTipText[sizeof m_szToolTipText - 1] = '\0';
  pTTT->hinst = nullptr;
  if (pNMHDR->code == TTN_NEEDTEXTA) {
    pTTT->lpszText = m_szToolTipText;
    return;
  }
  // The same text in UTF-16, for a tooltip that asks in that form.
  const std::wstring wide = Wide(m_szToolTipText);
  const std::size_t length = std::min(wide.size(), std::size(m_szToolTipTextW) - 1);
  wide.copy(m_szToolTipTextW, length);
  m_szToolTipTextW[length] = L'\0';
  reinterpret_cast<NMTTDISPINFOW*>(pNMHDR)->lpszText = m_szToolTipTextW;
}

void SetupDialogWindow::SetDlgItemText(int id, const std::string& text) {
  ::SetDlgItemTextW(m_hWnd, id, Wide(text).c_str());
}

int SetupDialogWindow::GetFocusedControl() const {
  const HWND focus = ::GetFocus();
  return focus != nullptr && ::GetParent(focus) == m_hWnd ? ::GetDlgCtrlID(focus) : 0;
}

int SetupDialogWindow::GetCheckedOperation() const {
  // The selection reaches m_nOperation through data exchange, as the command starts.
  const_cast<SetupDialogWindow*>(this)->UpdateData(true);
  return m_nOperation;
}

void SetupDialogWindow::CheckOperation(int operation) {
  m_nOperation = operation;
  UpdateData(false);
}

void SetupDialogWindow::MessageBox(const std::string& text) { ShowMessageBox(m_hWnd, text); }

}  // namespace qvsetup
