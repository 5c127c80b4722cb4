// The message dialog itself, shown by this process on a thread of its own
// (per-monitor aware, with the version 6 common controls, as the launcher
// is), in a Wine session started at one DPI (tests/wine/session.sh). The
// look-up of later systems' functions is replaced here, so each supported
// Windows version's way through the dialog runs: the newer calls hidden
// one generation at a time.
#include <windows.h>

#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "DialogDriver.h"
#include "Dialogs.h"
#include "LaterFunction.h"
#include "Launches.h"
#include "PromptLayout.h"

using namespace winetest;

namespace {

constexpr UINT kDpiChanged = 0x02E0;  // WM_DPICHANGED, of later systems' headers

// The calls the look-up pretends not to find. Set before a box's thread
// starts, read on it.
std::vector<std::string> hidden;

}  // namespace

// Replaces the shipped look-up (platform/win32/LaterFunction.cpp) in this
// executable.
FARPROC LaterFunction(HMODULE module, const char* name) {
  if (std::find(hidden.begin(), hidden.end(), name) != hidden.end()) return nullptr;
  return module != nullptr ? GetProcAddress(module, name) : nullptr;
}

namespace {

// What each supported Windows version lacks of the calls the dialog looks
// up, and whether it sends WM_DPICHANGED.
struct WindowsVersion {
  const char* name;
  std::vector<std::string> lacks;
  bool dpiChanges;  // WM_DPICHANGED, from 8.1 on
};

const std::vector<std::string> kSince1703 = {"SetDialogDpiChangeBehavior"};
std::vector<std::string> With(std::vector<std::string> list, std::vector<std::string> more) {
  list.insert(list.end(), more.begin(), more.end());
  return list;
}
const std::vector<std::string> kSince1607 =
    With(kSince1703, {"GetDpiForWindow", "SystemParametersInfoForDpi", "GetSystemMetricsForDpi",
                      "AdjustWindowRectExForDpi"});
const std::vector<std::string> kSince81 = With(kSince1607, {"GetDpiForMonitor"});

const WindowsVersion kVersions[] = {
    {"Windows10_1703", {}, true},
    {"Windows10_1607", kSince1703, true},
    {"Windows81", kSince1607, true},
    {"Windows7and8", kSince81, false},
    // Any of them where the version 6 common controls were not loaded: the
    // icon is loaded at its size without being scaled down from a larger one.
    {"Windows7WithoutCommonControls6", With(kSince81, {"LoadIconWithScaleDown"}), false},
};

std::string NameOf(const testing::TestParamInfo<WindowsVersion>& info) { return info.param.name; }
void PrintTo(const WindowsVersion& version, std::ostream* out) { *out << version.name; }

std::vector<WindowsVersion> WithDpiChanges() {
  std::vector<WindowsVersion> versions;
  for (const WindowsVersion& version : kVersions)
    if (version.dpiChanges) versions.push_back(version);
  return versions;
}

// The disc prompt's text in Windows-1252, as the launcher passes it.
AnsiString PromptText() {
  char bytes[256] = {};
  const int length =
      WideCharToMultiByte(1252, 0, kPrompt, -1, bytes, static_cast<int>(sizeof bytes), nullptr,
                          nullptr);
  return AnsiString(bytes, length > 0 ? static_cast<std::size_t>(length) - 1 : 0);
}

// Message dialogs shown one after another on a thread of their own; the
// test thread finds each box, measures it and answers it.
class PromptThread {
 public:
  explicit PromptThread(int count = 1)
      : thread_([this, count] {
          for (int i = 0; i < count; ++i)
            answers_.push_back(MessageDlg(PromptText(), mtConfirmation, {mbOK}, 0));
        }) {}
  ~PromptThread() {
    if (thread_.joinable()) thread_.join();
  }
  PromptThread(const PromptThread&) = delete;
  PromptThread& operator=(const PromptThread&) = delete;

  // The next box, other than `previous`; nullptr when none shows.
  HWND Next(HWND previous = nullptr) {
    return WaitForDialog(GetCurrentProcessId(), L"Confirm", kWait, previous);
  }

