// The main dialog window. Buttons and radio buttons call the logic's handlers; Enter
// anywhere presses the default button, whose handler the logic guards with its focus
// rule; Escape, "Exit" and the close box reject the dialog.
#include "quorvanecontrolfile_setup/qt/setup_dialog_window.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include "quorvanecontrolfile_setup/dialog_templates.h"
#include "quorvanecontrolfile_setup/qt/about_dialog.h"
#include "quorvanecontrolfile_setup/qt/message_box.h"
#include "quorvanecontrolfile_setup/qt/template_layout.h"
#include "quorvanecontrolfile_setup/qt/tooltip.h"
#include "quorvanecontrolfile_setup/resource.h"

namespace qvsetup {

SetupDialogWindow::SetupDialogWindow(QWidget* parent, CurrentDirReader readDir)
    : QDialog(parent), dlg_(*this, std::move(readDir)) {
  const DialogTemplate& main = MainDialogTemplate();
  // A dialog without minimise or maximise box, and no "What's this" button.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  const QIcon icon = ApplicationIcon();
  controls_ = BuildTemplate(*this, main, DialogFont(main), icon);
  setWindowIcon(icon);

  m_btnWrite = static_cast<QPushButton*>(control(IDOK));
  m_editInputFile = static_cast<QLineEdit*>(control(IDC_EDIT_INPUTFILE));
  m_editOutputFile = static_cast<QLineEdit*>(control(IDC_EDIT_OUTPUTFILE));
  m_radioEncrypt = static_cast<QRadioButton*>(control(IDC_RADIO_ENCRYPT));
  m_radioDecrypt = static_cast<QRadioButton*>(control(IDC_RADIO_DECRYPT));

  connect(m_btnWrite, &QPushButton::clicked, this, [this] { dlg_.OnOK(); });
  connect(static_cast<QPushButton*>(control(IDCANCEL)), &QPushButton::clicked, this,
          &QDialog::reject);
  connect(m_radioEncrypt, &QRadioButton::clicked, this, [this] { dlg_.OnBnClickedEncrypt(); });
  connect(m_radioDecrypt, &QRadioButton::clicked, this, [this] { dlg_.OnBnClickedDecrypt(); });

  if (dlg_.OnInitDialog()) m_btnWrite->setFocus();
  InitToolTip();
}

QWidget* SetupDialogWindow::control(int id) const {
  for (QWidget* widget : controls_) {
    if (ControlId(widget) == id) return widget;
  }
  return nullptr;
}

void SetupDialogWindow::InitToolTip() {
  m_ToolTip = new QtToolTipCtrl(this, [this](const ToolInfo& ti) {
    // A window tool names its control; a rectangle tool names no control window.
    const int id =
        (ti.uFlags & tool::kIdIsWindow) ? ControlId(reinterpret_cast<const QWidget*>(ti.uId)) : 0;
    return dlg_.OnToolTipNeedText(id);
  });
  m_ToolTip->SetDelayTime(kToolTipSettings.autoPopMs);
  m_ToolTip->SetFont(NearestFont(kToolTipSettings.fontFace, kToolTipSettings.pointSize));
  m_ToolTip->SetMaxTipWidth(kToolTipSettings.maxTipWidth);
  m_ToolTip->SetMargin(kToolTipSettings.margin);
  m_ToolTip->AddWindowTool(m_btnWrite, LPSTR_TEXTCALLBACK);
  // The tip shows whether or not the dialog is the active window.
  setAttribute(Qt::WA_AlwaysShowToolTips);
}

void SetupDialogWindow::OnSysCommand(int nID) {
  // The window manager's own commands (Close among them) never come here; Close reaches
  // the dialog as a close event, which rejects it.
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg dlgAbout(this);
    dlgAbout.exec();
  }
}

void SetupDialogWindow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(
      QString::fromUtf8(kAboutMenuText.data(), static_cast<qsizetype>(kAboutMenuText.size())), this,
      [this] { OnSysCommand(IDM_ABOUTBOX); });
  menu.exec(event->globalPos());
}

void SetupDialogWindow::SetDlgItemText(int id, const std::string& text) {
  if (auto* edit = qobject_cast<QLineEdit*>(control(id))) {
    edit->setText(QString::fromLocal8Bit(text));
    // Show a long path from its start, as a read-only field shows what it was given.
    edit->setCursorPosition(0);
  }
}

int SetupDialogWindow::GetFocusedControl() const {
  const QWidget* focus = QApplication::focusWidget();
  return focus != nullptr && focus->parentWidget() == this ? ControlId(focus) : 0;
}

int SetupDialogWindow::GetCheckedOperation() const {
  if (m_radioEncrypt->isChecked()) return 0;
  if (m_radioDecrypt->isChecked()) return 1;
  return -1;
}

void SetupDialogWindow::CheckOperation(int operation) {
  (operation == 0 ? m_radioEncrypt : m_radioDecrypt)->setChecked(true);
}

void SetupDialogWindow::MessageBox(const std::string& text) { ShowMessageBox(this, text); }

}  // namespace qvsetup
