// Stands in for Torvane.exe in the demo (scripts/demo.sh): a small window
// saying the title has started and how the launcher started it. When
// ORVALEN_TARGET_LOG names a file, it also appends its command line there,
// so that the script can tell without looking at the screen.
#include <windows.h>

#include <string>
#include <vector>

namespace {

constexpr char kClassName[] = "OrvalenDemoTarget";

// The call returns 0 for an unset variable and, for a value that does not fit, the size needed,
// which is at least 32768. The length test turns that second case into an empty string too, so a
// partly filled buffer is never used.
std::string Environment(const char* name) {
  std::vector<char> value(32768);
  const DWORD length = GetEnvironmentVariableA(name, value.data(), static_cast<DWORD>(value.size()));
  return length < value.size() ? std::string(value.data(), length) : std::string();
}

// Opened with append access alone, the file takes each write at its current end, so earlier runs'
// lines stay. OPEN_ALWAYS creates it when absent, and the sharing flags let another process read
// it meanwhile. Failures are silent.
void AppendLine(const std::string& path, const std::string& line) {
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
}

// Filled by WinMain before the window exists, since WM_PAINT reads it from then on.
std::string message;

LRESULT CALLBACK WindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT area;
      GetClientRect(window, &area);
      // A 16-pixel margin on each side: a 400 by 100 client area leaves 368 by 68 for the text.
      InflateRect(&area, -16, -16);
      SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      SetBkMode(dc, TRANSPARENT);
      // DT_NOPREFIX keeps an "&" in the command line visible instead of underlining the next
      // character.
      DrawTextA(dc, message.c_str(), -1, &area, DT_LEFT | DT_TOP | DT_WORDBREAK | DT_NOPREFIX);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, msg, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  const std::string commandLine = GetCommandLineA();
  const std::string log = Environment("ORVALEN_TARGET_LOG");
  // Logged before any window call, so the line is written even if the window cannot be made.
  if (!log.empty()) AppendLine(log, commandLine + "\r\n");

  message = "L'Orvalen has started.\n\nThis window stands in for Torvane.exe, the title's "
            "program. The launcher started it as:\n\n" + commandLine;

  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512) /* IDC_ARROW */);
  windowClass.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(32512) /* IDI_APPLICATION */);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kClassName;
  if (RegisterClassA(&windowClass) == 0) return 1;

  HWND window = CreateWindowA(kClassName, "Torvane (demo)", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 480, 200, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);

  MSG msg;
  // GetMessageA returns 0 on WM_QUIT but -1 on an error, which a plain non-zero test would take
  // for a message.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return static_cast<int>(msg.wParam);
}
