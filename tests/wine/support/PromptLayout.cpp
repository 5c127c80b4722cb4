/*
 * Checks a dialog's geometry against sizes worked out afresh from a font and an icon size. A
 * PromptLook comes from SystemLookAt, or from ScaledSystemLookAt, which rescales what the first
 * one gives. ExpectPromptLaidOut turns the look's font into dialog units and a text extent, then
 * compares them with the controls' places in the dialog's client coordinates. ExpectCentred needs
 * no look and works from the screen position alone. Mismatches are reported as GoogleTest failures
 * without ending the caller, so one run can show several.
 */
#include "PromptLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "DialogDriver.h"
#include "Launches.h"

namespace winetest {
namespace {

template <class Function>
Function User32(const char* name) {
  // The step through void (*)() keeps compilers from warning about a cast between unlike function
  // types. A name user32 does not export gives nullptr, so the caller has to test the result
  // before calling it.
  return reinterpret_cast<Function>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// Text without a leading number gives 0, the same as an unset variable.
UINT DpiFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? static_cast<UINT>(std::strtoul(value, nullptr, 10)) : 0;
}

// Dialog units of a font as the dialog manager reckons them: the average
// width of the 52 letters and the font's height.
class DialogUnits {
 public:
  explicit DialogUnits(const LOGFONTW& font) {
    HFONT made = CreateFontIndirectW(&font);
    HDC dc = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, made);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    SIZE letters = {};
    GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
    // A font still selected into a device context cannot be deleted, so the previous one goes back
    // first.
    SelectObject(dc, previous);
    ReleaseDC(nullptr, dc);
    DeleteObject(made);
    // The width of 52 letters over 26 is twice their average, and adding 1 before halving rounds
    // it: 338 gives 13, then 14 / 2 = 7.
    x_ = (letters.cx / 26 + 1) / 2;
    y_ = metrics.tmHeight;
  }
  // A horizontal unit is a quarter of x_, a vertical one an eighth of y_. With x_ 7 and y_ 15,
  // (50, 14) becomes 88 by 26, as MulDiv rounds 87.5 up.
  SIZE operator()(int x, int y) const { return SIZE{MulDiv(x, x_, 4), MulDiv(y, y_, 8)}; }

 private:
  LONG x_ = 0;
  LONG y_ = 0;
};

// The size `text` takes in `font`, broken into lines no wider than `width`
// as the static control breaks it.
SIZE TextExtent(const LOGFONTW& font, const wchar_t* text, int width) {
  HFONT made = CreateFontIndirectW(&font);
  HDC dc = GetDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, made);
  RECT extent = {0, 0, width, 0};
  // DT_CALCRECT draws nothing and only adjusts the rectangle. A single word wider than `width`
  // widens it, so the result can exceed the width asked for.
  DrawTextW(dc, text, -1, &extent, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  DeleteObject(made);
  return SIZE{extent.right - extent.left, extent.bottom - extent.top};
}

// Right and bottom lie just past the rectangle, so they may equal the outer size. An empty or
// inverted rectangle does not count as inside.
bool Inside(const RECT& inner, SIZE outer) {
  return inner.left >= 0 && inner.top >= 0 && inner.right <= outer.cx &&
         inner.bottom <= outer.cy && inner.right > inner.left && inner.bottom > inner.top;
}

SIZE SizeOf(const RECT& rect) { return SIZE{rect.right - rect.left, rect.bottom - rect.top}; }

}  // namespace

PromptLook SystemLookAt(UINT dpi) {
  using ParametersForDpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
  using MetricsForDpi = int(WINAPI*)(int, UINT);
  static const auto parameters = User32<ParametersForDpi>("SystemParametersInfoForDpi");
  static const auto metrics = User32<MetricsForDpi>("GetSystemMetricsForDpi");
  PromptLook look;
  look.dpi = dpi;
  EXPECT_NE(parameters, nullptr);
  EXPECT_NE(metrics, nullptr);
  // Without both calls the look carries only its DPI; font and icon stay zero.
  if (parameters == nullptr || metrics == nullptr) return look;
  NONCLIENTMETRICSW nonClient = {};
  nonClient.cbSize = sizeof nonClient;
  EXPECT_TRUE(parameters(SPI_GETNONCLIENTMETRICS, nonClient.cbSize, &nonClient, 0, dpi));
  look.font = nonClient.lfMessageFont;
  look.icon = SIZE{metrics(SM_CXICON, dpi), metrics(SM_CYICON, dpi)};
  return look;
}

// Takes the look at the system DPI and multiplies it by dpi / system. From 96 to 144, a font
// height of -12 becomes -18 and an icon of 32 becomes 48.
PromptLook ScaledSystemLookAt(UINT dpi) {
  HDC screen = GetDC(nullptr);
  const int system = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  PromptLook look = SystemLookAt(static_cast<UINT>(system));
  const int to = static_cast<int>(dpi);
  look.dpi = dpi;
  look.font.lfHeight = MulDiv(look.font.lfHeight, to, system);
  look.icon = SIZE{MulDiv(look.icon.cx, to, system), MulDiv(look.icon.cy, to, system)};
  return look;
}

