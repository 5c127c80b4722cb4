#include "Process.h"

#include <windows.h>

bool NamedMutexAlreadyExists(const char* name) {
  // The handle is deliberately never closed: holding it for the life of the
  // process is what keeps other copies out.
  CreateMutexA(nullptr, FALSE, name);
  return GetLastError() == ERROR_ALREADY_EXISTS;
}

bool StartProgram(const AnsiString& path) {
  // The path goes in as the application name, so exactly that file runs:
  // no splitting at spaces, no search of other folders. The command line
  // (writable, as CreateProcessA wants) is the quoted path.
  AnsiString commandLine = '"' + path + '"';
  char* writableCommandLine = commandLine.Buffer(commandLine.size());
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION started = {};
  if (!CreateProcessA(path.c_str(), writableCommandLine, nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &started)) {
    return false;
  }
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}
