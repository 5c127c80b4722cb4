#include "DialogFont.h"

namespace {

// MulDiv's rounding, and its answer (-1) when the divisor is 0.
long ScaleRounded(long value, long numerator, long denominator) {
  if (denominator == 0) return -1;
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<long>((product + (product < 0 ? -half : half)) / denominator);
}

}  // namespace

unsigned short MessageFontPoints(long height, int dpi) {
  // A screen whose DPI cannot be read (no screen DC) reports 0.
  if (height == 0 || dpi <= 0) return 0;
  return static_cast<unsigned short>(ScaleRounded(height < 0 ? -height : height, 72, dpi));
}
