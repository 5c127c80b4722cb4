// The end of the session: shut-down and log-off.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HostileFixture.h"

using namespace winetest;
using std::string_literals::operator""s;

namespace {

enum class SessionEnd { ShutDown, LogOff, Wineboot };

// The session ends while the launcher is resident, or while it still asks
// for the disc.
struct SessionEndCase {
  SessionEnd end;
  bool prompting;
};

class SessionEndTest : public HostileTest, public testing::WithParamInterface<SessionEndCase> {};

TEST_P(SessionEndTest, EndsTheLauncherWithStatusZeroLeavingNothing) {
  const std::string folder = root_ + "Games\\";
  const bool prompting = GetParam().prompting;
  if (!prompting) PlaceProgram(folder + "Application\\Torvane.exe");
  Child& launcher = Launch(PlaceLauncher(folder));
  if (prompting) {
    ASSERT_NE(ExpectOnlyThePrompt(launcher), nullptr);
  } else {
    ASSERT_TRUE(WaitForStarts(1));
    ASSERT_TRUE(WaitUntilResident(launcher));
  }
  const std::vector<HWND> windows = TopLevelWindows(launcher.pid());
  ASSERT_FALSE(windows.empty());

  if (GetParam().end == SessionEnd::Wineboot) {
    // Wine's own session end. It cannot show everything: it sends lParam 0
    // only (a shut-down, never ENDSESSION_LOGOFF), and it ends a process
    // still there after WM_ENDSESSION with TerminateProcess(..., 0), so
    // status 0 here cannot tell the launcher's own exit from that; the
    // ShutDown and LogOff rows show it. "--shutdown" alone sends nothing,
    // and "--kill" would end this test too. It asks every process with a
    // window: a window of ours would make it wait on us, then end us.
    ASSERT_TRUE(TopLevelWindows(GetCurrentProcessId()).empty());
    char system[MAX_PATH];
    ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);
    Child wineboot(std::string(system) + "\\wineboot.exe", "--end-session --shutdown");
    ASSERT_TRUE(wineboot.started());
    EXPECT_EQ(wineboot.Wait(kWait), 0u);
  } else {
    // As Windows does: every top-level window is asked first, then told.
    const LPARAM reason = GetParam().end == SessionEnd::LogOff ? ENDSESSION_LOGOFF : 0;
    for (HWND window : windows) {
      DWORD_PTR agreed = FALSE;
      ASSERT_NE(
          SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, reason, SMTO_NORMAL, kWait, &agreed),
          0)
          << ClassNameOf(window);
      EXPECT_EQ(agreed, static_cast<DWORD_PTR>(TRUE)) << ClassNameOf(window);
    }
    // The launcher ends while it handles the first of these.
    for (HWND window : windows) {
      if (launcher.Wait(0) != STILL_ACTIVE) break;
      SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, reason, SMTO_NORMAL, kWait, nullptr);
    }
  }
  EXPECT_EQ(launcher.Wait(kWait), 0u);
  for (HWND window : windows) {
    EXPECT_FALSE(IsWindow(window));
  }
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "Orvalen");
  EXPECT_EQ(mutex, nullptr);
  if (mutex != nullptr) CloseHandle(mutex);
  EXPECT_EQ(Starts().size(), prompting ? 0u : 1u);
}

std::vector<SessionEndCase> SessionEndCases() {
  std::vector<SessionEndCase> cases;
  for (bool prompting : {false, true}) {
    for (SessionEnd end : {SessionEnd::ShutDown, SessionEnd::LogOff, SessionEnd::Wineboot}) {
      cases.push_back({end, prompting});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Ends, SessionEndTest, testing::ValuesIn(SessionEndCases()),
                         [](const auto& row) {
                           const char* when = row.param.prompting ? "WhilePrompting" : "Resident";
                           switch (row.param.end) {
                             case SessionEnd::ShutDown:
                               return std::string("ShutDown") + when;
                             case SessionEnd::LogOff:
                               return std::string("LogOff") + when;
                             case SessionEnd::Wineboot:
                               return std::string("Wineboot") + when;
                           }
                           return std::string("?");
                         });

}  // namespace
