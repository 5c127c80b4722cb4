/* What the C baselines share: the launcher's own first steps, as plain
   system calls. */
#ifndef ORVALEN_BENCH_BASELINE_H
#define ORVALEN_BENCH_BASELINE_H

#include <windows.h>

#include <string.h>

/* The launcher's test of a file: found, and not a folder, whatever its
   time stamps. */
static BOOL FileExists(const char* path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return FALSE;
  FindClose(search);
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

enum { kLocalTargetRoom = MAX_PATH + sizeof "Application\\Torvane.exe" };

/* The launcher's start: the mutex, then Application\Torvane.exe beside
   the program into `path` (kLocalTargetRoom bytes). FALSE when another
   copy holds the mutex or the own path cannot be had. */
static BOOL StartAsTheLauncher(char* path) {
  static const char kLocalTarget[] = "Application\\Torvane.exe";
  CreateMutexA(NULL, FALSE, "Orvalen");
  if (GetLastError() == ERROR_ALREADY_EXISTS) return FALSE;
  const DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return FALSE;
  char* last = strrchr(path, '\\');
  if (last == NULL) return FALSE;
  memcpy(last + 1, kLocalTarget, sizeof kLocalTarget);
  return TRUE;
}

#endif
