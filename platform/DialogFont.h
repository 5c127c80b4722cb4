// The message dialog's font size, worked out from what the system reports.
// Kept apart from the window code so that each case can be checked.
#pragma once

// The point size for the dialog's template from the system's message font
// height (a LOGFONT height: negative for the character height) and the
// screen's DPI; 0 when there is none to be had (no height, or a DPI that
// could not be read): the dialog then keeps its default font.
unsigned short MessageFontPoints(long height, int dpi);
