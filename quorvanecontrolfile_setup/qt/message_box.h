// The tool's message boxes: modal, one OK button, the warning icon, and the executable's
// base name as caption, so a renamed executable shows its new name.
#pragma once

#include <QString>
#include <string>

class QWidget;

namespace qvsetup {

// The caption of every message box: the running executable's base name.
QString MessageCaption();

// Shows `text` over `parent` and returns once the operator has pressed OK.
void ShowMessageBox(QWidget* parent, const std::string& text);

}  // namespace qvsetup
