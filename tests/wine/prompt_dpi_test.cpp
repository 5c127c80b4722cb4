// The message dialog itself, shown by this process on a thread of its own
// (per-monitor aware, with the version 6 common controls, as the launcher
// is), in a Wine session started at one DPI (tests/wine/session.sh). The
// look-up of later systems' functions is replaced here, so each supported
// Windows version's way through the dialog runs: the newer calls hidden
// one generation at a time, and where a version draws the frame at the
// system DPI, the box shown on a monitor of another DPI.
#include <windows.h>

#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <mutex>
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

// Of later systems' headers.
constexpr UINT kDpiChanged = 0x02E0;        // WM_DPICHANGED
constexpr UINT kGetDpiScaledSize = 0x02E4;  // WM_GETDPISCALEDSIZE

// The calls the look-up pretends not to find. Set before a box's thread
// starts, read on it.
std::vector<std::string> hidden;
// When not 0: the DPI of the monitor the box is on, as GetDpiForWindow and
// GetDpiForMonitor tell it, while Wine keeps drawing at the session's.
UINT monitorDpi = 0;

UINT WINAPI MonitorsWindowDpi(HWND) { return monitorDpi; }
HRESULT WINAPI MonitorsDpi(HMONITOR, int, UINT* x, UINT* y) {
  *x = *y = monitorDpi;
  return S_OK;
}

template <class Function>
FARPROC AsFound(Function function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

}  // namespace

// Replaces the shipped look-up (platform/win32/LaterFunction.cpp) in this
// executable.
FARPROC LaterFunction(HMODULE module, const char* name) {
  if (std::find(hidden.begin(), hidden.end(), name) != hidden.end()) return nullptr;
  if (monitorDpi != 0 && std::string(name) == "GetDpiForWindow") return AsFound(MonitorsWindowDpi);
  if (monitorDpi != 0 && std::string(name) == "GetDpiForMonitor") return AsFound(MonitorsDpi);
  return module != nullptr ? GetProcAddress(module, name) : nullptr;
}

