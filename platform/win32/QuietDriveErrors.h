// Looking at a drive with no disc in it can make Windows show its own
// "There is no disk in the drive" box, over the prompt and without the
// user asking. While one of these lives, the calling thread gets a plain
// failure from such a call instead. The thread's mode, not the process's:
// a program we start inherits the process's mode, and the title must get
// Windows' defaults.
#pragma once

#include <windows.h>

class QuietDriveErrors {
 public:
  QuietDriveErrors() : previous_(GetThreadErrorMode()) {
    SetThreadErrorMode(previous_ | SEM_FAILCRITICALERRORS, nullptr);
  }
  ~QuietDriveErrors() { SetThreadErrorMode(previous_, nullptr); }
  QuietDriveErrors(const QuietDriveErrors&) = delete;
  QuietDriveErrors& operator=(const QuietDriveErrors&) = delete;

 private:
  DWORD previous_;
};
