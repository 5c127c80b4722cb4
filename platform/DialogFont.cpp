#include "DialogFont.h"

long MessageFontHeight(long height, int readAtDpi, int dpi) {
  // A screen whose DPI cannot be read (no screen DC) reports 0.
  if (height == 0 || readAtDpi <= 0 || dpi <= 0) return 0;
  // Rounded half away from zero, as MulDiv does.
  const long long product = static_cast<long long>(height) * dpi;
  const long long half = readAtDpi / 2;
  return static_cast<long>((product + (product < 0 ? -half : half)) / readAtDpi);
}
