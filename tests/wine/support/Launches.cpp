/*
 * Runs launchers in a scratch folder and works out what they started from two sources: the process
 * list, filtered by image path, and a log that the started programs append to. The fixture passes
 * the log's path through the environment, so SetUp has to run before a launch. Waiting is done by
 * polling up to kWait, and the helpers report a timeout through their result. TearDown finds
 * leftover programs by folder, which works only for those placed under the scratch root.
 */
#include "Launches.h"

#include <tlhelp32.h>

#include "DialogDriver.h"
#include "WineSupport.h"

namespace winetest {

const DWORD kWait = Scaled(20000);

const wchar_t kPrompt[] =
    L"Veuillez ins\u00e9rer le CD \"L'Orvalen\" dans le lecteur, et ensuite, cliquer OK.";

void ExpectDiscPromptContent(HWND prompt) {
  const DialogContents contents = ReadDialog(prompt);
  EXPECT_EQ(contents.texts, std::vector<std::wstring>{kPrompt});
  // ASSERT stops here on a wrong count, since the lines below index element 0.
  ASSERT_EQ(contents.buttons.size(), 1u);
  EXPECT_EQ(contents.buttons[0].text, L"OK");
  EXPECT_EQ(contents.buttons[0].id, IDOK);
  EXPECT_TRUE(contents.buttons[0].isDefault);
  ASSERT_EQ(contents.icons.size(), 1u);
  EXPECT_EQ(ShownSystemIcon(contents.icons[0], kWait), SystemIcon::Question);
}

namespace {

// Ignores case, as Windows paths do. The size check comes first because the comparison reads
// prefix.size() characters of `text`.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() &&
         CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.data(),
                        static_cast<int>(prefix.size()), prefix.data(),
                        static_cast<int>(prefix.size())) == CSTR_EQUAL;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         _stricmp(text.c_str() + text.size() - suffix.size(), suffix.c_str()) == 0;
}

}  // namespace

std::vector<Running> ProcessesUnder(const std::string& folder) {
  std::vector<Running> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    // A process that has ended since the snapshot, or that may not be queried, is passed over.
    if (process == nullptr) continue;
    char path[MAX_PATH * 4];
    // Goes in as the buffer's capacity and comes back as the path's length without the NUL, which
    // is why the string is built from `size`.
    DWORD size = sizeof path;
    if (QueryFullProcessImageNameA(process, 0, path, &size) && StartsWith(path, folder)) {
      found.push_back({entry.th32ProcessID, std::string(path, size)});
    }
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  return found;
}

void KillProcess(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return;
  TerminateProcess(process, 1);
  // TerminateProcess only begins the ending. The wait, which needs SYNCHRONIZE, lets the process
  // release its image file so that the folder can be removed afterwards.
  WaitForSingleObject(process, kWait);
  CloseHandle(process);
}

void KillProcessesUnder(const std::string& folder) {
  for (const Running& running : ProcessesUnder(folder)) KillProcess(running.pid);
}

