// The message dialog's font size, worked out from what the system reports.
// Kept apart from the window code so that each case can be checked.
#pragma once

// The font height for a box shown at `dpi`, from the system's message font
// height `height` (a LOGFONT height: negative for the character height) as
// read at `readAtDpi`. 0 when there is none to be had (no height, or a DPI
// that could not be read: 0 or less): the box then keeps its default font.
long MessageFontHeight(long height, int readAtDpi, int dpi);
