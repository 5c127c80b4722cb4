// The application object and forms over Win32: one hidden top-level window
// for the application (it carries the task-bar entry when shown) and one
// owned, initially hidden window per form.
#include "Forms.h"

#include <windows.h>

#include <cstdlib>
#include <memory>
#include <type_traits>

namespace {

TApplication application;

constexpr char kApplicationClass[] = "TApplication";

HINSTANCE Instance() { return GetModuleHandleA(nullptr); }

// Fonts are freed together with the window that uses them.
struct FontDeleter {
  void operator()(HFONT font) const { DeleteObject(font); }
};
using FontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

// What the form's window procedure needs; owned by the window from
// WM_NCCREATE until WM_NCDESTROY.
struct FormWindow {
  TForm* form = nullptr;
  FontHandle font;
  int showCommand = SW_SHOWNORMAL;  // from WindowState, for Run
};

FormWindow* StateOf(HWND window) {
  return reinterpret_cast<FormWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}

// The form resource: Key=Value lines; keys not listed here are ignored.
struct FormResource {
  AnsiString className, caption, borderIcons, position, windowState, fontName;
  int fontHeight = 0;
  int left = CW_USEDEFAULT;
  int top = CW_USEDEFAULT;
  int width = CW_USEDEFAULT;
  int height = CW_USEDEFAULT;

  void Set(const AnsiString& key, const AnsiString& value) {
    const int number = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
    if (key == "ClassName") className = value;
    if (key == "Caption") caption = value;
    if (key == "BorderIcons") borderIcons = value;
    if (key == "Position") position = value;
    if (key == "WindowState") windowState = value;
    if (key == "FontName") fontName = value;
    if (key == "FontHeight") fontHeight = number;
    if (key == "Left") left = number;
    if (key == "Top") top = number;
    if (key == "Width") width = number;
    if (key == "Height") height = number;
  }
};

FormResource LoadFormResource(const char* resourceName) {
  HRSRC found = FindResourceA(nullptr, resourceName, MAKEINTRESOURCEA(10) /* RT_RCDATA */);
  HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
  const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (bytes == nullptr) throw Exception(AnsiString("Resource ") + resourceName + " not found");
  const AnsiString text(bytes, SizeofResource(nullptr, found));

  FormResource form;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == AnsiString::npos) end = text.size();
    std::size_t last = end;
    while (last > start && (text[last - 1] == '\r' || text[last - 1] == '\0')) --last;
    const AnsiString line = text.substr(start, last - start);
    const std::size_t equals = line.find('=');
    if (equals != AnsiString::npos) form.Set(line.substr(0, equals), line.substr(equals + 1));
    start = end + 1;
  }
  return form;
}

// True when the comma-separated `list` holds `item`.
bool ListHas(const AnsiString& list, const char* item) {
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(',', start);
    if (end == AnsiString::npos) end = list.size();
    if (list.substr(start, end - start) == item) return true;
    start = end + 1;
  }
  return false;
}

// The show command that the form's WindowState asks for.
int ShowCommandOf(const AnsiString& windowState) {
  if (windowState == "Minimized") return SW_SHOWMINIMIZED;
  if (windowState == "Maximized") return SW_SHOWMAXIMIZED;
  return SW_SHOWNORMAL;
}

// Logging off or shutting down ends the process at once; every top-level
// window of ours answers the same way.
bool HandleSessionEnd(UINT message, WPARAM wParam, LRESULT* result) {
  if (message == WM_QUERYENDSESSION) {
    *result = TRUE;
    return true;
  }
  if (message == WM_ENDSESSION) {
    if (wParam) ExitProcess(0);
    *result = 0;
    return true;
  }
  return false;
}

void CloseMainForm() {
  if (TForm* main = Application->MainForm()) {
    main->Close();
  } else {
    Application->Terminate();
  }
}

