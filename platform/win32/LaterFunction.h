// The look-up of functions that later Windows versions add. In a file of its
// own so that a test can link its own look-up in its place and show how the
// program runs on an older system.
#pragma once

#include <windows.h>

// `name` from `module`; nullptr when the system lacks it or `module` is
// nullptr.
FARPROC LaterFunction(HMODULE module, const char* name);
