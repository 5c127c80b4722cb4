/* The cleanup's registry calls with nothing around them: each step opens
   the record (all access, else read), does its part and closes it. The
   baseline for the cleanup time. Built a second time with BASELINE_WINDOW,
   which also shows one window minimised and ends at the first turn of its
   message loop, as the cleanup's framework does: that shows what a window
   costs where the two differ. */
#include <windows.h>

#include <string.h>

static const char kRecordKey[] = "SOFTWARE\\Quillery\\Orvalen";

static HKEY OpenRecord(void) {
  HKEY key = NULL;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    return key;
  }
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    return key;
  }
  return NULL;
}

/* True when the marker reads exactly "Disabled": asks for the size, then
   fetches, like the cleanup. */
static BOOL MarkerIsDisabled(void) {
  static const char kDisabled[] = "Disabled";
  HKEY key = OpenRecord();
  if (key == NULL) return FALSE;
  BOOL disabled = FALSE;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExA(key, "Uninstall", NULL, &type, NULL, &size) == ERROR_SUCCESS && size > 0 &&
      size <= 256) {
    BYTE data[256];
    if (RegQueryValueExA(key, "Uninstall", NULL, &type, data, &size) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ)) {
      const void* nul = memchr(data, '\0', size);
      const size_t length = nul != NULL ? (size_t)((const BYTE*)nul - data) : size;
      disabled = length == sizeof kDisabled - 1 && memcmp(data, kDisabled, length) == 0;
    }
  }
  RegCloseKey(key);
  return disabled;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;

#ifdef BASELINE_WINDOW
  WNDCLASSA windowClass;
  memset(&windowClass, 0, sizeof windowClass);
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = "BaselineWindow";
  RegisterClassA(&windowClass);
  HWND window = CreateWindowExA(0, "BaselineWindow", "", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, NULL,
                                NULL, instance, NULL);
#endif

  const BOOL spare = MarkerIsDisabled();

  HKEY key = OpenRecord();
  if (key != NULL) {
    RegDeleteValueA(key, "Uninstall");
    RegCloseKey(key);
  }
  if (!spare) {
    key = OpenRecord();
    if (key != NULL) {
      RegDeleteValueA(key, "TorvanePath");
      RegDeleteValueA(key, "User Code");
      RegCloseKey(key);
    }
  }

#ifdef BASELINE_WINDOW
  PostQuitMessage(0);
  ShowWindow(window, SW_SHOWMINNOACTIVE);
  MSG message;
  while (GetMessageA(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
#endif
  return 0;
}
