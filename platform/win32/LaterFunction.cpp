/*
 * Looks up an export at run time, so callers test just the result, even for a null module.
 */
#include "LaterFunction.h"

FARPROC LaterFunction(HMODULE module, const char* name) {
  return module != nullptr ? GetProcAddress(module, name) : nullptr;
}
