// What the launcher tests watch from outside: the processes running from a
// scratch folder, the fake target's start log and the launcher's windows.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "WineSupport.h"

namespace winetest {

// Only reached when something is wrong: Wine can be slow to start a process
// (stretched by ORVALEN_WAIT_SCALE, see WaitScale).
extern const DWORD kWait;

// The disc prompt's text as the dialog shows it.
extern const wchar_t kPrompt[];

// The disc prompt's content, whatever the display: that text, one OK
// button that is the default, and the question icon.
void ExpectDiscPromptContent(HWND prompt);

struct Running {
  DWORD pid;
  std::string path;
};

// Running processes whose executable lies under `folder`.
std::vector<Running> ProcessesUnder(const std::string& folder);
void KillProcess(DWORD pid);  // and waits for its end
void KillProcessesUnder(const std::string& folder);

// One line of the fake target's log: how one copy of it was started.
struct Start {
  std::string exe;
  std::string commandLine;
  std::string directory;
  // How it was asked to show itself: "SW_n" when the start gave
  // STARTF_USESHOWWINDOW with wShowWindow n, else "default".
  std::string show;
};

std::vector<Start> ParseLog(const std::string& log);

// Every start in `log` once each program running under `root` (other than
// the launchers) has logged its line. Call it when the launchers are past
// the point of starting.
std::vector<Start> StartsLogged(const std::string& root, const std::string& log);

// A top-level window of class `name` in process `pid`, or nullptr.
HWND WindowOfClass(DWORD pid, const std::wstring& name);

// The application window ("TApplication") of a launcher.
inline HWND ApplicationWindow(DWORD pid) { return WindowOfClass(pid, L"TApplication"); }

// The same, waited for (it comes just after the start): nullptr when it
// does not come within kWait.
HWND WaitForApplicationWindow(DWORD pid);

// True once a launcher that has started the program is Resident: idle,
// its application window made, and its thread taking messages. Input idle
// alone is not enough: the launcher loads the window DLLs only after the
// start, and Wine may report it idle while it is still making its windows.
bool WaitUntilResident(Child& launcher);

// A scratch folder for launchers and the programs they start, an empty
// record, and the fake target's log; whatever still runs from the folder is
// killed at the end.
class LaunchFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Puts a fake target program at `path`, making its folders.
  static void PlaceProgram(const std::string& path);

  // Starts the launcher `exe` in our work folder (not its own).
  Child& Launch(const std::string& exe, bool suspended = false);

  // Everything the launchers started so far (see StartsLogged).
  std::vector<Start> Starts() const { return StartsLogged(root_, log_); }
  bool WaitForStarts(std::size_t count) const;

  // Of launchers started together, the one still running once the others
  // have ended, each of those with status 0; nullptr (and a failure) when
  // not exactly one is left within `ms`.
  Child* TheOneLeft(DWORD ms);

  std::string root_;     // with its final backslash
  std::string workDir_;  // the launchers' current directory, likewise
  std::string log_;
  std::deque<Child> launchers_;  // stable references as launchers are added
};

}  // namespace winetest
