// The main dialog on Qt: template 102 built as widgets, implementing the view that the
// dialog's logic talks to, forwarding the controls' events to that logic, and offering
// the About item in the window's context menu (X11 and Wayland window managers do not
// let a program extend the window menu).
#pragma once

#include <QDialog>
#include <vector>

#include "quorvanecontrolfile_setup/setup_dialog.h"

class QPushButton;
class QLineEdit;
class QRadioButton;

namespace qvsetup {

class QtToolTipCtrl;

class SetupDialogWindow : public QDialog, private SetupDialogView {
 public:
  // Builds the dialog and runs its initialisation in the current working directory.
  explicit SetupDialogWindow(QWidget* parent = nullptr,
                             CurrentDirReader readDir = ReadWorkingDirectory);

  CQuorvaneControlFile_SetupDlg& logic() { return dlg_; }
  // The control with `id` (one of the ids that occur once), or null.
  QWidget* control(int id) const;
  // The controls in template order.
  const std::vector<QWidget*>& controls() const { return controls_; }
  QtToolTipCtrl* toolTip() const { return m_ToolTip; }

  // A command of the window's menu: the About item (IDM_ABOUTBOX) opens the About box.
  void OnSysCommand(int nID);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void SetDlgItemText(int id, const std::string& text) override;
  int GetFocusedControl() const override;
  int GetCheckedOperation() const override;
  void CheckOperation(int operation) override;
  void MessageBox(const std::string& text) override;

  void InitToolTip();

  CQuorvaneControlFile_SetupDlg dlg_;
  std::vector<QWidget*> controls_;
  QPushButton* m_btnWrite = nullptr;
  QLineEdit* m_editInputFile = nullptr;
  QLineEdit* m_editOutputFile = nullptr;
  QRadioButton* m_radioEncrypt = nullptr;
  QRadioButton* m_radioDecrypt = nullptr;
  QtToolTipCtrl* m_ToolTip = nullptr;
};

}  // namespace qvsetup
