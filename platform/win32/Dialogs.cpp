// The message dialog: a modal box from an in-memory template, so that it
// can tell Escape (an answer) from a close from the title bar (no answer),
// which the stock message box cannot.
#include "Dialogs.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <utility>

#include "DialogFont.h"
#include "Forms.h"
#include "GdiHandles.h"
#include "LaterFunction.h"

namespace {

constexpr WORD kIconId = 100;
constexpr WORD kTextId = 101;
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kStaticClass = 0x0082;
constexpr wchar_t kCaption[] = L"Confirm";
const LPCWSTR kQuestionIcon = MAKEINTRESOURCEW(32514);  // IDI_QUESTION
// Of later systems' headers.
constexpr UINT kDpiChanged = 0x02E0;        // WM_DPICHANGED
constexpr UINT kGetDpiScaledSize = 0x02E4;  // WM_GETDPISCALEDSIZE
constexpr int kAllDpiChanges = 0x0001;  // DDC_DISABLE_ALL

// Wide text, NUL-terminated.
using WideText = std::unique_ptr<wchar_t[]>;

struct Prompt {
  WideText text;
  // Made for the DPI the box is shown at; freed once it is gone.
  FontHandle font;
  IconHandle icon;
  // Stays mrCancel unless the user answers: a box ended any other way (a
  // quit request during its loop) is no answer.
  TModalResult answer = mrCancel;
  // Set while the box moves and sizes itself (Layout).
  bool placing = false;
};

WideText FromWindows1252(const AnsiString& text) {
  const int size = static_cast<int>(text.size());
  const int length = size > 0 ? MultiByteToWideChar(1252, 0, text.c_str(), size, nullptr, 0) : 0;
  WideText wide(new wchar_t[static_cast<std::size_t>(length) + 1]());
  if (length > 0) MultiByteToWideChar(1252, 0, text.c_str(), size, wide.get(), length);
  return wide;
}

// An in-memory dialog template (DLGTEMPLATE and DLGITEMTEMPLATE records).
// Sizes and places are left at zero: WM_INITDIALOG lays the box out in
// pixels, from the text's measured size.
class DialogTemplate {
 public:
  // `textLength`: the characters of all the strings to come, NULs excluded.
  DialogTemplate(std::size_t textLength, DWORD style, DWORD exStyle, WORD items,
                 const wchar_t* caption, WORD pointSize, const wchar_t* face)
      : capacity_(kFixedWords * (1u + items) + textLength),
        words_(new WORD[capacity_]()) {
    Dword(style);
    Dword(exStyle);
    Word(items);
    for (int i = 0; i < 4; ++i) Word(0);  // x, y, cx, cy
    Word(0);  // no menu
    Word(0);  // the standard dialog class
    String(caption);
    Word(pointSize);  // DS_SETFONT
    String(face);
  }

  void Item(DWORD style, WORD id, WORD windowClass, const wchar_t* title) {
    if (size_ % 2 != 0) Word(0);  // items start on a DWORD boundary
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    for (int i = 0; i < 4; ++i) Word(0);
    Word(id);
    Word(0xFFFF);
    Word(windowClass);
    String(title);
    Word(0);  // no creation data
  }

  const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.get()); }

 private:
  // Room for a header or an item record besides its strings' characters:
  // fixed fields, string terminators and alignment padding.
  static constexpr std::size_t kFixedWords = 24;

  void Word(WORD value) {
    if (size_ < capacity_) words_[size_++] = value;
  }
  void Dword(DWORD value) {
    Word(LOWORD(value));
    Word(HIWORD(value));
  }
  void String(const wchar_t* text) {
    for (; *text != L'\0'; ++text) Word(static_cast<WORD>(*text));
    Word(0);
  }

  std::size_t capacity_;
  std::unique_ptr<WORD[]> words_;  // new[] storage is suitably aligned for DWORDs
  std::size_t size_ = 0;
};

