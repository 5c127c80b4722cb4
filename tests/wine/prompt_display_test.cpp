// The disc prompt on today's displays, under Wine: laid out for the DPI it
// is shown at (Wine takes the DPI from the user's LogPixels setting, read
// afresh by each new process), and its button from the version 6 common
// controls, which are loaded for the prompt and not before the start.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "Launches.h"
#include "WineSupport.h"

using namespace winetest;

namespace {

constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";

// The user's DPI setting, put back as it was at the end.
class DpiSetting {
 public:
  DpiSetting() {
    DWORD size = sizeof saved_;
    had_ = RegGetValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", RRF_RT_REG_DWORD, nullptr,
                        &saved_, &size) == ERROR_SUCCESS;
  }
  ~DpiSetting() {
    if (had_) {
      Set(saved_);
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels");
    }
  }
  DpiSetting(const DpiSetting&) = delete;
  DpiSetting& operator=(const DpiSetting&) = delete;

  static bool Set(DWORD dpi) {
    return RegSetKeyValueW(HKEY_CURRENT_USER, kDesktopKey, L"LogPixels", REG_DWORD, &dpi,
                           sizeof dpi) == ERROR_SUCCESS;
  }

 private:
  DWORD saved_ = 0;
  bool had_ = false;
};

// What a given DPI should bring, from the system itself.
struct SystemAtDpi {
  using ParametersForDpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
  using MetricsForDpi = int(WINAPI*)(int, UINT);

  SystemAtDpi() {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    parameters = reinterpret_cast<ParametersForDpi>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "SystemParametersInfoForDpi")));
    metrics = reinterpret_cast<MetricsForDpi>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetSystemMetricsForDpi")));
  }

  // The system's message font at `dpi`.
  LOGFONTW MessageFont(UINT dpi) const {
    NONCLIENTMETRICSW nonClient = {};
    nonClient.cbSize = sizeof nonClient;
    EXPECT_TRUE(parameters(SPI_GETNONCLIENTMETRICS, nonClient.cbSize, &nonClient, 0, dpi));
    return nonClient.lfMessageFont;
  }

  ParametersForDpi parameters;
  MetricsForDpi metrics;
};