  // The answers, once every box has been answered.
  std::vector<TModalResult> Answers() {
    thread_.join();
    return answers_;
  }

 private:
  std::vector<TModalResult> answers_;
  std::thread thread_;
};

// The DPI the window is shown at, as the system reports it (10 1607).
UINT WindowDpi(HWND window) {
  using DpiForWindow = UINT(WINAPI*)(HWND);
  static const auto get = reinterpret_cast<DpiForWindow>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  return get != nullptr ? get(window) : 0;
}

using FrameForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
const auto frameForDpi = reinterpret_cast<FrameForDpi>(reinterpret_cast<void (*)()>(
    GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));

UINT ScreenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return static_cast<UINT>(dpi);
}

class PromptOnVersion : public testing::TestWithParam<WindowsVersion> {
 protected:
  void SetUp() override {
    ASSERT_NE(SessionDpi(), 0u) << "run through tests/wine/session.sh";
    hidden = GetParam().lacks;
  }
  void TearDown() override { hidden.clear(); }
};

bool Lacks(const WindowsVersion& version, const char* name) {
  return std::find(version.lacks.begin(), version.lacks.end(), name) != version.lacks.end();
}

// Without the per-DPI calls of 10 1607 the font and icon size are the
// system's, scaled.
PromptLook LookOn(const WindowsVersion& version, UINT dpi) {
  return Lacks(version, "SystemParametersInfoForDpi") ? ScaledSystemLookAt(dpi)
                                                      : SystemLookAt(dpi);
}

// At the session's DPI: the system's and the monitor's, or (Wine 10) the
// monitor's where the system's differs.
TEST_P(PromptOnVersion, IsLaidOutForTheSessionsDpi) {
  const bool oneDpi = SystemDpiOfSession() == SessionDpi();
  // Windows 7 and 8 know one DPI for all monitors.
  if (!oneDpi && Lacks(GetParam(), "GetDpiForMonitor"))
    GTEST_SKIP() << "one DPI for all monitors on this version";
  // 8.1 draws the caption and borders at the system DPI whatever the
  // monitor's, as Wine 10 does: the client area then is just the content.
  const bool framedAtSystemDpi = Lacks(GetParam(), "AdjustWindowRectExForDpi");
  PromptThread thread;
  HWND prompt = thread.Next();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(WindowDpi(prompt), SessionDpi());
  EXPECT_EQ(ScreenDpi(), SystemDpiOfSession());

  ExpectDiscPromptContent(prompt);
  const SIZE content =
      ExpectPromptLaidOut(prompt, LookOn(GetParam(), SessionDpi()), oneDpi || framedAtSystemDpi);
  ExpectCentred(prompt);
  if (!oneDpi && !framedAtSystemDpi) {
    // Windows 10 draws a per-monitor window's caption and borders at its
    // DPI; the box measures its frame there, not at the system DPI, or its
    // client area would come out short of the content. (Wine 10 draws
    // this frame at the system DPI: there the client area is larger.)
    ASSERT_NE(frameForDpi, nullptr);
    RECT frame = {0, 0, content.cx, content.cy};
    ASSERT_TRUE(frameForDpi(&frame, static_cast<DWORD>(GetWindowLongW(prompt, GWL_STYLE)), FALSE,
                            static_cast<DWORD>(GetWindowLongW(prompt, GWL_EXSTYLE)),
                            SessionDpi()));
    RECT box = {};
    ASSERT_TRUE(GetWindowRect(prompt, &box));
    EXPECT_EQ(box.right - box.left, frame.right - frame.left);
    EXPECT_EQ(box.bottom - box.top, frame.bottom - frame.top);
  }

  ASSERT_TRUE(Answer(prompt, DialogAnswer::Click));
  EXPECT_EQ(thread.Answers(), std::vector<TModalResult>{mrOk});
}

// A move to a monitor of another DPI: the box lays itself out again for
// the DPI the message carries, inside the rectangle it suggests. Under Wine
// the window itself stays at the session's DPI, where its frame is drawn:
// a higher DPI then gives a frame smaller than the one measured for it,
// never one that cuts into the box (as a lower one would).
using PromptDpiChangeOnVersion = PromptOnVersion;

