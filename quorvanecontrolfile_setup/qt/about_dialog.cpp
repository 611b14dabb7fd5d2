/*
 * Supplies the application icon from images compiled into the program and builds the About box
 * from its template with that icon; clicking the OK button ends the box as accepted.
 */
#include "quorvanecontrolfile_setup/qt/about_dialog.h"

#include <QIcon>
#include <QPushButton>

#include "quorvanecontrolfile_setup/qt/template_layout.h"
#include "quorvanecontrolfile_setup/resource.h"

// Resources compiled into a static library must be registered by name before first use.
static void InitIconResources() {
  // Q_INIT_RESOURCE must be used outside any namespace, so this helper has to stay above qvsetup.
  static bool registered = false;
  if (!registered) Q_INIT_RESOURCE(icons);
  registered = true;
}

namespace qvsetup {

QIcon ApplicationIcon() {
  InitIconResources();
  QIcon icon;
  for (const int size : {16, 32, 48}) {
    icon.addFile(QStringLiteral(":/icons/QuorvaneControlFile_Setup-%1.png").arg(size),
                 QSize(size, size));
  }
  return icon;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  const DialogTemplate& about = AboutDialogTemplate();
  const auto controls = BuildTemplate(*this, about, DialogFont(about), ApplicationIcon());
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  for (QWidget* control : controls) {
    if (ControlId(control) == IDOK) {
      // The cast is unchecked: it relies on the template giving IDOK to a push button.
      connect(static_cast<QPushButton*>(control), &QPushButton::clicked, this, &QDialog::accept);
      control->setFocus();
    }
  }
}

}  // namespace qvsetup
