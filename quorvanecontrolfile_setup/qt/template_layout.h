// Builds a dialog's controls from its template: the template's font (or the machine's
// nearest), each control at its dialog-unit rectangle converted to pixels with that
// font's base units, in template order, which is also the tab order.
#pragma once

#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QRect>
#include <string_view>
#include <vector>

#include "quorvanecontrolfile_setup/dialog_templates.h"
#include "quorvanecontrolfile_setup/dialog_units.h"

namespace qvsetup {

// The face `face` at `pointSize`, or the nearest face that the machine has.
QFont NearestFont(std::string_view face, int pointSize);

// The template's font, or the nearest face that the machine has.
QFont DialogFont(const DialogTemplate& dialogTemplate);

// The base units of `font`: the rounded average width of the 52 letters and the height.
DialogBaseUnits BaseUnitsOf(const QFont& font);

// `rect` in pixels for `base`.
QRect ToPixels(const DluRect& rect, const DialogBaseUnits& base);

// The control id that BuildTemplate gave `widget`, or 0 for a widget it did not make.
int ControlId(const QObject* widget);

// Sets up `dialog` from `dialogTemplate` laid out in `font`: caption, font, fixed client
// size and one widget per control; `icon` fills static icons. Returns the widgets in
// template order.
std::vector<QWidget*> BuildTemplate(QDialog& dialog, const DialogTemplate& dialogTemplate,
                                    const QFont& font, const QIcon& icon);

}  // namespace qvsetup
