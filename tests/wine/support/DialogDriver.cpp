#include "DialogDriver.h"

#include <initializer_list>
#include <utility>

#include "WineSupport.h"

namespace winetest {

namespace {

BOOL CALLBACK CollectTopLevel(HWND window, LPARAM lParam) {
  auto* found = reinterpret_cast<std::pair<DWORD, std::vector<HWND>>*>(lParam);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == found->first) found->second.push_back(window);
  return TRUE;
}

BOOL CALLBACK CollectChildren(HWND window, LPARAM lParam) {
  reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(window);
  return TRUE;
}

LONG StyleOf(HWND window) { return GetWindowLongW(window, GWL_STYLE); }

bool MakeForeground(HWND dialog) {
  return WaitFor(
      [dialog] {
        if (GetForegroundWindow() == dialog) return true;
        SetForegroundWindow(dialog);
        return false;
      },
      Scaled(5000));
}

INPUT Key(WORD key, bool up) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return input;
}

void Send(std::initializer_list<INPUT> inputs) {
  SendInput(static_cast<UINT>(inputs.size()), const_cast<INPUT*>(inputs.begin()), sizeof(INPUT));
}

// Presses and releases `key`.
void Press(WORD key) { Send({Key(key, false), Key(key, true)}); }

// Presses `key` with `modifier` held, for `window`; false, with nothing
// but the modifier pressed and let go, when the modifier was let go before
// the key could go in. Wine re-reads the modifiers from the X server when
// one of its windows gains the X input focus (as a box just shown does, a
// moment after it became the foreground window), and the X server never
// saw our press: there the modifier is released, and a key sent after it
// would arrive alone. So the modifier goes first; the window's thread then
// handles what the X server has told it so far (it does so before it
// answers a sent message), and the key follows only while the modifier is
// still down.
bool PressWith(HWND window, WORD modifier, WORD key) {
  Send({Key(modifier, false)});
  DWORD_PTR result = 0;
  const bool held =
      SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, Scaled(5000), &result) != 0 &&
      GetAsyncKeyState(modifier) < 0;
  if (held) Send({Key(key, false), Key(key, true)});
  Send({Key(modifier, true)});
  return held;
}

// The pixels of a width × height bitmap drawn by `paint` (on a memory DC).
template <class Paint>
std::vector<DWORD> Pixels(int width, int height, Paint paint) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  paint(memory, screen);
  GdiFlush();
  const auto* first = static_cast<const DWORD*>(bits);
  std::vector<DWORD> pixels(first, first + width * height);
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  for (DWORD& pixel : pixels) pixel &= 0xFFFFFF;
  return pixels;
}

}  // namespace

std::vector<HWND> TopLevelWindows(DWORD pid) {
  std::pair<DWORD, std::vector<HWND>> found{pid, {}};
  EnumWindows(CollectTopLevel, reinterpret_cast<LPARAM>(&found));
  return found.second;
}

std::wstring ClassNameOf(HWND window) {
  wchar_t name[256] = {};
  const int length = GetClassNameW(window, name, 256);
  return std::wstring(name, static_cast<std::size_t>(length > 0 ? length : 0));
}

std::wstring TextOf(HWND window) {
  std::vector<wchar_t> text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1);
  const int length = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
  return std::wstring(text.data(), static_cast<std::size_t>(length > 0 ? length : 0));
}

HWND WaitForDialog(DWORD pid, const std::wstring& caption, DWORD ms, HWND except) {
  HWND dialog = nullptr;
  WaitFor(
      [&] {
        for (HWND window : TopLevelWindows(pid)) {
          if (window != except && IsWindowVisible(window) && ClassNameOf(window) == L"#32770" &&
              TextOf(window) == caption) {
            dialog = window;
            return true;
          }
        }
        return false;
      },
      ms);
  return dialog;
}