// Functions of later systems, looked up when the box is shown: the program
// still runs where they are missing, and then works from the monitor's DPI
// (8.1) or the system's.
struct DpiFunctions {
  using DpiForWindow = UINT(WINAPI*)(HWND);                               // 10, 1607
  using ParametersForDpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);  // 10, 1607
  using MetricsForDpi = int(WINAPI*)(int, UINT);                          // 10, 1607
  using FrameForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);    // 10, 1607
  using DialogDpiChange = BOOL(WINAPI*)(HWND, int, int);                  // 10, 1703
  using DpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);    // 8.1, shcore
  using IconScaledDown = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);  // Vista

  DpiForWindow dpiForWindow = nullptr;
  ParametersForDpi parametersForDpi = nullptr;
  MetricsForDpi metricsForDpi = nullptr;
  FrameForDpi frameForDpi = nullptr;
  DialogDpiChange dialogDpiChange = nullptr;
  DpiForMonitor dpiForMonitor = nullptr;
  IconScaledDown iconScaledDown = nullptr;

  DpiFunctions();
  ~DpiFunctions();
  DpiFunctions(const DpiFunctions&) = delete;
  DpiFunctions& operator=(const DpiFunctions&) = delete;

 private:
  HMODULE shcore_ = nullptr;
};

template <class Function>
void Find(HMODULE module, const char* name, Function* function) {
  // Through a plain function pointer type: GetProcAddress's own is FARPROC.
  *function =
      reinterpret_cast<Function>(reinterpret_cast<void (*)()>(LaterFunction(module, name)));
}

DpiFunctions::DpiFunctions() {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  Find(user32, "GetDpiForWindow", &dpiForWindow);
  Find(user32, "SystemParametersInfoForDpi", &parametersForDpi);
  Find(user32, "GetSystemMetricsForDpi", &metricsForDpi);
  Find(user32, "AdjustWindowRectExForDpi", &frameForDpi);
  Find(user32, "SetDialogDpiChangeBehavior", &dialogDpiChange);
  if (dpiForWindow == nullptr) {
    // 8.1 tells a monitor's DPI only through shcore, which the launcher
    // does not otherwise load. From the system folder alone: the flag is
    // known from 8 on, and where it is not (7 without its loader update)
    // there is no shcore either.
    constexpr DWORD kSystemFolderOnly = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
    shcore_ = LoadLibraryExW(L"shcore.dll", nullptr, kSystemFolderOnly);
    Find(shcore_, "GetDpiForMonitor", &dpiForMonitor);
  }
  // The common controls are in already when the manifest's version 6
  // drew the button: nothing is loaded for the icon alone.
  Find(GetModuleHandleW(L"comctl32.dll"), "LoadIconWithScaleDown", &iconScaledDown);
}

DpiFunctions::~DpiFunctions() {
  if (shcore_ != nullptr) FreeLibrary(shcore_);
}

// The system DPI; 0 when the screen cannot be read.
int SystemDpi() {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return 0;
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

// The DPI the box is shown at: its own (10), else its monitor's (8.1), else
// the system's; 0 when none can be read.
int DpiOf(HWND dialog, const DpiFunctions& api) {
  if (api.dpiForWindow != nullptr) {
    const UINT dpi = api.dpiForWindow(dialog);
    if (dpi != 0) return static_cast<int>(dpi);
  }
  if (api.dpiForMonitor != nullptr) {
    constexpr int kEffectiveDpi = 0;  // MDT_EFFECTIVE_DPI
    UINT x = 0;
    UINT y = 0;
    if (SUCCEEDED(api.dpiForMonitor(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST),
                                    kEffectiveDpi, &x, &y)) &&
        y != 0)
      return static_cast<int>(y);
  }
  return SystemDpi();
}

// The system's message font at `dpi`; nullptr when there is none to be had
// (the box then keeps its template's default font).
HFONT MessageFontAt(int dpi, const DpiFunctions& api) {
  if (dpi <= 0) return nullptr;
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  int readAt = dpi;
  bool read = api.parametersForDpi != nullptr &&
              api.parametersForDpi(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0,
                                   static_cast<UINT>(dpi));
  if (!read) {
    // At the system DPI, to be scaled.
    readAt = SystemDpi();
    read = SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0);
    if (!read) {
      // Systems before Vista know the structure without its last field.
      metrics.cbSize = sizeof metrics - sizeof metrics.iPaddedBorderWidth;
      read = SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0);
    }
  }
  if (!read || metrics.lfMessageFont.lfFaceName[0] == 0) return nullptr;
  const long height = MessageFontHeight(metrics.lfMessageFont.lfHeight, readAt, dpi);
  if (height == 0) return nullptr;
  metrics.lfMessageFont.lfHeight = height;
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

