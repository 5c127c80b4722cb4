// In a file of its own, so that the cleanup links it without the mutex and
// the program start.
#include "Process.h"

#include <windows.h>

#include "LaterFunction.h"

void RestrictDllSearchToSystemFolder() {
  // Looked up, not imported: Windows 7 has it only with KB2533623.
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  const auto setDefaultDllDirectories = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void (*)()>(
          LaterFunction(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories")));
  if (setDefaultDllDirectories != nullptr) {
    setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
}
