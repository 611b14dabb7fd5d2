// Dialog-unit arithmetic. Each coordinate and size is scaled on its own, as dialog
// templates are laid out, so a control's width does not depend on where it stands.
#include "quorvanecontrolfile_setup/dialog_units.h"

#include <cstdint>
#include <cstdlib>

namespace qvsetup {

DialogBaseUnits BaseUnitsFromMetrics(int lettersWidth, int fontHeight) {
  // Half of the width of two letters, rounded up: the rounded average of the 52.
  return {(lettersWidth / 26 + 1) / 2, fontHeight};
}

int MulDiv(int value, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(value) * numerator;
  const std::int64_t half = std::llabs(denominator) / 2;
  const bool negative = (product < 0) != (denominator < 0);
  const std::int64_t magnitude = (std::llabs(product) + half) / std::llabs(denominator);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

PixelRect MapDialogRect(const DluRect& rect, const DialogBaseUnits& base) {
  return {MulDiv(rect.x, base.x, 4), MulDiv(rect.y, base.y, 8), MulDiv(rect.cx, base.x, 4),
          MulDiv(rect.cy, base.y, 8)};
}

}  // namespace qvsetup
