// The window system over Win32: one hidden top-level window for the
// application (it carries the task-bar entry when shown) and one owned,
// initially hidden window per form.
#include "WindowSystem.h"

#include <windows.h>

#include <memory>

#include "GdiHandles.h"

// Lets a position or size from the resource go straight to CreateWindowExA, with no translation of
// the default.
static_assert(TFormResource::kDefault == CW_USEDEFAULT, "a position not given is the system's pick");

namespace {

constexpr char kApplicationClass[] = "TApplication";

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

// What the form's window procedure needs; owned by the window from
// WM_NCCREATE until WM_NCDESTROY.
struct FormWindow {
  // Not owned: the form must outlive its window, because FormProc calls it on WM_CLOSE.
  TForm* form = nullptr;
  FontHandle font;  // freed together with the window that uses it
};

// Null for messages that arrive before WM_NCCREATE, such as WM_GETMINMAXINFO, and again once
// WM_NCDESTROY has cleared the slot; callers test for it.
FormWindow* StateOf(HWND window) {
  return reinterpret_cast<FormWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// Logging off or shutting down ends the process at once; every top-level
// window of ours answers the same way.
bool HandleSessionEnd(UINT message, WPARAM wParam, LRESULT* result) {
  if (message == WM_QUERYENDSESSION) {
    *result = TRUE;
    return true;
  }
  if (message == WM_ENDSESSION) {
    // wParam is zero when the session end was called off, and then the process goes on.
    if (wParam) ExitProcess(0);
    *result = 0;
    return true;
  }
  return false;
}

LRESULT CALLBACK ApplicationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (HandleSessionEnd(message, wParam, &result)) return result;
  // Windows uses the low four bits of a WM_SYSCOMMAND wParam itself, so they are masked off:
  // 0xF063 still counts as SC_CLOSE, 0xF060.
  if (message == WM_CLOSE || (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE)) {
    // The default procedure would destroy the window on WM_CLOSE; here the application object
    // decides what closing means.
    Application->HandleCloseRequest();
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    // The parameter is the address of CreateFormWindow's unique_ptr, not of the state. Releasing
    // it here moves ownership to the window; if creation fails before this message, the unique_ptr
    // still frees the state.
    auto* created = static_cast<std::unique_ptr<FormWindow>*>(
        reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->release()));
  }
  FormWindow* state = StateOf(window);
  LRESULT result = 0;
  if (HandleSessionEnd(message, wParam, &result)) return result;
  if (state != nullptr && message == WM_CLOSE) {
    state->form->Close();
    return 0;
  }
  // The default procedure keeps no font for a top-level window: the form
  // answers with its own.
  if (state != nullptr && message == WM_GETFONT) {
    return reinterpret_cast<LRESULT>(state->font.get());
  }
  if (message == WM_NCDESTROY) {
    // Cleared before the delete, so that StateOf can't hand out a dangling pointer.
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    delete state;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterWindowClass(const char* name, WNDPROC procedure) {
  WNDCLASSA existing;
  // A class name can be registered once per module, so later windows of the same class reuse the
  // first registration, window procedure included.
  if (GetClassInfoA(Instance(), name, &existing)) return;
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = Instance();
  windowClass.hIcon = LoadIconA(Instance(), "MAINICON");
  if (windowClass.hIcon == nullptr) windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // Windows takes a system colour in place of a brush as its index plus one, which keeps index 0
  // apart from a null brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = name;
  RegisterClassA(&windowClass);
}

RECT WorkArea() {
  RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  // Leaves out the task bar; if the call fails, the whole primary screen set above stands.
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

int ShowCommandOf(windowsystem::TShow show) {
  switch (show) {
    case windowsystem::TShow::Hide: return SW_HIDE;
    case windowsystem::TShow::Normal: return SW_SHOWNORMAL;
    case windowsystem::TShow::Minimized: return SW_SHOWMINIMIZED;
    case windowsystem::TShow::Maximized: return SW_SHOWMAXIMIZED;
    case windowsystem::TShow::NoActivate: return SW_SHOWNA;
    case windowsystem::TShow::MinimizedNoActivate: return SW_SHOWMINNOACTIVE;
  }
  return SW_SHOWNORMAL;
}

}  // namespace

namespace windowsystem {

AnsiString FormResourceText(const char* name) {
  HRSRC found = FindResourceA(nullptr, name, MAKEINTRESOURCEA(10) /* RT_RCDATA */);
  // A failure at any step carries a null down to the single throw below.
  HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
  const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (bytes == nullptr) throw Exception(AnsiString("Resource ") + name + " not found");
  // Resource data need not end in a NUL, so the length comes from the resource itself.
  return AnsiString(bytes, SizeofResource(nullptr, found));
}

TWindowHandle CreateApplicationWindow(const AnsiString& title) {
  RegisterWindowClass(kApplicationClass, ApplicationProc);
  // A zero-sized popup: it shows as nothing but its task-bar entry.
  const RECT area = WorkArea();
  // Without WS_VISIBLE the window starts hidden. A failure comes back as null, where
  // CreateFormWindow throws.
  return CreateWindowExA(0, kApplicationClass, title.c_str(),
                         WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                         (area.left + area.right) / 2, (area.top + area.bottom) / 2, 0, 0,
                         nullptr, nullptr, Instance(), nullptr);
}

TWindowHandle CreateFormWindow(TForm& form, const TFormResource& resource, TWindowHandle owner) {
  RegisterWindowClass(resource.className.c_str(), FormProc);

  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  // Title-bar buttons need the system menu, so without it the minimize and maximize settings are
  // ignored.
  if (resource.borderIcons.systemMenu) {
    style |= WS_SYSMENU;
    if (resource.borderIcons.minimize) style |= WS_MINIMIZEBOX;
    if (resource.borderIcons.maximize) style |= WS_MAXIMIZEBOX;
  }

  int left = resource.left;
  int top = resource.top;
  if (resource.position == TPosition::ScreenCenter) {
    const RECT area = WorkArea();
    // Half the spare room goes on each side, counted from the work area's own corner: with left
    // 60, right 1920 and width 800, the form starts at 60 + (1860 - 800) / 2 = 590.
    left = area.left + (area.right - area.left - resource.width) / 2;
    top = area.top + (area.bottom - area.top - resource.height) / 2;
  }

  auto state = std::make_unique<FormWindow>();
  state->form = &form;
  // With no font name the handle stays null, and WM_GETFONT then answers 0, which stands for the
  // system font.
  if (!resource.fontName.empty()) {
    state->font.reset(CreateFontA(resource.fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                  DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                  DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                  resource.fontName.c_str()));
  }

  // On success the window has taken `state` over (WM_NCCREATE).
  HWND window = CreateWindowExA(0, resource.className.c_str(), resource.caption.c_str(), style,
                                left, top, resource.width, resource.height,
                                static_cast<HWND>(owner), nullptr, Instance(), &state);
  // If the window never took the state over, the unique_ptr frees it, font included, as the
  // exception leaves.
  if (window == nullptr) throw Exception("Cannot create the form " + resource.className);
  return window;
}

void DestroyWindow(TWindowHandle window) {
  // Windows destroys owned windows along with their owner, so the handle may already be dead. The
  // leading :: picks the Win32 function; without it this one would call itself.
  if (IsWindow(static_cast<HWND>(window))) ::DestroyWindow(static_cast<HWND>(window));
}

void ShowWindow(TWindowHandle window, TShow show) {
  ::ShowWindow(static_cast<HWND>(window), ShowCommandOf(show));
}

void RunMessageLoop() {
  MSG message;
  // GetMessageA gives 0 for WM_QUIT and -1 on an error; testing for more than 0 ends the loop on
  // both.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// Ends RunMessageLoop on the calling thread, once the messages already posted there have been
// handled.
void PostQuit() { PostQuitMessage(0); }

// Returns the length without the NUL, or 0 on failure; a result equal to size means that the path
// was cut.
std::uint32_t ModuleFileName(char* buffer, std::uint32_t size) {
  return GetModuleFileNameA(nullptr, buffer, size);
}

}  // namespace windowsystem