// Splits each line into path, show field, command line and directory. For "A\t1\tB\tC\tD" the tabs
// used are at 1, 3 and 7, giving "A", "1", "B\tC" and "D". A last line still lacking its "\r\n" is
// left out, so a half-written entry is picked up by a later read.
std::vector<Start> ParseLog(const std::string& log) {
  std::vector<Start> starts;
  std::size_t begin = 0;
  for (std::size_t end; (end = log.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
    const std::string line = log.substr(begin, end - begin);
    // The command line may hold tabs: it is what lies between the show
    // field and the last tab.
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    const std::size_t last = line.rfind('\t');
    // Fewer than three tabs: with two, the second is also the last and no command line lies
    // between them.
    if (tab2 == std::string::npos || tab2 == last) continue;
    starts.push_back({line.substr(0, tab1), line.substr(tab2 + 1, last - tab2 - 1),
                      line.substr(last + 1), line.substr(tab1 + 1, tab2 - tab1 - 1)});
  }
  return starts;
}

// Waits until the log has at least as many entries as there are programs running under `root`,
// launchers not counted. With none running it returns at once; on a timeout it returns the entries
// read last.
std::vector<Start> StartsLogged(const std::string& root, const std::string& log) {
  std::vector<Start> starts;
  WaitFor(
      [&] {
        std::size_t programs = 0;
        for (const Running& running : ProcessesUnder(root)) {
          if (!EndsWith(running.path, "\\Kelvaro.exe")) ++programs;
        }
        // Read after the processes are counted, so a program starting in between can add an entry
        // but not raise the count.
        starts = ParseLog(ReadBytes(log));
        return starts.size() >= programs;
      },
      kWait);
  return starts;
}

HWND WindowOfClass(DWORD pid, const std::wstring& name) {
  for (HWND window : TopLevelWindows(pid)) {
    if (ClassNameOf(window) == name) return window;
  }
  return nullptr;
}

HWND WaitForApplicationWindow(DWORD pid) {
  HWND application = nullptr;
  WaitFor([&] { return (application = ApplicationWindow(pid)) != nullptr; }, kWait);
  return application;
}

bool WaitUntilResident(Child& launcher) {
  // Zero means idle; a timeout or an error gives another value.
  if (WaitForInputIdle(launcher.handle(), kWait) != 0) return false;
  HWND application = WaitForApplicationWindow(launcher.pid());
  if (application == nullptr) return false;
  // Answered only once its thread takes messages again.
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(application, WM_NULL, 0, 0, SMTO_BLOCK, kWait, &result) != 0;
}

void LaunchFixture::SetUp() {
  root_ = MakeScratchDir("launch");
  log_ = root_ + "started.log";
  workDir_ = root_ + "Work\\";
  MakeDirs(workDir_);
  // The launcher passes its environment on to what it starts.
  SetEnvironmentVariableA("ORVALEN_TARGET_LOG", log_.c_str());
  SetEnvironmentVariableA("ORVALEN_TARGET_STAY", "1");
  DeleteRecordKey();
}

void LaunchFixture::TearDown() {
  // Launchers go first, so that none can start another program after the sweep below. The tree
  // goes last, because Windows does not delete the image of a running program.
  launchers_.clear();  // kills those still running
  KillProcessesUnder(root_);
  DeleteRecordKey();
  RemoveTree(root_);
}

void LaunchFixture::PlaceProgram(const std::string& path) {
  CopyTo(BinDir() + "fake_target.exe", path);
}

Child& LaunchFixture::Launch(const std::string& exe, bool suspended) {
  launchers_.emplace_back(exe, "", workDir_, suspended);
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value; the child
  // is returned even if it failed to start.
  EXPECT_TRUE(launchers_.back().started()) << exe << ": error " << launchers_.back().error();
  return launchers_.back();
}

bool LaunchFixture::WaitForStarts(std::size_t count) const {
  // Met by more than `count` entries too, so a test for an exact number must check the size
  // itself.
  return WaitFor([&] { return ParseLog(ReadBytes(log_)).size() >= count; }, kWait);
}

// Waits until at most one launcher runs, then requires the others to have ended with status 0. Of
// three launchers with two ended, the third is returned; if none or several remain, the test fails
// and the result is null.
Child* LaunchFixture::TheOneLeft(DWORD ms) {
  std::vector<Child*> running;
  WaitFor(
      [&] {
        // The list is rebuilt on each poll, or launchers that have since ended would stay in it.
        running.clear();
        for (Child& launcher : launchers_) {
          if (launcher.Wait(0) == STILL_ACTIVE) running.push_back(&launcher);
        }
        return running.size() <= 1;
      },
      ms);
  EXPECT_EQ(running.size(), 1u) << "launchers still running";
  if (running.size() != 1) return nullptr;
  for (Child& launcher : launchers_) {
    if (&launcher != running[0]) {
      EXPECT_EQ(launcher.Wait(0), 0u);
    }
  }
  return running[0];
}

}  // namespace winetest