DialogContents ReadDialog(HWND dialog) {
  std::vector<HWND> children;
  EnumChildWindows(dialog, CollectChildren, reinterpret_cast<LPARAM>(&children));
  DialogContents contents;
  for (HWND child : children) {
    const std::wstring kind = ClassNameOf(child);
    const LONG style = StyleOf(child);
    if (_wcsicmp(kind.c_str(), L"Static") == 0) {
      if ((style & SS_TYPEMASK) == SS_ICON) {
        contents.icons.push_back(child);
      } else {
        contents.texts.push_back(TextOf(child));
      }
    } else if (_wcsicmp(kind.c_str(), L"Button") == 0) {
      contents.buttons.push_back(
          {TextOf(child), GetDlgCtrlID(child), (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON});
    }
  }
  return contents;
}

SystemIcon ShownSystemIcon(HWND iconControl, DWORD ms) {
  static const std::pair<SystemIcon, LPCSTR> kIcons[] = {
      {SystemIcon::Question, IDI_QUESTION},
      {SystemIcon::Exclamation, IDI_EXCLAMATION},
      {SystemIcon::Hand, IDI_HAND},
      {SystemIcon::Asterisk, IDI_ASTERISK}};
  SystemIcon shown = SystemIcon::None;
  WaitFor(
      [&] {
        RECT area;
        if (!GetWindowRect(iconControl, &area)) return true;  // gone: give up
        const int width = area.right - area.left;
        const int height = area.bottom - area.top;
        if (width <= 0 || height <= 0) return false;
        const std::vector<DWORD> screen = Pixels(width, height, [&](HDC memory, HDC desktop) {
          BitBlt(memory, 0, 0, width, height, desktop, area.left, area.top, SRCCOPY);
        });
        // The message icons leave their corners clear: the top-left pixel
        // is the control's background.
        const DWORD background = screen.front();
        for (const auto& [icon, id] : kIcons) {
          const std::vector<DWORD> drawn = Pixels(width, height, [&](HDC memory, HDC) {
            HBRUSH brush = CreateSolidBrush(
                RGB(GetBValue(background), GetGValue(background), GetRValue(background)));
            RECT all = {0, 0, width, height};
            FillRect(memory, &all, brush);
            DeleteObject(brush);
            // The icon's own image for the control's size, as a box laid
            // out for a higher DPI loads it, rather than the default size
            // stretched.
            HICON sized = static_cast<HICON>(LoadImageA(nullptr, id, IMAGE_ICON, width, height, 0));
            DrawIconEx(memory, 0, 0, sized, width, height, 0, nullptr, DI_NORMAL);
            DestroyIcon(sized);
          });
          if (drawn == screen) {
            shown = icon;
            return true;
          }
        }
        return false;
      },
      ms);
  return shown;
}

const char* NameOf(DialogAnswer answer) {
  switch (answer) {
    case DialogAnswer::Click: return "Click";
    case DialogAnswer::Enter: return "Enter";
    case DialogAnswer::Escape: return "Escape";
    case DialogAnswer::CloseCommand: return "CloseCommand";
    case DialogAnswer::AltF4: return "AltF4";
    case DialogAnswer::CloseMessage: return "CloseMessage";
  }
  return "?";
}

bool Answer(HWND dialog, DialogAnswer answer) {
  switch (answer) {
    case DialogAnswer::Click:
      if (!MakeForeground(dialog)) return false;
      PostMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
      return true;
    case DialogAnswer::Enter:
      if (!MakeForeground(dialog)) return false;
      Press(VK_RETURN);
      return true;
    case DialogAnswer::Escape:
      if (!MakeForeground(dialog)) return false;
      Press(VK_ESCAPE);
      return true;
    case DialogAnswer::AltF4:
      // Alt let go before F4 went in: nothing was pressed but Alt, and
      // the press is made again.
      for (int attempt = 0; attempt < 5; ++attempt) {
        if (!MakeForeground(dialog)) return false;
        if (PressWith(dialog, VK_MENU, VK_F4)) return true;
      }
      return false;
    case DialogAnswer::CloseCommand:
      PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
      return true;
    case DialogAnswer::CloseMessage:
      PostMessageW(dialog, WM_CLOSE, 0, 0);
      return true;
  }
  return false;
}

bool WaitGone(HWND window, DWORD ms) {
  return WaitFor([window] { return !IsWindow(window); }, ms);
}

}  // namespace winetest