namespace {

// How a DPI-aware program's windows are drawn (DPI_AWARENESS_CONTEXT).
enum class Awareness : std::intptr_t {
  System = -2,
  // 8.1, and 10 1607, where the manifest's PerMonitorV2 falls back to it:
  // the caption and borders drawn at the system DPI whatever the window's.
  PerMonitor = -3,
  // 10 1703 on: the caption and borders drawn at the window's DPI, and the
  // window asked its size for a new DPI (WM_GETDPISCALEDSIZE).
  PerMonitorV2 = -4,
};

// What each supported Windows version lacks of the calls the dialog looks
// up, how it runs the launcher, and whether it sends WM_DPICHANGED.
struct WindowsVersion {
  const char* name;
  std::vector<std::string> lacks;
  Awareness awareness;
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
    {"Windows10_1703", {}, Awareness::PerMonitorV2, true},
    {"Windows10_1607", kSince1703, Awareness::PerMonitor, true},
    {"Windows81", kSince1607, Awareness::PerMonitor, true},
    {"Windows7and8", kSince81, Awareness::System, false},
    // Any of them where the version 6 common controls were not loaded: the
    // icon is loaded at its size without being scaled down from a larger one.
    {"Windows7WithoutCommonControls6", With(kSince81, {"LoadIconWithScaleDown"}),
     Awareness::System, false},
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

// Makes the calling thread's new windows `awareness` (10 1607).
void RunThreadAs(Awareness awareness) {
  using SetThreadAwareness = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
  const auto set = reinterpret_cast<SetThreadAwareness>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext")));
  ASSERT_NE(set, nullptr);
  EXPECT_NE(set(reinterpret_cast<DPI_AWARENESS_CONTEXT>(static_cast<std::intptr_t>(awareness))),
            nullptr);
}

// Message dialogs shown one after another on a thread of their own (of the
// process's awareness, or of `awareness`); the test thread finds each box,
// measures it and answers it.
class PromptThread {
 public:
  explicit PromptThread(int count = 1, const Awareness* awareness = nullptr)
      : thread_([this, count, awareness] {
          // Per-monitor v2 is the process's own, as its manifest asks (Wine 8
          // knows no such context to set).
          if (awareness != nullptr && *awareness != Awareness::PerMonitorV2)
            RunThreadAs(*awareness);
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

// A monitor of another DPI than the system's `system`: one at 96 beside a
// system at more, else one at half as much again.
UINT OtherDpiThan(UINT system) { return system > 96 ? 96 : system * 3 / 2; }

class PromptOnVersion : public testing::TestWithParam<WindowsVersion> {
 protected:
  void SetUp() override {
    ASSERT_NE(SessionDpi(), 0u) << "run through tests/wine/session.sh";
    hidden = GetParam().lacks;
    // Where the frame is drawn at the system DPI, the box is on a monitor
    // of another: the session's where it has two DPIs (Wine 10), else one
    // the look-up tells of, while Wine draws at the system DPI.
    dpi_ = SessionDpi();
    if (GetParam().awareness == Awareness::PerMonitor && SessionDpi() == SystemDpiOfSession())
      dpi_ = monitorDpi = OtherDpiThan(SystemDpiOfSession());
  }
  void TearDown() override {
    hidden.clear();
    monitorDpi = 0;
  }

  // The DPI of the box's monitor.
  UINT BoxDpi() const { return dpi_; }

 private:
  UINT dpi_ = 0;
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

// The caption and borders the system draws around `window`.
SIZE FrameOf(HWND window) {
  RECT box = {};
  RECT client = {};
  GetWindowRect(window, &box);
  GetClientRect(window, &client);
  return SIZE{box.right - box.left - client.right, box.bottom - box.top - client.bottom};
}

// Those Windows 10 draws at `dpi` around a per-monitor v2 window of
// `window`'s styles.
SIZE FrameAt(HWND window, UINT dpi) {
  RECT frame = {};
  EXPECT_NE(frameForDpi, nullptr);
  if (frameForDpi == nullptr) return SIZE{};
  EXPECT_TRUE(frameForDpi(&frame, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)), FALSE,
                          static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)), dpi));
  return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

// At its monitor's DPI: the session's (the system's too, or under Wine 10
// another), or where the version draws the frame at the system DPI, that
// of a monitor of another DPI. Whoever draws the caption and borders, at
// whichever DPI, the client area is just the content: never cut, never
// larger.
TEST_P(PromptOnVersion, IsLaidOutForItsMonitorsDpi) {
  const bool oneDpi = SystemDpiOfSession() == SessionDpi();
  // Windows 7 and 8 know one DPI for all monitors.
  if (!oneDpi && Lacks(GetParam(), "GetDpiForMonitor"))
    GTEST_SKIP() << "one DPI for all monitors on this version";
  PromptThread thread(1, &GetParam().awareness);
  HWND prompt = thread.Next();
  ASSERT_NE(prompt, nullptr);
  EXPECT_EQ(WindowDpi(prompt), SessionDpi());
  EXPECT_EQ(ScreenDpi(), SystemDpiOfSession());

  ExpectDiscPromptContent(prompt);
  ExpectPromptLaidOut(prompt, LookOn(GetParam(), BoxDpi()));
  ExpectCentred(prompt);

  ASSERT_TRUE(Answer(prompt, DialogAnswer::Click));
  EXPECT_EQ(thread.Answers(), std::vector<TModalResult>{mrOk});
}

// A move to a monitor of another DPI: the box lays itself out again for
// the DPI the message carries, from the corner of the rectangle it
// suggests. Windows 10 1703 on first asks a per-monitor v2 window its size
// at the new DPI, and suggests that; the others suggest the old size
// scaled. Under Wine the window itself stays at the session's DPI, where
// its frame is drawn.
using PromptDpiChangeOnVersion = PromptOnVersion;

TEST_P(PromptDpiChangeOnVersion, LaysItselfOutAgainForTheNewDpi) {
  PromptThread thread(1, &GetParam().awareness);
  HWND prompt = thread.Next();
  ASSERT_NE(prompt, nullptr);

  const UINT from = BoxDpi();
  const UINT to = from * 3 / 2;
  RECT before = {};
  ASSERT_TRUE(GetWindowRect(prompt, &before));
  // The system's own guess: the box's size scaled to the new DPI.
  const auto scaled = [&](LONG length) {
    return MulDiv(length, static_cast<int>(to), static_cast<int>(from));
  };
  SIZE size = {scaled(before.right - before.left), scaled(before.bottom - before.top)};
  const bool asked = GetParam().awareness == Awareness::PerMonitorV2;
  if (asked) {
    EXPECT_TRUE(SendMessageW(prompt, kGetDpiScaledSize, to, reinterpret_cast<LPARAM>(&size)));
  }
  RECT suggested = {before.left, before.top, before.left + size.cx, before.top + size.cy};
  SendMessageW(prompt, kDpiChanged, MAKEWPARAM(to, to), reinterpret_cast<LPARAM>(&suggested));

  const SIZE content = ExpectPromptLaidOut(prompt, LookOn(GetParam(), to));
  RECT box = {};
  ASSERT_TRUE(GetWindowRect(prompt, &box));
  EXPECT_EQ(box.left, suggested.left);
  EXPECT_EQ(box.top, suggested.top);
  if (asked) {
    // The box told its size: the content at the new DPI in the frame drawn
    // there. It takes just that where the system draws the frame at the new
    // DPI (Windows); Wine draws its own, by whose difference the box is off.
    const SIZE frame = FrameAt(prompt, to);
    EXPECT_EQ(size.cx, content.cx + frame.cx);
    EXPECT_EQ(size.cy, content.cy + frame.cy);
    const SIZE drawn = FrameOf(prompt);
    EXPECT_EQ(box.right - box.left, size.cx - frame.cx + drawn.cx);
    EXPECT_EQ(box.bottom - box.top, size.cy - frame.cy + drawn.cy);
  } else {
    // At the size its content needs at the new DPI, which is not the old
    // size scaled: glyph widths and font heights do not scale exactly
    // (under Wine 10, 96 to 144 DPI, up to 5 pixels wider and 5 taller
    // than the suggestion). Within a few per cent of it, so the box stays
    // on the monitor the suggestion is for.
    EXPECT_LE(box.right - box.left, (suggested.right - suggested.left) * 105 / 100);
    EXPECT_LE(box.bottom - box.top, (suggested.bottom - suggested.top) * 105 / 100);
  }

  ASSERT_TRUE(Answer(prompt, DialogAnswer::CloseCommand));
  EXPECT_EQ(thread.Answers(), std::vector<TModalResult>{mrCancel});
}

// A WM_DPICHANGED back to the DPI the box leaves, sent from within its own
// move to the corner it was given: the system sends one when a box's own
// move takes most of it across to a monitor of another DPI (a size a
// little over the suggested one, by the monitors' edge). Only that move:
// any other change of the box's place or order (the window system's own,
// before the box gets the first message) would send it outside the layout
// it is meant to land in. Set on the test's thread, read and marked sent
// on the box's, read back on the test's: under the lock.
struct MoveBack {
  HWND box = nullptr;
  UINT dpi = 0;
  POINT corner = {};
  bool sent = false;
};
std::mutex moveBackLock;
MoveBack moveBack;

// True once for the move of `window` to the corner.
bool IsTheMoveBack(HWND window, const WINDOWPOS& pos, UINT* dpi) {
  const std::lock_guard<std::mutex> lock(moveBackLock);
  if (moveBack.sent || window != moveBack.box || (pos.flags & SWP_NOMOVE) != 0 ||
      pos.x != moveBack.corner.x || pos.y != moveBack.corner.y)
    return false;
  moveBack.sent = true;
  *dpi = moveBack.dpi;
  return true;
}

LRESULT CALLBACK SendDpiChangeOnMove(int code, WPARAM wParam, LPARAM lParam) {
  const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  UINT dpi = 0;
  // Sent without the lock: the box handles it on this thread, inside this
  // hook's call.
  if (code == HC_ACTION && call->message == WM_WINDOWPOSCHANGED &&
      IsTheMoveBack(call->hwnd, *reinterpret_cast<const WINDOWPOS*>(call->lParam), &dpi)) {
    RECT box = {};
    GetWindowRect(call->hwnd, &box);
    SendMessageW(call->hwnd, kDpiChanged, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&box));
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

// That hook on the box's thread, for as long as it lives.
class MoveBackHook {
 public:
  MoveBackHook(HWND box, UINT dpi, POINT corner) : hook_(nullptr) {
    {
      const std::lock_guard<std::mutex> lock(moveBackLock);
      moveBack = MoveBack{box, dpi, corner, false};
    }
    hook_ = SetWindowsHookExW(WH_CALLWNDPROCRET, SendDpiChangeOnMove, nullptr,
                              GetWindowThreadProcessId(box, nullptr));
  }
  ~MoveBackHook() {
    if (hook_ != nullptr) UnhookWindowsHookEx(hook_);
  }
  MoveBackHook(const MoveBackHook&) = delete;
  MoveBackHook& operator=(const MoveBackHook&) = delete;
  bool set() const { return hook_ != nullptr; }
  bool sent() const {
    const std::lock_guard<std::mutex> lock(moveBackLock);
    return moveBack.sent;
  }

 private:
  HHOOK hook_;
};

// The DPI change that the box's own move raises while it lays itself out
// for a new DPI does not start a second layout inside the first: the box
// ends laid out for the DPI it was moving for, all of it (font, icon,
// controls and the client area around them), at the suggested corner.
TEST_P(PromptDpiChangeOnVersion, IgnoresAChangeRaisedByItsOwnMove) {
  PromptThread thread(1, &GetParam().awareness);
  HWND prompt = thread.Next();
  ASSERT_NE(prompt, nullptr);

  const UINT from = BoxDpi();
  const UINT to = from * 3 / 2;
  RECT before = {};
  ASSERT_TRUE(GetWindowRect(prompt, &before));
  // A corner the box is not at yet, so that only its move there matches.
  constexpr LONG kAside = 24;
  const POINT corner = {before.left + kAside, before.top + kAside};
  RECT suggested = {corner.x, corner.y,
                    corner.x + MulDiv(before.right - before.left, static_cast<int>(to),
                                      static_cast<int>(from)),
                    corner.y + MulDiv(before.bottom - before.top, static_cast<int>(to),
                                      static_cast<int>(from))};
  {
    const MoveBackHook hook(prompt, from, corner);
    ASSERT_TRUE(hook.set());
    // A change of the box's frame first, neither a move nor the box's own,
    // as the window system may make at any time: the hook lets it pass.
    SetWindowPos(prompt, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    SendMessageW(prompt, kDpiChanged, MAKEWPARAM(to, to), reinterpret_cast<LPARAM>(&suggested));
    EXPECT_TRUE(hook.sent()) << "the box did not move to the suggested corner";
  }

  ExpectPromptLaidOut(prompt, LookOn(GetParam(), to));
  RECT box = {};
  ASSERT_TRUE(GetWindowRect(prompt, &box));
  EXPECT_EQ(box.left, suggested.left);
  EXPECT_EQ(box.top, suggested.top);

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
    // answer, at each DPI. Each is drawn in full before it is answered:
    // Wine keeps the DCs it lends for drawing, as many as windows were
    // drawn at once, and a box answered before all its controls were
    // drawn would leave fewer of them here than later boxes add.
    constexpr int kFirst = 4;
    PromptThread first(kFirst);
    HWND previous = nullptr;
    for (int i = 0; i < kFirst; ++i) {
      HWND prompt = first.Next(previous);
      ASSERT_NE(prompt, nullptr);
      if (i % 2 == 1) moveToOtherDpi(prompt);
      RedrawWindow(prompt, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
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
