/* The launcher's system calls with nothing around them: the mutex, the own
   path, the looks at Application\Torvane.exe, the start, then a plain
   message loop. The baseline for the launch latency and the resident
   cost. Assumes the program is there (the benchmark puts it there).
   Built a second time with BASELINE_WINDOW, which first creates one hidden
   window, as the launcher's framework does: that shows what a window costs
   where the two differ. */
#include "baseline.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;

  char path[kLocalTargetRoom];
  if (!StartAsTheLauncher(path)) return 0;

#ifdef BASELINE_WINDOW
  WNDCLASSA windowClass;
  memset(&windowClass, 0, sizeof windowClass);
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = "BaselineWindow";
  RegisterClassA(&windowClass);
  CreateWindowExA(0, "BaselineWindow", "", WS_POPUP, 0, 0, 0, 0, NULL, NULL, instance, NULL);
#endif

  /* As many looks as the launcher takes when the program is there: it
     locates (one look) and tests what it located (another) before its
     prompt loop, then once more, afresh, before starting. */
  for (int look = 0; look < 4; ++look) {
    if (!FileExists(path)) return 1;
  }

  char quoted[sizeof path + 2];
  quoted[0] = '"';
  const size_t pathLength = strlen(path);
  memcpy(quoted + 1, path, pathLength);
  quoted[pathLength + 1] = '"';
  quoted[pathLength + 2] = '\0';
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION started;
  if (CreateProcessA(path, quoted, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &started)) {
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  }

  MSG message;
  while (GetMessageA(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