// The system's icon size at `dpi`; where that cannot be read (0), its own.
SIZE IconSizeAt(int dpi, const DpiFunctions& api) {
  const int width = GetSystemMetrics(SM_CXICON);
  const int height = GetSystemMetrics(SM_CYICON);
  if (dpi <= 0) return SIZE{width, height};
  if (api.metricsForDpi != nullptr) {
    const UINT at = static_cast<UINT>(dpi);
    return SIZE{api.metricsForDpi(SM_CXICON, at), api.metricsForDpi(SM_CYICON, at)};
  }
  const int system = SystemDpi();
  if (system <= 0 || system == dpi) return SIZE{width, height};
  return SIZE{MulDiv(width, dpi, system), MulDiv(height, dpi, system)};
}

// The question-mark icon drawn for `size` (scaled down from a larger image
// where the system can); empty when it cannot be had.
IconHandle QuestionIconAt(SIZE size, const DpiFunctions& api) {
  HICON loaded = nullptr;
  if (api.iconScaledDown != nullptr &&
      SUCCEEDED(api.iconScaledDown(nullptr, kQuestionIcon, size.cx, size.cy, &loaded)))
    return IconHandle(loaded);
  return IconHandle(
      static_cast<HICON>(LoadImageW(nullptr, kQuestionIcon, IMAGE_ICON, size.cx, size.cy, 0)));
}

// Dialog units to pixels for `font`, as the dialog manager reckons them:
// an average letter's width and the font's height.
class DialogUnits {
 public:
  DialogUnits(HWND dialog, HFONT font) {
    HDC dc = GetDC(dialog);
    HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    SIZE letters = {};
    static const wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    GetTextExtentPoint32W(dc, kLetters, 52, &letters);
    SelectObject(dc, previous);
    ReleaseDC(dialog, dc);
    x_ = std::max(1L, (letters.cx / 26 + 1) / 2);
    y_ = std::max(1L, metrics.tmHeight);
  }

  SIZE operator()(int x, int y) const { return SIZE{MulDiv(x, x_, 4), MulDiv(y, y_, 8)}; }

 private:
  LONG x_;
  LONG y_;
};

// The box's content for a font and an icon size: where each control goes
// in the client area, and the client size that holds them.
struct Arrangement {
  RECT icon;
  RECT text;
  RECT button;
  SIZE client;
};

// The work area of the box's monitor.
RECT WorkAreaOf(HWND dialog) {
  RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTONEAREST), &monitor))
    area = monitor.rcWork;
  return area;
}

// Icon left, text right of it, the button centred below, all from the
// font and icon size.
Arrangement Arrange(HWND dialog, const Prompt& prompt, HFONT font, SIZE icon) {
  const RECT area = WorkAreaOf(dialog);
  const DialogUnits units(dialog, font);
  const SIZE margin = units(8, 8);
  const SIZE gap = units(10, 10);
  const SIZE buttonSize = units(50, 14);

  // Measure the text as the static control will draw it.
  HWND textControl = GetDlgItem(dialog, kTextId);
  RECT text = {0, 0, (area.right - area.left) * 5 / 8, 0};
  HDC dc = GetDC(textControl);
  HGDIOBJ previous = SelectObject(dc, font);
  DrawTextW(dc, prompt.text.get(), -1, &text,
            DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  SelectObject(dc, previous);
  ReleaseDC(textControl, dc);
  const int textWidth = text.right - text.left;
  const int textHeight = text.bottom - text.top;

  const int textLeft = margin.cx + icon.cx + gap.cx;
  const int bodyHeight = std::max<int>(icon.cy, textHeight);
  const int clientWidth =
      std::max(textLeft + textWidth + margin.cx, buttonSize.cx + 2 * margin.cx);
  const int buttonTop = margin.cy + bodyHeight + gap.cy;
  const int clientHeight = buttonTop + buttonSize.cy + margin.cy;

  Arrangement arranged;
  const int iconTop = margin.cy + (bodyHeight - icon.cy) / 2;
  arranged.icon = {margin.cx, iconTop, margin.cx + icon.cx, iconTop + icon.cy};
  const int textTop = margin.cy + (bodyHeight - textHeight) / 2;
  arranged.text = {textLeft, textTop, textLeft + textWidth, textTop + textHeight};
  const int buttonLeft = (clientWidth - buttonSize.cx) / 2;
  arranged.button = {buttonLeft, buttonTop, buttonLeft + buttonSize.cx, buttonTop + buttonSize.cy};
  arranged.client = {clientWidth, clientHeight};
  return arranged;
}

// The window size around a client area of `client`, with the frame
// measured at `dpi`, the DPI a per-monitor v2 window's caption and borders
// are drawn at (10 1703), or as the system measures it.
SIZE FramedAt(HWND dialog, SIZE client, int dpi, const DpiFunctions& api) {
  RECT frame = {0, 0, client.cx, client.cy};
  const auto style = static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE));
  if (api.frameForDpi == nullptr || dpi <= 0 ||
      !api.frameForDpi(&frame, style, FALSE, exStyle, static_cast<UINT>(dpi)))
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