TEST_P(PromptDpiChangeOnVersion, LaysItselfOutAgainForTheNewDpi) {
  PromptThread thread;
  HWND prompt = thread.Next();
  ASSERT_NE(prompt, nullptr);

  const UINT from = SessionDpi();
  const UINT to = from * 3 / 2;
  RECT before = {};
  ASSERT_TRUE(GetWindowRect(prompt, &before));
  // As the system suggests it: the box's rectangle scaled to the new DPI.
  const auto scaled = [&](LONG length) {
    return MulDiv(length, static_cast<int>(to), static_cast<int>(from));
  };
  RECT suggested = {before.left, before.top, before.left + scaled(before.right - before.left),
                    before.top + scaled(before.bottom - before.top)};
  SendMessageW(prompt, kDpiChanged, MAKEWPARAM(to, to), reinterpret_cast<LPARAM>(&suggested));

  ExpectPromptLaidOut(prompt, LookOn(GetParam(), to), false);
  // From the suggested corner, at the size its content needs at the new
  // DPI, which is not the old size scaled: glyph widths and font heights
  // do not scale exactly (under Wine 10, 96 to 144 DPI, up to 5 pixels
  // wider and 5 taller than the suggestion). Within a few per cent of it,
  // so the box stays on the monitor the suggestion is for.
  RECT box = {};
  ASSERT_TRUE(GetWindowRect(prompt, &box));
  EXPECT_EQ(box.left, suggested.left);
  EXPECT_EQ(box.top, suggested.top);
  EXPECT_LE(box.right - box.left, (suggested.right - suggested.left) * 105 / 100);
  EXPECT_LE(box.bottom - box.top, (suggested.bottom - suggested.top) * 105 / 100);

  ASSERT_TRUE(Answer(prompt, DialogAnswer::CloseCommand));
  EXPECT_EQ(thread.Answers(), std::vector<TModalResult>{mrCancel});
}

INSTANTIATE_TEST_SUITE_P(Supported, PromptOnVersion, testing::ValuesIn(kVersions), NameOf);
// Windows 7 and 8 send no WM_DPICHANGED.
INSTANTIATE_TEST_SUITE_P(Supported, PromptDpiChangeOnVersion, testing::ValuesIn(WithDpiChanges()),
                         NameOf);

// The window system's objects this process holds. Windows counts them
// (GetGuiResources); Wine answers 0 there, and then the GDI objects are
// the entries in use of the GDI handle table that Wine keeps in each
// process (where the process environment block points, as on Windows),
// and the USER objects are counted by their kinds that a box makes: its
// windows, and its icons through their bitmaps, which are GDI objects.
struct GuiObjects {
  DWORD gdi = 0;
  DWORD user = 0;
  bool operator==(const GuiObjects& other) const { return gdi == other.gdi && user == other.user; }
};

std::ostream& operator<<(std::ostream& out, const GuiObjects& objects) {
  return out << objects.gdi << " GDI, " << objects.user << " USER";
}

DWORD GdiTableEntriesInUse() {
  // The x86_64 layout: the table's address at 0xF8 in the block, 24-byte
  // entries of which the byte at 14 is the object's type, 0 when free.
  static_assert(sizeof(void*) == 8, "the x86_64 layout of the process environment block");
  using QueryProcess = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
  const auto query = reinterpret_cast<QueryProcess>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
  PROCESS_BASIC_INFORMATION process = {};
  if (query == nullptr ||
      query(GetCurrentProcess(), ProcessBasicInformation, &process, sizeof process, nullptr) != 0)
    return 0;
  const auto* block = reinterpret_cast<const unsigned char*>(process.PebBaseAddress);
  const auto* table = *reinterpret_cast<const unsigned char* const*>(block + 0xF8);
  if (table == nullptr) return 0;
  constexpr std::size_t kEntries = 0x10000;
  constexpr std::size_t kEntrySize = 24;
  DWORD used = 0;
  for (std::size_t i = 0; i < kEntries; ++i)
    if (table[i * kEntrySize + 14] != 0) ++used;
  return used;
}

