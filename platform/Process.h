// Process-wide objects and settings: where DLLs are looked for, the
// single-instance mutex and starting a program.
#pragma once

#include "SysUtils.h"

// Has the DLLs loaded from now on (the window, theming and text-service
// DLLs, and those they load) looked for in the system folder only, never in
// the program's own folder: that may be a copy of the disc in a Downloads
// folder, where anyone can leave a DLL under a system DLL's name. Called
// first, before any DLL beyond kernel32 and the C run-time is loaded. Where
// the system lacks the call (Windows 7 without its loader update), the
// search stays as it was.
void RestrictDllSearchToSystemFolder();

// Creates the named mutex, not owned, and keeps its handle for the life of
// the process (the system releases it at exit). True when another process
// already holds a mutex of that name; false otherwise, a failed call
// included.
bool NamedMutexAlreadyExists(const char* name);

// Starts exactly the program at `path`, with no search, its quoted path as
// the whole command line, shown normally, inheriting our current directory
// and environment. Does not wait. True when the program was started.
bool StartProgram(const AnsiString& path);