void MoveTo(HWND control, const RECT& place) {
  MoveWindow(control, place.left, place.top, place.right - place.left, place.bottom - place.top,
             FALSE);
}

// The controls where `arranged` puts them, and the box around them, centred
// on its monitor's work area or with its top-left corner at `place` (a move
// to a monitor of another DPI). The frame is first measured at `dpi`, then
// the size is corrected by what the client area came out short or over:
// 8.1 and 10 1607 draw a per-monitor window's frame at the system DPI, as
// Wine does any window's, and only the system knows which it drew.
void Layout(HWND dialog, const Arrangement& arranged, int dpi, const DpiFunctions& api,
            const POINT* place) {
  MoveTo(GetDlgItem(dialog, kIconId), arranged.icon);
  MoveTo(GetDlgItem(dialog, kTextId), arranged.text);
  MoveTo(GetDlgItem(dialog, IDOK), arranged.button);

  const RECT area = WorkAreaOf(dialog);
  const auto put = [&](SIZE size) {
    const POINT centred = {area.left + (area.right - area.left - size.cx) / 2,
                           area.top + (area.bottom - area.top - size.cy) / 2};
    const POINT at = place != nullptr ? *place : centred;
    SetWindowPos(dialog, nullptr, at.x, at.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  SIZE size = FramedAt(dialog, arranged.client, dpi, api);
  put(size);
  RECT client = {};
  if (GetClientRect(dialog, &client) &&
      (client.right != arranged.client.cx || client.bottom != arranged.client.cy)) {
    size.cx += arranged.client.cx - client.right;
    size.cy += arranged.client.cy - client.bottom;
    put(size);
  }
  InvalidateRect(dialog, nullptr, TRUE);
}

// The font the box shows now: its own, else the template's.
HFONT ShownFont(HWND dialog, const Prompt& prompt) {
  return prompt.font != nullptr ? prompt.font.get()
                                : reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
}

// Font, icon and layout for the DPI the box is shown at: `dpi` when the
// system has just said (WM_DPICHANGED; 0 otherwise). Where that cannot be
// read the box keeps its template's font and the system's icon.
void Fit(HWND dialog, Prompt& prompt, int dpi, const POINT* place) {
  const DpiFunctions api;
  if (dpi <= 0) dpi = DpiOf(dialog, api);
  if (FontHandle made{MessageFontAt(dpi, api)}) {
    for (const int id : {int{kIconId}, int{kTextId}, IDOK})
      SendDlgItemMessageW(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(made.get()), FALSE);
    prompt.font = std::move(made);  // the font shown before is no longer used
  }

  const SIZE iconSize = IconSizeAt(dpi, api);
  IconHandle loaded;
  if (dpi > 0) loaded = QuestionIconAt(iconSize, api);
  HICON shown = loaded != nullptr ? loaded.get() : prompt.icon.get();
  if (shown == nullptr) shown = LoadIconW(nullptr, kQuestionIcon);  // shared: never destroyed
  SendDlgItemMessageW(dialog, kIconId, STM_SETICON, reinterpret_cast<WPARAM>(shown), 0);
  if (loaded != nullptr) prompt.icon = std::move(loaded);  // the one shown before is not

  // The box's own move can take most of it onto a monitor of another DPI
  // for a moment, and the system says so at once, from within the move:
  // a second fit there would leave this one's size around that one's
  // content, or move the box back and forth between the monitors.
  prompt.placing = true;
  Layout(dialog, Arrange(dialog, prompt, ShownFont(dialog, prompt), iconSize), dpi, api, place);
  prompt.placing = false;
}

// The box's window size at `dpi`, as Fit will make it there, for a
// per-monitor v2 window (10 1703), whose frame is drawn at its DPI: the
// system then suggests it with WM_DPICHANGED instead of the old size
// scaled, which the content's is not. False where the frame cannot be
// measured at `dpi`: the system's scaled size stands.
bool SizeAt(HWND dialog, const Prompt& prompt, int dpi, SIZE* size) {
  const DpiFunctions api;
  if (api.frameForDpi == nullptr || dpi <= 0) return false;
  const FontHandle made{MessageFontAt(dpi, api)};
  const HFONT font = made != nullptr ? made.get() : ShownFont(dialog, prompt);
  *size = FramedAt(dialog, Arrange(dialog, prompt, font, IconSizeAt(dpi, api)).client, dpi, api);
  return true;
}

void Answer(HWND dialog, TModalResult answer) {
  reinterpret_cast<Prompt*>(GetWindowLongPtrW(dialog, DWLP_USER))->answer = answer;
  EndDialog(dialog, answer);
}

INT_PTR CALLBACK PromptProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      // This box lays itself out again when it moves to a monitor of
      // another DPI; the dialog manager's own rescaling would undo that.
      const DpiFunctions api;
      if (api.dialogDpiChange != nullptr)
        api.dialogDpiChange(dialog, kAllDpiChanges, kAllDpiChanges);
      Fit(dialog, *reinterpret_cast<Prompt*>(lParam), 0, nullptr);
      // The application window is hidden: make sure the box is seen.
      SetForegroundWindow(dialog);
      return TRUE;  // focus to the OK button
    }
    case WM_COMMAND:
      // OK and Enter arrive as IDOK, Escape as IDCANCEL: all three mean OK.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        Answer(dialog, mrOk);
        return TRUE;
      }
      break;
    case WM_SYSCOMMAND:
      // The close button, Alt+F4 and the system menu's Close. Left to the
      // dialog manager they would turn into IDCANCEL, that is into OK.
      if ((wParam & 0xFFF0) == SC_CLOSE) {
        Answer(dialog, mrCancel);
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, 0);
        return TRUE;
      }
      break;
    case WM_CLOSE:
      Answer(dialog, mrCancel);
      return TRUE;
    case kGetDpiScaledSize:
      if (!SizeAt(dialog, *reinterpret_cast<Prompt*>(GetWindowLongPtrW(dialog, DWLP_USER)),
                  static_cast<int>(wParam), reinterpret_cast<SIZE*>(lParam)))
        break;
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
      return TRUE;
    case kDpiChanged: {
      Prompt& prompt = *reinterpret_cast<Prompt*>(GetWindowLongPtrW(dialog, DWLP_USER));
      if (prompt.placing) return TRUE;  // raised by the box's own move (Fit)
      // The new DPI comes with the message: 8.1 has no call that tells a
      // window's, and a monitor's may not yet be the window's.
      const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
      const POINT place = {suggested->left, suggested->top};
      Fit(dialog, prompt, HIWORD(wParam), &place);
      return TRUE;
    }
    default:
      break;
  }
  return FALSE;
}

}  // namespace

