// Process-wide objects: the single-instance mutex and starting a program.
#pragma once

#include "SysUtils.h"

// Creates the named mutex, not owned, and keeps its handle for the life of
// the process (the system releases it at exit). True when another process
// already holds a mutex of that name; false otherwise, a failed call
// included.
bool NamedMutexAlreadyExists(const char* name);

// Starts exactly the program at `path`, with no search, its quoted path as
// the whole command line, shown normally, inheriting our current directory
// and environment. Does not wait. True when the program was started.
bool StartProgram(const AnsiString& path);