UINT SessionDpi() { return DpiFromEnvironment("ORVALEN_SESSION_DPI"); }
UINT SystemDpiOfSession() { return DpiFromEnvironment("ORVALEN_SYSTEM_DPI"); }

SIZE ClientSize(HWND window) {
  RECT client = {};
  GetClientRect(window, &client);
  return SIZE{client.right, client.bottom};
}

RECT PlaceIn(HWND dialog, HWND control) {
  RECT place = {};
  GetWindowRect(control, &place);
  // Two points are the rectangle's two corners, mapped together from the screen to the dialog's
  // client area.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

SIZE ExpectPromptLaidOut(HWND prompt, const PromptLook& look) {
  SCOPED_TRACE("laid out for " + std::to_string(look.dpi) + " DPI");
  const DialogContents contents = ReadDialog(prompt);
  HWND text = GetDlgItem(prompt, 101);
  HWND button = GetDlgItem(prompt, IDOK);
  EXPECT_EQ(contents.icons.size(), 1u);
  EXPECT_NE(text, nullptr);
  EXPECT_NE(button, nullptr);
  // The expectations above do not stop the function, and the code below needs the one icon and
  // both controls.
  if (contents.icons.size() != 1 || text == nullptr || button == nullptr) return SIZE{};

  // The font itself can be read only from our own process.
  DWORD owner = 0;
  GetWindowThreadProcessId(prompt, &owner);
  if (owner == GetCurrentProcessId()) {
    LOGFONTW shown = {};
    const auto font = reinterpret_cast<HFONT>(SendMessageW(text, WM_GETFONT, 0, 0));
    EXPECT_EQ(GetObjectW(font, sizeof shown, &shown), static_cast<int>(sizeof shown));
    EXPECT_EQ(shown.lfHeight, look.font.lfHeight);
    EXPECT_EQ(std::wstring(shown.lfFaceName), std::wstring(look.font.lfFaceName));
    EXPECT_EQ(SendMessageW(button, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(font));
  }

  const SIZE client = ClientSize(prompt);
  const RECT iconPlace = PlaceIn(prompt, contents.icons[0]);
  const RECT textPlace = PlaceIn(prompt, text);
  const RECT buttonPlace = PlaceIn(prompt, button);
  EXPECT_TRUE(Inside(iconPlace, client));
  EXPECT_TRUE(Inside(textPlace, client));
  EXPECT_TRUE(Inside(buttonPlace, client));

  // The text whole: in the font, broken into lines at the control's width,
  // it fits the control.
  const SIZE textSize = SizeOf(textPlace);
  const SIZE needed = TextExtent(look.font, kPrompt, textSize.cx);
  EXPECT_LE(needed.cx, textSize.cx);
  EXPECT_LE(needed.cy, textSize.cy);

  // The icon of the DPI's size; margins, gaps and button in dialog units.
  const SIZE icon = SizeOf(iconPlace);
  EXPECT_EQ(icon.cx, look.icon.cx);
  EXPECT_EQ(icon.cy, look.icon.cy);
  const DialogUnits units(look.font);
  const SIZE margin = units(8, 8);
  const SIZE gap = units(10, 10);
  const SIZE buttonSize = units(50, 14);
  EXPECT_EQ(SizeOf(buttonPlace).cx, buttonSize.cx);
  EXPECT_EQ(SizeOf(buttonPlace).cy, buttonSize.cy);
  EXPECT_EQ(iconPlace.left, margin.cx);
  EXPECT_EQ(textPlace.left, iconPlace.right + gap.cx);
  // Only the higher of icon and text has to touch the top margin; the other may sit lower beside
  // it.
  EXPECT_EQ(std::min(iconPlace.top, textPlace.top), margin.cy);
  EXPECT_EQ(buttonPlace.top, std::max(iconPlace.bottom, textPlace.bottom) + gap.cy);
  // An odd number of spare pixels cannot be split evenly: 201 less a button of 88 leaves 56 and
  // 57.
  EXPECT_NEAR(buttonPlace.left, client.cx - buttonPlace.right, 1);  // centred below

  // The client area holds it all with a margin, and no more.
  const SIZE wanted = {std::max(textPlace.right, buttonPlace.right) + margin.cx,
                       buttonPlace.bottom + margin.cy};
  EXPECT_EQ(client.cx, wanted.cx);
  EXPECT_EQ(client.cy, wanted.cy);
  // The size worked out from the content, not the measured one, so it is useful even when the two
  // differ.
  return wanted;
}

void ExpectCentred(HWND prompt) {
  RECT box = {};
  ASSERT_TRUE(GetWindowRect(prompt, &box));
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(prompt, MONITOR_DEFAULTTONEAREST), &monitor));
  const RECT& area = monitor.rcWork;
  // Gaps are taken from the work area's own edges, so a monitor that does not start at (0, 0) is
  // measured alike.
  EXPECT_NEAR(box.left - area.left, area.right - box.right, 1);
  EXPECT_NEAR(box.top - area.top, area.bottom - box.bottom, 1);
}

}  // namespace winetest
