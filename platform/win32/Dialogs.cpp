// The message dialog: a modal box from an in-memory template, so that it
// can tell Escape (an answer) from a close from the title bar (no answer),
// which the stock message box cannot.
#include "Dialogs.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <memory>

#include "DialogFont.h"
#include "Forms.h"

namespace {

constexpr WORD kIconId = 100;
constexpr WORD kTextId = 101;
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kStaticClass = 0x0082;

// Wide text, NUL-terminated.
using WideText = std::unique_ptr<wchar_t[]>;

struct Prompt {
  WideText text;
  LPCWSTR icon;
  // Stays mrCancel unless the user answers: a box ended any other way (a
  // quit request during its loop) is no answer.
  TModalResult answer = mrCancel;
};

WideText FromWindows1252(const AnsiString& text) {
  const int size = static_cast<int>(text.size());
  const int length = size > 0 ? MultiByteToWideChar(1252, 0, text.c_str(), size, nullptr, 0) : 0;
  WideText wide(new wchar_t[static_cast<std::size_t>(length) + 1]());
  if (length > 0) MultiByteToWideChar(1252, 0, text.c_str(), size, wide.get(), length);
  return wide;
}

LPCWSTR CaptionOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return L"Warning";
    case mtError: return L"Error";
    case mtInformation: return L"Information";
    case mtConfirmation: break;
  }
  return L"Confirm";
}

LPCWSTR IconOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return MAKEINTRESOURCEW(32515);      // IDI_EXCLAMATION
    case mtError: return MAKEINTRESOURCEW(32513);        // IDI_HAND
    case mtInformation: return MAKEINTRESOURCEW(32516);  // IDI_ASTERISK
    case mtConfirmation: break;
  }
  return MAKEINTRESOURCEW(32514);  // IDI_QUESTION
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

// The system's message font, as a template's point size and face.
struct MessageFont {
  WORD pointSize = 8;
  wchar_t face[LF_FACESIZE] = L"MS Shell Dlg";

  MessageFont();
};

MessageFont::MessageFont() {
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) {
    // Systems before Vista know the structure without its last field.
    metrics.cbSize = sizeof metrics - sizeof metrics.iPaddedBorderWidth;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0)) return;
  }
  const LONG height = metrics.lfMessageFont.lfHeight;
  if (height == 0 || metrics.lfMessageFont.lfFaceName[0] == 0) return;
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  const WORD points = MessageFontPoints(height, dpi);
  if (points == 0) return;
  pointSize = points;
  lstrcpynW(face, metrics.lfMessageFont.lfFaceName, LF_FACESIZE);
}

// Dialog units to pixels, for this box's font.
SIZE Units(HWND dialog, int x, int y) {
  RECT r = {0, 0, x, y};
  MapDialogRect(dialog, &r);
  return SIZE{r.right, r.bottom};
}

// Icon left, text right of it, the button centred below; the box centred
// on the screen's work area.
void Layout(HWND dialog, const Prompt& prompt) {
  HWND iconControl = GetDlgItem(dialog, kIconId);
  HWND textControl = GetDlgItem(dialog, kTextId);
  HWND button = GetDlgItem(dialog, IDOK);

  RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);

  const SIZE margin = Units(dialog, 8, 8);
  const SIZE gap = Units(dialog, 10, 10);
  const SIZE buttonSize = Units(dialog, 50, 14);
  const int iconWidth = GetSystemMetrics(SM_CXICON);
  const int iconHeight = GetSystemMetrics(SM_CYICON);

  // Measure the text as the static control will draw it.
  RECT text = {0, 0, (area.right - area.left) * 5 / 8, 0};
  HDC dc = GetDC(textControl);
  HGDIOBJ previous =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
  DrawTextW(dc, prompt.text.get(), -1, &text,
            DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  SelectObject(dc, previous);
  ReleaseDC(textControl, dc);
  const int textWidth = text.right - text.left;
  const int textHeight = text.bottom - text.top;

  const int textLeft = margin.cx + iconWidth + gap.cx;
  const int bodyHeight = std::max(iconHeight, textHeight);
  const int clientWidth =
      std::max(textLeft + textWidth + margin.cx, buttonSize.cx + 2 * margin.cx);
  const int buttonTop = margin.cy + bodyHeight + gap.cy;
  const int clientHeight = buttonTop + buttonSize.cy + margin.cy;

  MoveWindow(iconControl, margin.cx, margin.cy, iconWidth, iconHeight, FALSE);
  MoveWindow(textControl, textLeft, margin.cy + (bodyHeight - textHeight) / 2, textWidth,
             textHeight, FALSE);
  MoveWindow(button, (clientWidth - buttonSize.cx) / 2, buttonTop, buttonSize.cx, buttonSize.cy,
             FALSE);

  RECT frame = {0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)));
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void Answer(HWND dialog, TModalResult answer) {
  reinterpret_cast<Prompt*>(GetWindowLongPtrW(dialog, DWLP_USER))->answer = answer;
  EndDialog(dialog, answer);
}

INT_PTR CALLBACK PromptProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      const auto& prompt = *reinterpret_cast<const Prompt*>(lParam);
      SendDlgItemMessageW(dialog, kIconId, STM_SETICON,
                          reinterpret_cast<WPARAM>(LoadIconW(nullptr, prompt.icon)), 0);
      Layout(dialog, prompt);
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
    default:
      break;
  }
  return FALSE;
}

}  // namespace

TModalResult MessageDlg(const AnsiString& text, TMsgDlgType type,
                        std::initializer_list<TMsgDlgBtn>, int) {
  Prompt prompt;
  prompt.text = FromWindows1252(text);
  prompt.icon = IconOf(type);

  const MessageFont font;
  const std::size_t textLength = std::wcslen(prompt.text.get()) + std::wcslen(CaptionOf(type)) +
                                 std::wcslen(font.face) + 2;  // + "OK"
  DialogTemplate dialog(textLength, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
                        WS_EX_APPWINDOW, 3, CaptionOf(type), font.pointSize, font.face);
  dialog.Item(SS_ICON, kIconId, kStaticClass, L"");
  dialog.Item(SS_LEFT | SS_NOPREFIX | WS_GROUP, kTextId, kStaticClass, prompt.text.get());
  dialog.Item(BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, IDOK, kButtonClass, L"OK");

  HWND owner = Application != nullptr ? static_cast<HWND>(Application->Handle()) : nullptr;
  if (owner != nullptr && !IsWindow(owner)) owner = nullptr;
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr), dialog.get(), owner, PromptProc,
                          reinterpret_cast<LPARAM>(&prompt));
  return prompt.answer;
}
