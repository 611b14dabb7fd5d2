/*
 * Converts between Qt strings and the local 8-bit text that the dialog's logic uses, to show its
 * warnings in a modal box.
 */
#include "quorvanecontrolfile_setup/qt/message_box.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "quorvanecontrolfile_setup/setup_dialog.h"

namespace qvsetup {

QString MessageCaption() {
  // Only the last extension is dropped: /opt/setup.v2.bin gives the caption setup.v2.
  return QString::fromLocal8Bit(
      ApplicationName(QCoreApplication::applicationFilePath().toLocal8Bit().toStdString()));
}

void ShowMessageBox(QWidget* parent, const std::string& text) {
  QMessageBox box(QMessageBox::Warning, MessageCaption(), QString::fromLocal8Bit(text),
                  QMessageBox::Ok, parent);
  // Paths are shown as they are, never read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace qvsetup