TModalResult MessageDlg(const AnsiString& text, TMsgDlgType,
                        std::initializer_list<TMsgDlgBtn>, int) {
  Prompt prompt;
  prompt.text = FromWindows1252(text);

  // The template's font stands in where the system's message font cannot
  // be had at the box's DPI.
  static const wchar_t kDefaultFace[] = L"MS Shell Dlg";
  const std::size_t textLength = std::wcslen(prompt.text.get()) + std::wcslen(kCaption) +
                                 std::wcslen(kDefaultFace) + 2;  // + "OK"
  DialogTemplate dialog(textLength, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                        WS_EX_APPWINDOW, 3, kCaption, 8, kDefaultFace);
  dialog.Item(SS_ICON, kIconId, kStaticClass, L"");
  dialog.Item(SS_LEFT | SS_NOPREFIX | WS_GROUP, kTextId, kStaticClass, prompt.text.get());
  dialog.Item(BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, IDOK, kButtonClass, L"OK");

  HWND owner = Application != nullptr ? static_cast<HWND>(Application->Handle()) : nullptr;
  if (owner != nullptr && !IsWindow(owner)) owner = nullptr;
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.get(), owner, PromptProc,
                          reinterpret_cast<LPARAM>(&prompt));
  return prompt.answer;
}
