// The disc prompt on today's displays, under Wine, in a session started at
// one DPI (tests/wine/session.sh): laid out for that DPI, and its button
// from the version 6 common controls, which are loaded for the prompt and
// not before the start. Under Wine 10, beside a copy of the launcher that
// declares no DPI awareness, which the system stretches.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "Launches.h"
#include "PromptLayout.h"
#include "WineSupport.h"

using namespace winetest;

namespace {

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

// Of Windows 10 1607: how a window is drawn for the DPI (each process
// says so for its own), and the DPI it is drawn at.
struct DpiOfWindows {
  using ContextOfWindow = HANDLE(WINAPI*)(HWND);
  using AwarenessOfContext = int(WINAPI*)(HANDLE);
  using DpiForWindow = UINT(WINAPI*)(HWND);

  DpiOfWindows() {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    context = reinterpret_cast<ContextOfWindow>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetWindowDpiAwarenessContext")));
    awareness = reinterpret_cast<AwarenessOfContext>(reinterpret_cast<void (*)()>(
        GetProcAddress(user32, "GetAwarenessFromDpiAwarenessContext")));
    dpi = reinterpret_cast<DpiForWindow>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetDpiForWindow")));
  }
  // DPI_AWARENESS: 0 unaware, 1 system-aware, 2 per-monitor aware.
  int AwarenessOf(HWND window) const { return awareness(context(window)); }

  ContextOfWindow context;
  AwarenessOfContext awareness;
  DpiForWindow dpi;
};

constexpr int kUnaware = 0;
constexpr int kPerMonitorAware = 2;

TEST_F(PromptDisplayTest, LaysItselfOutForTheSessionsDpi) {
  const UINT dpi = SessionDpi();
  ASSERT_NE(dpi, 0u) << "run through tests/wine/session.sh";
  Child& launcher = Launch();
  HWND prompt = WaitForDialog(launcher.pid(), L"Confirm", kWait);
  ASSERT_NE(prompt, nullptr);

  // The content as ever; the system's font and icon for the DPI, the box
  // in that font's dialog units, holding it all, centred.
  ExpectDiscPromptContent(prompt);
  ExpectPromptLaidOut(prompt, SystemLookAt(dpi));
  ExpectCentred(prompt);

  ASSERT_TRUE(Answer(prompt, DialogAnswer::CloseCommand));
  EXPECT_EQ(launcher.Wait(kWait), 0u);
}

// The launcher's manifest makes it per-monitor aware: it draws its prompt
// at the session's DPI. A copy built without the manifest's DPI entries is
// left at 96 DPI and stretched by the system (Wine 10 does so; Wine 8
// never stretches).
using PromptDpiAwareness = PromptDisplayTest;

TEST_F(PromptDpiAwareness, TheLauncherDrawsAtTheDpiWhereACopyWithoutItsEntryIsStretched) {
  const UINT dpi = SessionDpi();
  ASSERT_GT(dpi, 96u) << "run through tests/wine/session.sh above 96 DPI";
  const DpiOfWindows windows;
  ASSERT_NE(windows.context, nullptr);
  ASSERT_NE(windows.awareness, nullptr);
  ASSERT_NE(windows.dpi, nullptr);
  const std::string unaware = root_ + "Unaware\\Kelvaro.exe";
  ASSERT_TRUE(CopyTo(BinDir() + "Kelvaro_dpi_unaware.exe", unaware));

  {
    SCOPED_TRACE("the launcher");
    Child& launcher = Launch();
    HWND prompt = WaitForDialog(launcher.pid(), L"Confirm", kWait);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(windows.AwarenessOf(prompt), kPerMonitorAware);
    EXPECT_EQ(windows.dpi(prompt), dpi);
    ExpectPromptLaidOut(prompt, SystemLookAt(dpi));
    ASSERT_TRUE(Answer(prompt, DialogAnswer::CloseCommand));
    EXPECT_EQ(launcher.Wait(kWait), 0u);
  }
  {
    SCOPED_TRACE("the copy without the DPI entries");
    Child& copy = LaunchFixture::Launch(unaware);
    HWND prompt = WaitForDialog(copy.pid(), L"Confirm", kWait);
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(windows.AwarenessOf(prompt), kUnaware);
    EXPECT_EQ(windows.dpi(prompt), 96u);
    // Laid out at 96 DPI, and seen here, on the screen, stretched to the
    // session's: the icon of 96 DPI's size grown by the scale.
    const DialogContents contents = ReadDialog(prompt);
    ASSERT_EQ(contents.icons.size(), 1u);
    RECT icon = {};
    ASSERT_TRUE(GetWindowRect(contents.icons[0], &icon));
    const SIZE at96 = SystemLookAt(96).icon;
    EXPECT_EQ(icon.right - icon.left, MulDiv(at96.cx, static_cast<int>(dpi), 96));
    EXPECT_EQ(icon.bottom - icon.top, MulDiv(at96.cy, static_cast<int>(dpi), 96));
    ASSERT_TRUE(Answer(prompt, DialogAnswer::CloseCommand));
    EXPECT_EQ(copy.Wait(kWait), 0u);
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
