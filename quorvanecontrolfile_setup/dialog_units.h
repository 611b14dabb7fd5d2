// Dialog units: the font-relative measure in which the dialog templates are drawn. A
// horizontal unit is a quarter of the dialog font's average letter width, a vertical unit
// an eighth of its height, so a dialog keeps its proportions in any font.
#pragma once

#include "quorvanecontrolfile_setup/dialog_templates.h"

namespace qvsetup {

// The dialog font's base units in pixels.
struct DialogBaseUnits {
  int x = 0;  // average width of the letters A-Z and a-z
  int y = 0;  // font height
};

// A rectangle in pixels.
struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PixelRect&) const = default;
};

// Base units from the width in pixels of the 52 letters "A".."Z" "a".."z" written in a row
// and the font height, rounded as the platform that defined dialog units rounds them.
DialogBaseUnits BaseUnitsFromMetrics(int lettersWidth, int fontHeight);

// `value` * `numerator` / `denominator`, rounded half away from zero.
int MulDiv(int value, int numerator, int denominator);

// A template rectangle in pixels: x and width scaled by base.x / 4, y and height by
// base.y / 8, each rounded.
PixelRect MapDialogRect(const DluRect& rect, const DialogBaseUnits& base);

}  // namespace qvsetup
