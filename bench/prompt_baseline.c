/* The launcher's system calls up to its disc prompt with nothing around
   them: the mutex, the own path, the looks at Application\Torvane.exe, the
   record and the bare "Torvane.exe", then the stock message box with the
   prompt's text, caption and icon. The baseline for the prompt latency.
   Built with the launcher's own manifest (bench/CMakeLists.txt): the same
   common controls, DPI awareness and UTF-8 code page, so the box is drawn
   as the launcher's would be. Assumes the program is missing and nothing
   is recorded (the benchmark sees to both). */
#include "baseline.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;

  char path[kLocalTargetRoom];
  if (!StartAsTheLauncher(path)) return 0;

  /* As the launcher's first look and its test: the program beside it, the
     record (not there), the recorded folder's program (the bare name). */
  if (FileExists(path)) return 1;
  HKEY record;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quillery\\Orvalen", 0, KEY_READ, &record) ==
      ERROR_SUCCESS) {
    RegCloseKey(record);
    return 1;
  }
  if (FileExists("Torvane.exe") || FileExists("Torvane.exe")) return 1;

  /* UTF-8, the code page the manifest gives the process's ANSI calls. */
  MessageBoxA(NULL,
              "Veuillez ins\xC3\xA9rer le CD \"L'Orvalen\" dans le lecteur, et ensuite, "
              "cliquer OK.",
              "Confirm", MB_OK | MB_ICONQUESTION);
  return 0;
}