LRESULT CALLBACK ApplicationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (HandleSessionEnd(message, wParam, &result)) return result;
  // Whoever asks the application to close (the task bar's menu, another
  // process) closes the main form, and that ends the application.
  if (message == WM_CLOSE || (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE)) {
    CloseMainForm();
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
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
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    delete state;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterWindowClass(const char* name, WNDPROC procedure) {
  WNDCLASSA existing;
  if (GetClassInfoA(Instance(), name, &existing)) return;
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = Instance();
  windowClass.hIcon = LoadIconA(Instance(), "MAINICON");
  if (windowClass.hIcon == nullptr) windowClass.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = name;
  RegisterClassA(&windowClass);
}

RECT WorkArea() {
  RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  return area;
}

// The executable's base name without its extension: the application's title.
AnsiString Title(const AnsiString& exeName) {
  const std::size_t slash = exeName.rfind('\\');
  const AnsiString name = slash == AnsiString::npos ? exeName : exeName.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == AnsiString::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

TApplication* Application = &application;

TWindowHandle TForm::Handle() {
  if (handle_ != nullptr) return handle_;
  const FormResource resource = LoadFormResource(resourceName_);
  RegisterWindowClass(resource.className.c_str(), FormProc);

  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
  if (ListHas(resource.borderIcons, "SystemMenu")) {
    style |= WS_SYSMENU;
    if (ListHas(resource.borderIcons, "Minimize")) style |= WS_MINIMIZEBOX;
    if (ListHas(resource.borderIcons, "Maximize")) style |= WS_MAXIMIZEBOX;
  }

  int left = resource.left;
  int top = resource.top;
  if (resource.position == "ScreenCenter") {
    const RECT area = WorkArea();
    left = area.left + (area.right - area.left - resource.width) / 2;
    top = area.top + (area.bottom - area.top - resource.height) / 2;
  }

  auto state = std::make_unique<FormWindow>();
  state->form = this;
  state->showCommand = ShowCommandOf(resource.windowState);
  if (!resource.fontName.empty()) {
    state->font.reset(CreateFontA(resource.fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                  DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                  DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                  resource.fontName.c_str()));
  }

  // On success the window has taken `state` over (WM_NCCREATE).
  HWND window = CreateWindowExA(0, resource.className.c_str(), resource.caption.c_str(), style,
                                left, top, resource.width, resource.height,
                                static_cast<HWND>(Application->Handle()), nullptr, Instance(),
                                &state);
  if (window == nullptr) throw Exception("Cannot create the form " + resource.className);
  handle_ = window;
  return handle_;
}

TForm::~TForm() {
  if (handle_ != nullptr && IsWindow(static_cast<HWND>(handle_))) {
    DestroyWindow(static_cast<HWND>(handle_));
  }
}

void TForm::Close() {
  if (Application->MainForm() == this) {
    Application->Terminate();
  } else {
    HideWindow(handle_);
  }
}

// Nothing to ready before the window: the class is registered with it.
void TApplication::Initialize() {}

TWindowHandle TApplication::Handle() {
  if (handle_ != nullptr) return handle_;
  RegisterWindowClass(kApplicationClass, ApplicationProc);
  // A zero-sized popup: it shows as nothing but its task-bar entry.
  const RECT area = WorkArea();
  handle_ = CreateWindowExA(0, kApplicationClass, Title(ExeName()).c_str(),
                            WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                            (area.left + area.right) / 2, (area.top + area.bottom) / 2, 0, 0,
                            nullptr, nullptr, Instance(), nullptr);
  return handle_;
}

void TApplication::AddForm(TForm* form) {
  mainForm_.reset(form);
  if (form->OnCreate) form->OnCreate(*form);
  // The windows come after the creation handler: a program started from
  // there need not wait for them, and a prompt creates the application
  // window it needs as its owner.
  form->Handle();
}

AnsiString TApplication::ExeName() const {
  // A result that fills the buffer may have been cut: grow and ask again.
  AnsiString path;
  for (DWORD size = MAX_PATH + 1;; size *= 2) {
    const DWORD length = GetModuleFileNameA(nullptr, path.Buffer(size), size);
    if (length == 0) return {};
    if (length < size - 1) return path.substr(0, length);
  }
}

void TApplication::Run() {
  TForm* main = MainForm();
  if (ShowMainForm && main != nullptr) {
    const FormWindow* state = StateOf(static_cast<HWND>(main->Handle()));
    const int command = state != nullptr ? state->showCommand : SW_SHOWNORMAL;
    if (command == SW_SHOWMINIMIZED) {
      // A minimised main form minimises the application: only its task-bar
      // entry shows.
      ShowWindow(static_cast<HWND>(Handle()), SW_SHOWMINNOACTIVE);
    } else {
      ShowWindow(static_cast<HWND>(Handle()), SW_SHOWNA);
      ShowWindow(static_cast<HWND>(main->Handle()), command);
    }
  }
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void TApplication::Terminate() { PostQuitMessage(0); }

void HideWindow(TWindowHandle window) { ShowWindow(static_cast<HWND>(window), SW_HIDE); }