BOOL CALLBACK CountWindow(HWND window, LPARAM count) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == GetCurrentProcessId()) {
    ++*reinterpret_cast<DWORD*>(count);
    EnumChildWindows(window, CountWindow, count);
  }
  return TRUE;
}

// True when the counts come from GetGuiResources.
bool CountedBySystem() {
  return GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS) != 0 ||
         GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS) != 0;
}

GuiObjects CountGuiObjects() {
  GuiObjects objects;
  if (CountedBySystem()) {
    objects.gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    objects.user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
  } else {
    objects.gdi = GdiTableEntriesInUse();
    EnumWindows(CountWindow, reinterpret_cast<LPARAM>(&objects.user));
  }
  return objects;
}

// Many boxes in one process, answered OK and closed from the title bar,
// some moved to a monitor of another DPI while shown: each leaves nothing.
TEST(PromptObjects, ComeBackToWhereTheyWereAfterManyPrompts) {
  ASSERT_NE(SessionDpi(), 0u) << "run through tests/wine/session.sh";
  std::cout << (CountedBySystem() ? "counted by GetGuiResources\n"
                                  : "GetGuiResources answers 0: GDI handle table and windows\n");
  const UINT other = SessionDpi() * 3 / 2;
  const auto moveToOtherDpi = [other](HWND prompt) {
    RECT box = {};
    GetWindowRect(prompt, &box);
    SendMessageW(prompt, kDpiChanged, MAKEWPARAM(other, other), reinterpret_cast<LPARAM>(&box));
  };
  {
    // The first boxes load and cache what every later one shares: each
    // answer, at each DPI.
    constexpr int kFirst = 4;
    PromptThread first(kFirst);
    HWND previous = nullptr;
    for (int i = 0; i < kFirst; ++i) {
      HWND prompt = first.Next(previous);
      ASSERT_NE(prompt, nullptr);
      if (i % 2 == 1) moveToOtherDpi(prompt);
      ASSERT_TRUE(Answer(prompt, i < kFirst / 2 ? DialogAnswer::Click : DialogAnswer::CloseCommand));
      ASSERT_TRUE(WaitGone(prompt, kWait));
      previous = prompt;
    }
    EXPECT_EQ(first.Answers(), (std::vector<TModalResult>{mrOk, mrOk, mrCancel, mrCancel}));
  }
  const GuiObjects before = CountGuiObjects();

  constexpr int kOk = 100;
  constexpr int kClosed = 30;
  PromptThread thread(kOk + kClosed);
  HWND previous = nullptr;
  for (int i = 0; i < kOk + kClosed; ++i) {
    SCOPED_TRACE("box " + std::to_string(i));
    HWND prompt = thread.Next(previous);
    ASSERT_NE(prompt, nullptr);
    if (i == 0) {
      // The measure sees a shown box's objects.
      const GuiObjects shown = CountGuiObjects();
      EXPECT_GT(shown.gdi, before.gdi);
      EXPECT_GT(shown.user, before.user);
    }
    if (i % 10 == 5) moveToOtherDpi(prompt);  // 13 moves, 10 of them answered OK
    ASSERT_TRUE(Answer(prompt, i < kOk ? DialogAnswer::Click : DialogAnswer::CloseCommand));
    ASSERT_TRUE(WaitGone(prompt, kWait));
    previous = prompt;
  }
  std::vector<TModalResult> expected(kOk, mrOk);
  expected.resize(kOk + kClosed, mrCancel);
  EXPECT_EQ(thread.Answers(), expected);
  // Wine 10's font cache takes or frees a few GDI objects at its own pace
  // (seen: 4 fewer or 2 more after the same run). A leak of one object a
  // box, or a move, would be 13 objects at the least: far above that noise.
  constexpr long kCacheNoise = 6;
  const GuiObjects after = CountGuiObjects();
  EXPECT_LE(std::labs(static_cast<long>(after.gdi) - static_cast<long>(before.gdi)), kCacheNoise)
      << "before: " << before << ", after: " << after;
  EXPECT_EQ(after.user, before.user);
}

}  // namespace