// The size `text` takes in `font`, broken into lines no wider than `width`
// as the static control breaks it.
SIZE TextExtent(const LOGFONTW& font, const std::wstring& text, int width) {
  HFONT made = CreateFontIndirectW(&font);
  HDC dc = GetDC(nullptr);
  HGDIOBJ previous = SelectObject(dc, made);
  RECT extent = {0, 0, width, 0};
  DrawTextW(dc, text.c_str(), -1, &extent,
            DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  SelectObject(dc, previous);
  ReleaseDC(nullptr, dc);
  DeleteObject(made);
  return SIZE{extent.right - extent.left, extent.bottom - extent.top};
}

SIZE ClientSize(HWND window) {
  RECT client = {};
  GetClientRect(window, &client);
  return SIZE{client.right, client.bottom};
}

// A control's place in its dialog's client area.
RECT PlaceIn(HWND dialog, HWND control) {
  RECT place = {};
  GetWindowRect(control, &place);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
  return place;
}

bool Inside(const RECT& inner, SIZE outer) {
  return inner.left >= 0 && inner.top >= 0 && inner.right <= outer.cx &&
         inner.bottom <= outer.cy && inner.right > inner.left && inner.bottom > inner.top;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// The paths of the DLLs named `name` that process `pid` has loaded.
std::vector<std::wstring> LoadedPaths(DWORD pid, const std::wstring& name) {
  std::vector<std::wstring> paths;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
  EXPECT_NE(snapshot, INVALID_HANDLE_VALUE);
  if (snapshot == INVALID_HANDLE_VALUE) return paths;
  MODULEENTRY32W module = {};
  module.dwSize = sizeof module;
  for (BOOL more = Module32FirstW(snapshot, &module); more;
       more = Module32NextW(snapshot, &module)) {
    if (Lower(module.szModule) == name) paths.push_back(Lower(module.szExePath));
  }
  CloseHandle(snapshot);
  return paths;
}

class PromptDisplayTest : public LaunchFixture {
 protected:
  void SetUp() override {
    LaunchFixture::SetUp();
    folder_ = root_ + "Games\\";
    MakeDirs(folder_);
    CopyTo(BinDir() + "Kelvaro.exe", folder_ + "Kelvaro.exe");
  }

  Child& Launch() { return LaunchFixture::Launch(folder_ + "Kelvaro.exe"); }

  std::string folder_;
};

struct Shown {
  SIZE client = {};
  SIZE icon = {};
  int textLines = 0;
};

TEST_F(PromptDisplayTest, LaysItselfOutForTheDpiItIsShownAt) {
  const SystemAtDpi system;
  ASSERT_NE(system.parameters, nullptr);
  ASSERT_NE(system.metrics, nullptr);
  const DpiSetting restore;

  Shown at96;
  for (const UINT dpi : {96u, 120u, 144u, 192u}) {
    SCOPED_TRACE("at " + std::to_string(dpi) + " DPI");
    ASSERT_TRUE(DpiSetting::Set(dpi));
    Child& launcher = Launch();
    HWND prompt = WaitForDialog(launcher.pid(), L"Confirm", kWait);
    ASSERT_NE(prompt, nullptr);

    // The content as ever, the icon drawn at this DPI's size.
    ExpectDiscPromptContent(prompt);
    const DialogContents contents = ReadDialog(prompt);
    ASSERT_EQ(contents.icons.size(), 1u);

    Shown shown;
    shown.client = ClientSize(prompt);
    HWND text = GetDlgItem(prompt, 101);
    HWND button = GetDlgItem(prompt, IDOK);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(button, nullptr);

    // The text whole: in the system's message font at this DPI, broken
    // into lines at the control's width, it fits the control.
    const LOGFONTW font = system.MessageFont(dpi);
    const SIZE control = ClientSize(text);
    const SIZE needed = TextExtent(font, kPrompt, control.cx);
    EXPECT_LE(needed.cx, control.cx);
    EXPECT_LE(needed.cy, control.cy);
    const SIZE oneLine = TextExtent(font, L"Veuillez", 1 << 20);
    shown.textLines = oneLine.cy > 0 ? static_cast<int>(needed.cy / oneLine.cy) : 0;
    EXPECT_GE(shown.textLines, 1);

    // Every control inside the box.
    EXPECT_TRUE(Inside(PlaceIn(prompt, text), shown.client));
    EXPECT_TRUE(Inside(PlaceIn(prompt, button), shown.client));
    const RECT icon = PlaceIn(prompt, contents.icons[0]);
    EXPECT_TRUE(Inside(icon, shown.client));

    // The system's icon size for this DPI: larger above 96.
    shown.icon = SIZE{icon.right - icon.left, icon.bottom - icon.top};
    EXPECT_EQ(shown.icon.cx, system.metrics(SM_CXICON, dpi));
    EXPECT_EQ(shown.icon.cy, system.metrics(SM_CYICON, dpi));
    if (dpi > 96) {
      EXPECT_GT(shown.icon.cx, at96.icon.cx);
    } else {
      at96 = shown;
    }

    // The box grows with the DPI, roughly in proportion: its height by
    // the scale, and at most as much again as the text has more lines
    // (where the screen is too narrow for one); its width by the scale
    // where the text keeps its lines.
    const double scale = dpi / 96.0;
    const double height = static_cast<double>(shown.client.cy) / at96.client.cy;
    const double lines = static_cast<double>(shown.textLines) / at96.textLines;
    EXPECT_GE(height, 0.85 * scale);
    EXPECT_LE(height, 1.15 * scale * lines);
    const double width = static_cast<double>(shown.client.cx) / at96.client.cx;
    if (shown.textLines == at96.textLines) {
      EXPECT_NEAR(width, scale, 0.15 * scale);
    } else {
      EXPECT_GT(width, 1.0);
    }

    // Still centred on the screen.
    RECT box = {};
    ASSERT_TRUE(GetWindowRect(prompt, &box));
    RECT area = {};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    EXPECT_NEAR(box.left - area.left, area.right - box.right, 1);
    EXPECT_NEAR(box.top - area.top, area.bottom - box.bottom, 1);

    ASSERT_TRUE(Answer(prompt, DialogAnswer::CloseCommand));
    EXPECT_EQ(launcher.Wait(kWait), 0u);
  }
}

TEST_F(PromptDisplayTest, ItsButtonComesFromTheVersion6CommonControls) {
  Child& launcher = Launch();
  HWND prompt = WaitForDialog(launcher.pid(), L"Confirm", kWait);
  ASSERT_NE(prompt, nullptr);

  // One comctl32, the side-by-side version 6 the manifest asks for, loaded
  // by the button's class (the launcher itself calls nothing in it).
  const std::vector<std::wstring> loaded = LoadedPaths(launcher.pid(), L"comctl32.dll");
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_NE(loaded[0].find(L"\\winsxs\\"), std::wstring::npos) << loaded[0].c_str();
  EXPECT_NE(loaded[0].find(L"common-controls"), std::wstring::npos) << loaded[0].c_str();
  EXPECT_NE(loaded[0].find(L"_6.0."), std::wstring::npos) << loaded[0].c_str();

  // Still the box it was: Enter answers OK, and OK asks again.
  ASSERT_TRUE(Answer(prompt, DialogAnswer::Enter));
  ASSERT_TRUE(WaitGone(prompt, kWait));
  HWND again = WaitForDialog(launcher.pid(), L"Confirm", kWait);
  ASSERT_NE(again, nullptr);
  // The focus on OK, as before.
  GUITHREADINFO thread = {};
  thread.cbSize = sizeof thread;
  ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(again, nullptr), &thread));
  EXPECT_EQ(thread.hwndFocus, GetDlgItem(again, IDOK));
  ASSERT_TRUE(Answer(again, DialogAnswer::CloseCommand));
  EXPECT_EQ(launcher.Wait(kWait), 0u);
}

TEST_F(PromptDisplayTest, LoadsNoCommonControlsWhenNoPromptIsNeeded) {
  PlaceProgram(folder_ + "Application\\Torvane.exe");
  Child& launcher = Launch();
  ASSERT_TRUE(WaitForStarts(1));
  ASSERT_TRUE(WaitUntilResident(launcher));

  // Resident, with no prompt shown: the common controls were never needed.
  EXPECT_TRUE(LoadedPaths(launcher.pid(), L"comctl32.dll").empty());
}

}  // namespace
