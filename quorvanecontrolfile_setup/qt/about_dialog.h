// The About box: template 100 with icon 128, the program's name and version and a
// one-line notice. OK, Escape and the close box end it.
#pragma once

#include <QDialog>
#include <QIcon>

namespace qvsetup {

class CAboutDlg : public QDialog {
 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

// Icon 128 of the application at 16, 32 and 48 pixels.
QIcon ApplicationIcon();

}  // namespace qvsetup
