// For programs whose Windows DLLs are loaded on first use
// (cmake/DelayLoad.cmake). When such a DLL, or a function in it, cannot be
// found, the run-time's delay-load helper raises an exception that nothing
// handles, and the system reports a crash. The program cannot go on without
// it: end here, quietly, with the status of every other path.
#include <windows.h>

#include <delayimp.h>

namespace {

FARPROC WINAPI EndQuietly(unsigned notification, PDelayLoadInfo) {
  if (notification == dliFailLoadLib || notification == dliFailGetProc) ExitProcess(0);
  return nullptr;
}

}  // namespace

// The helper calls the failure hook it finds here; this definition takes the
// place of the run-time's empty one. Linked as an object, so that it wins.
PfnDliHook __pfnDliFailureHook2 = EndQuietly;
