// Kelvaro and Dunmora under hostile conditions, end to end under Wine: bad
// record data and odd paths, launchers racing each other, a long soak of
// launch-and-close cycles, and the end of the session.
//
// The fake Torvane.exe logs each start (its path, command line and current
// directory) and stays until killed, so that every start can be counted as a
// running process. All waits are hang guards, never assertions about time.
#include <windows.h>

#include <psapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "Launches.h"
#include "WineSupport.h"

using namespace winetest;
using std::string_literals::operator""s;

namespace {

// Wine's CreateProcess refuses an executable whose path has 260 characters
// or more (ERROR_INVALID_NAME, with or without "\\?\"), so 259 is the
// longest own path a launcher can have here.
constexpr std::size_t kLongestRunnablePath = MAX_PATH - 1;

// ---- Paths -------------------------------------------------------------

// The ANSI form of `text`, or empty when the ANSI code page cannot hold it
// exactly.
std::string Ansi(const std::wstring& text) {
  const int size = static_cast<int>(text.size());
  BOOL lossy = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr,
                                         0, nullptr, &lossy);
  if (length <= 0 || lossy) return {};
  std::string ansi(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, &ansi[0], length, nullptr,
                      &lossy);
  return lossy ? std::string() : ansi;
}

// ---- Processes, windows, handles ---------------------------------------

BOOL CALLBACK CountWindow(HWND, LPARAM count) {
  ++*reinterpret_cast<std::size_t*>(count);
  return TRUE;
}

std::size_t AllTopLevelWindows() {
  std::size_t count = 0;
  EnumWindows(CountWindow, reinterpret_cast<LPARAM>(&count));
  return count;
}

// Open handles per process, from the system's handle table
// (SYSTEM_HANDLE_TABLE_ENTRY_INFO_EX): GetProcessHandleCount answers 0
// under Wine.
struct HandleEntry {
  PVOID object;
  ULONG_PTR pid;
  ULONG_PTR handle;
  ULONG access;
  USHORT creatorBackTraceIndex;
  USHORT objectTypeIndex;
  ULONG attributes;
  ULONG reserved;
};
struct HandleTable {
  ULONG_PTR count;
  ULONG_PTR reserved;
  HandleEntry handles[1];
};
constexpr ULONG kSystemExtendedHandleInformation = 64;
using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

std::map<DWORD, std::size_t> HandlesByProcess() {
  static const auto query = reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
  std::map<DWORD, std::size_t> counts;
  std::vector<char> buffer(1 << 16);
  ULONG needed = 0;
  LONG status;
  while ((status = query(kSystemExtendedHandleInformation, buffer.data(),
                         static_cast<ULONG>(buffer.size()), &needed)) ==
         static_cast<LONG>(0xC0000004L)) {  // STATUS_INFO_LENGTH_MISMATCH
    buffer.resize(buffer.size() * 2);
  }
  if (status != 0) return counts;
  const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
  for (ULONG_PTR i = 0; i < table->count; ++i) ++counts[static_cast<DWORD>(table->handles[i].pid)];
  return counts;
}

// The process's private committed memory. Wine 8 leaves PrivateUsage at 0,
// so there the committed private regions are added up instead, which is
// what PrivateUsage counts on Windows.
SIZE_T PrivateBytes(HANDLE process) {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof counters;
  if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                           sizeof counters) &&
      counters.PrivateUsage != 0) {
    return counters.PrivateUsage;
  }
  SIZE_T total = 0;
  MEMORY_BASIC_INFORMATION region;
  for (const char* address = nullptr;
       VirtualQueryEx(process, address, &region, sizeof region) == sizeof region;
       address = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
  }
  return total;
}

// ---- The fixture -------------------------------------------------------

class HostileTest : public LaunchFixture {
 protected:
  void SetUp() override {
    LaunchFixture::SetUp();
    disc_ = root_ + "Disc\\";
    MakeDirs(disc_);
  }

  // A copy of Kelvaro.exe in `folder` (with its final backslash).
  std::string PlaceLauncher(const std::string& folder) {
    CopyTo(BinDir() + "Kelvaro.exe", folder + "Kelvaro.exe");
    return folder + "Kelvaro.exe";
  }

  // The launcher has started exactly `target` and nothing else, sits
  // resident with nothing on the screen, and ends with status 0 when its
  // application window is closed.
  void ExpectStartsOnly(Child& launcher, const std::string& target,
                        const std::string& commandLine) {
    ASSERT_TRUE(WaitForStarts(1)) << "nothing started";
    ASSERT_EQ(WaitForInputIdle(launcher.handle(), kWait), 0u);
    ASSERT_EQ(launcher.Wait(0), STILL_ACTIVE);
    const std::vector<Start> starts = Starts();
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].exe, target);
    EXPECT_EQ(starts[0].commandLine, commandLine);
    for (HWND window : TopLevelWindows(launcher.pid())) {
      EXPECT_FALSE(IsWindowVisible(window))
          << "shows " << ClassNameOf(window) << " " << TextOf(window);
    }
    CloseResident(launcher);
  }

  void ExpectStartsOnly(Child& launcher, const std::string& target) {
    ExpectStartsOnly(launcher, target, '"' + target + '"');
  }

  static void CloseResident(Child& launcher) {
    // Input-idle can come before the window exists when the machine is busy.
    HWND application = nullptr;
    WaitFor([&] { return (application = ApplicationWindow(launcher.pid())) != nullptr; }, kWait);
    ASSERT_NE(application, nullptr);
    PostMessageW(application, WM_CLOSE, 0, 0);
    EXPECT_EQ(launcher.Wait(kWait), 0u);
  }

  // The disc prompt, and nothing else on the screen; nullptr when it does
  // not come.
  static HWND ExpectOnlyThePrompt(Child& launcher) {
    HWND prompt = WaitForDialog(launcher.pid(), L"Confirm", kWait);
    if (prompt == nullptr) {
      ADD_FAILURE() << "no prompt; exit code " << launcher.Wait(0);
      return nullptr;
    }
    EXPECT_EQ(ReadDialog(prompt).texts, std::vector<std::wstring>{kPrompt});
    for (HWND window : TopLevelWindows(launcher.pid())) {
      EXPECT_TRUE(window == prompt || !IsWindowVisible(window))
          << "shows " << ClassNameOf(window) << " " << TextOf(window);
    }
    return prompt;
  }

  // Closes the prompt from its title bar: the launcher gives up and ends
  // with status 0, having started nothing.
  void ExpectGivesUp(Child& launcher, HWND prompt) {
    ASSERT_TRUE(Answer(prompt, DialogAnswer::CloseCommand));
    EXPECT_EQ(launcher.Wait(kWait), 0u);
    EXPECT_TRUE(Starts().empty());
  }

  std::string disc_;  // a folder the record can name
};

// ---- Bad record data ---------------------------------------------------

constexpr std::size_t kMiB = 1u << 20;

enum class Outcome { StartsRecorded, StartsRelative, Prompts };

struct BadValue {
  const char* label;
  DWORD type;
  std::string (*bytes)(const std::string& disc);
  Outcome outcome;
};

class BadValueTest : public HostileTest, public testing::WithParamInterface<BadValue> {};

// Both the recorded folder and the launcher's current directory hold a
// Torvane.exe: only the one the rules pick may start.
TEST_P(BadValueTest, StartsOnlyWhatTheRulesPick) {
  const BadValue& value = GetParam();
  PlaceProgram(disc_ + "Torvane.exe");
  PlaceProgram(workDir_ + "Torvane.exe");
  SetRecordValue("TorvanePath", value.type, value.bytes(disc_));
  ASSERT_TRUE(RecordValueExists("TorvanePath"));
  Child& launcher = Launch(PlaceLauncher(root_ + "Games\\"));

  switch (value.outcome) {
    case Outcome::StartsRecorded:
      ExpectStartsOnly(launcher, disc_ + "Torvane.exe");
      break;
    case Outcome::StartsRelative:
      // CreateProcess resolves the bare name in the launcher's current
      // directory; the command line stays the bare quoted name.
      ExpectStartsOnly(launcher, workDir_ + "Torvane.exe", "\"Torvane.exe\"");
      break;
    case Outcome::Prompts: {
      HWND prompt = ExpectOnlyThePrompt(launcher);
      ASSERT_NE(prompt, nullptr);
      EXPECT_TRUE(Starts().empty());
      ExpectGivesUp(launcher, prompt);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, BadValueTest,
    testing::Values(
        // A folder name of a mebibyte names nothing that exists.
        BadValue{"mebibyte_of_text", REG_SZ,
                 [](const std::string& disc) {
                   return disc + std::string(kMiB - disc.size() - 2, 'A') + "\\" + '\0';
                 },
                 Outcome::Prompts},
        // The text ends at its first NUL, however much follows.
        BadValue{"mebibyte_after_the_folder", REG_SZ,
                 [](const std::string& disc) {
                   return disc + '\0' + std::string(kMiB - disc.size() - 1, 'B');
                 },
                 Outcome::StartsRecorded},
        BadValue{"binary", REG_BINARY, [](const std::string& disc) { return disc + '\0'; },
                 Outcome::StartsRelative},
        BadValue{"multi_sz", REG_MULTI_SZ,
                 [](const std::string& disc) { return disc + '\0' + '\0'; },
                 Outcome::StartsRelative},
        BadValue{"qword", REG_QWORD, [](const std::string&) { return "\x01\0\0\0\0\0\0\0"s; },
                 Outcome::StartsRelative},
        BadValue{"dword", REG_DWORD, [](const std::string&) { return "\x01\0\0\0"s; },
                 Outcome::StartsRelative}),
    [](const auto& row) { return std::string(row.param.label); });

// ---- Odd paths ---------------------------------------------------------

// `folder` followed by folders with spaces in their names, up to exactly
// `length` characters with the final backslash.
std::string DeepFolder(std::string folder, std::size_t length) {
  while (folder.size() < length) {
    const std::size_t room = length - folder.size();
    const std::size_t take = room <= 60 ? room : std::min<std::size_t>(60, room - 2);
    const std::string name = "niveau " + std::string(take - 1, 'x');
    folder += name.substr(0, take - 1) + '\\';
  }
  return folder;
}

// é and ç in the ANSI code page (bytes 0xE9 and 0xE7 in Windows-1252, which
// is what Wine picks for a C or UTF-8 Unix locale); empty when it has none.
std::string AccentedFolder(const std::string& root, const wchar_t* names) {
  const std::string ansi = Ansi(names);
  return ansi.empty() ? std::string() : root + ansi;
}

enum class Place { LauncherFolder, RecordedFolder };

struct OddPath {
  const char* label;
  Place place;
  std::string (*folder)(const std::string& root);  // with its final backslash
};

class OddPathTest : public HostileTest, public testing::WithParamInterface<OddPath> {};

TEST_P(OddPathTest, StartsExactlyTheProgramFound) {
  const std::string folder = GetParam().folder(root_);
  if (folder.empty()) {
    GTEST_SKIP() << "the ANSI code page " << GetACP() << " has no \u00e9 or \u00e7";
  }
  std::string target;
  std::string exe;
  if (GetParam().place == Place::LauncherFolder) {
    exe = PlaceLauncher(folder);
    target = folder + "Application\\Torvane.exe";
  } else {
    exe = PlaceLauncher(root_ + "Games\\");
    target = folder + "Torvane.exe";
    SetRecordText("TorvanePath", folder);
  }
  PlaceProgram(target);
  ExpectStartsOnly(Launch(exe), target);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OddPathTest,
    testing::Values(OddPath{"accented_launcher_folder", Place::LauncherFolder,
                            [](const std::string& root) {
                              return AccentedFolder(
                                  root, L"Jeux vid\u00e9o\\Le gar\u00e7on \u00e9t\u00e9\\");
                            }},
                    OddPath{"accented_recorded_folder", Place::RecordedFolder,
                            [](const std::string& root) {
                              return AccentedFolder(
                                  root, L"Disque fran\u00e7ais\\Donn\u00e9es \u00e7a\\");
                            }},
                    // The longest program path Wine can start: 259 characters.
                    OddPath{"program_path_of_259", Place::LauncherFolder,
                            [](const std::string& root) {
                              return DeepFolder(root, kLongestRunnablePath -
                                                          std::strlen("Application\\Torvane.exe"));
                            }}),
    [](const auto& row) { return std::string(row.param.label); });

// An own path longer than MAX_PATH cannot be shown under Wine: its
// CreateProcess refuses an executable whose path has 260 characters or more
// (ERROR_INVALID_NAME, "\\?\" or not); the host tests read a long own path
// through the fake. What can be shown is the longest own path Wine runs, 259
// characters, with Application\Torvane.exe beside it at 271: past MAX_PATH,
// where the ANSI file test cannot see it and no ANSI start could reach it.
// The launcher goes on to the recorded folder and starts what it finds there.
TEST_F(HostileTest, AnOwnPathAtWinesLimitGoesOnToTheRecordedFolder) {
  const std::string folder = DeepFolder(root_, kLongestRunnablePath - std::strlen("Kelvaro.exe"));
  const std::string exe = PlaceLauncher(folder);
  ASSERT_EQ(exe.size(), kLongestRunnablePath);
  const std::string beside = folder + "Application\\Torvane.exe";
  PlaceProgram(beside);
  ASSERT_TRUE(FileExistsAt(beside));
  PlaceProgram(disc_ + "Torvane.exe");
  SetRecordText("TorvanePath", disc_);

  ExpectStartsOnly(Launch(exe), disc_ + "Torvane.exe");
}

// ---- A damaged program file -------------------------------------------

// Renames the form resource in a copy of one of our programs, as damage to
// the file would: the resource directory holds its name once, in UTF-16.
bool DamageFormResource(const std::string& exe) {
  const std::string name("T\0F\0O\0R\0M\0" "1\0", 12);
  std::string bytes = ReadBytes(exe);
  const std::size_t at = bytes.find(name);
  if (at == std::string::npos || bytes.find(name, at + 1) != std::string::npos) return false;
  bytes[at] = 'X';
  WriteBytes(exe, bytes);
  return ReadBytes(exe) == bytes;
}

// Without its form the program cannot build its windows. The work comes
// first, so it is done; then the program ends quietly with status 0.
TEST_F(HostileTest, ALauncherWithoutItsFormStartsTheProgramAndEndsWithStatusZero) {
  const std::string folder = root_ + "Games\\";
  const std::string exe = PlaceLauncher(folder);
  ASSERT_TRUE(DamageFormResource(exe));
  PlaceProgram(folder + "Application\\Torvane.exe");

  Child& launcher = Launch(exe);
  EXPECT_EQ(launcher.Wait(kWait), 0u);
  const std::vector<Start> starts = Starts();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].exe, folder + "Application\\Torvane.exe");
}

TEST_F(HostileTest, ACleanupWithoutItsFormCleansAndEndsWithStatusZero) {
  SetRecordText("TorvanePath", disc_);
  SetRecordText("User Code", "1234-5678");
  const std::string exe = root_ + "Dunmora.exe";
  CopyTo(BinDir() + "Dunmora.exe", exe);
  ASSERT_TRUE(DamageFormResource(exe));

  Child cleanup(exe);
  EXPECT_EQ(cleanup.Wait(kWait), 0u);
  EXPECT_TRUE(RecordKeyExists());
  EXPECT_FALSE(RecordValueExists("TorvanePath"));
  EXPECT_FALSE(RecordValueExists("User Code"));
}

// ---- A record changed while the launcher asks for the disc -------------

struct EarlierValue {
  const char* label;
  DWORD type;
  std::string (*bytes)(const std::string& root);
};

class ChangedWhilePromptingTest : public HostileTest,
                                  public testing::WithParamInterface<EarlierValue> {};

TEST_P(ChangedWhilePromptingTest, TheNextLookAfterOkSeesTheNewValue) {
  SetRecordValue("TorvanePath", GetParam().type, GetParam().bytes(root_));
  Child& launcher = Launch(PlaceLauncher(root_ + "Games\\"));
  HWND prompt = ExpectOnlyThePrompt(launcher);
  ASSERT_NE(prompt, nullptr);

  // We are another process to the launcher.
  PlaceProgram(disc_ + "Torvane.exe");
  SetRecordText("TorvanePath", disc_);
  ASSERT_TRUE(Answer(prompt, DialogAnswer::Click));
  ExpectStartsOnly(launcher, disc_ + "Torvane.exe");
}

INSTANTIATE_TEST_SUITE_P(
    Before, ChangedWhilePromptingTest,
    testing::Values(EarlierValue{"folder_without_the_program", REG_SZ,
                                 [](const std::string& root) { return root + "Old\\" + '\0'; }},
                    EarlierValue{"dword", REG_DWORD,
                                 [](const std::string&) { return "\x01\0\0\0"s; }}),
    [](const auto& row) { return std::string(row.param.label); });

// ---- Races and soak ----------------------------------------------------

TEST_F(HostileTest, TwentyLaunchersAtOnceStartTheProgramOnce) {
  const std::string folder = root_ + "Games\\";
  const std::string exe = PlaceLauncher(folder);
  PlaceProgram(folder + "Application\\Torvane.exe");
  constexpr std::size_t kLaunchers = 20;
  for (std::size_t i = 0; i < kLaunchers; ++i) {
    ASSERT_TRUE(Launch(exe, true).started());
  }
  for (Child& launcher : launchers_) {
    ASSERT_TRUE(launcher.Resume());
  }

  Child* left = TheOneLeft(3 * kWait);
  ASSERT_NE(left, nullptr);
  ExpectStartsOnly(*left, folder + "Application\\Torvane.exe");
}

// What one resident launcher holds.
struct Footprint {
  SIZE_T privateBytes;
  std::size_t handles;
};

// Two hundred cycles: Wine runs one in about 0.3 s, so they take about a
// minute.
TEST_F(HostileTest, LaunchAndCloseCyclesLeaveNothingBehind) {
  constexpr std::size_t kCycles = 200;
  constexpr std::size_t kSamples = 5;  // resident launchers measured early and late
  const std::string folder = root_ + "Games\\";
  const std::string exe = PlaceLauncher(folder);
  PlaceProgram(folder + "Application\\Torvane.exe");
  SetEnvironmentVariableA("ORVALEN_TARGET_STAY", nullptr);  // each start ends by itself

  // Start, wait for the program's start, close, expect status 0; measured
  // once resident when asked.
  std::size_t idleWaits = 0;  // Wine's WaitForInputIdle leaves an event handle in its caller
  const auto cycle = [&](std::size_t number, std::vector<Footprint>* samples) {
    Child launcher(exe, "", workDir_);
    ASSERT_TRUE(launcher.started()) << "cycle " << number << ": error " << launcher.error();
    ASSERT_TRUE(WaitForStarts(number + 1)) << "cycle " << number;
    if (samples != nullptr) {
      ASSERT_EQ(WaitForInputIdle(launcher.handle(), kWait), 0u) << "cycle " << number;
      ++idleWaits;
      samples->push_back({PrivateBytes(launcher.handle()), HandlesByProcess()[launcher.pid()]});
    }
    // The application window comes just after the start; a close posted
    // before the launcher reaches its message loop waits there.
    HWND application = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (application = ApplicationWindow(launcher.pid())) != nullptr; },
                        kWait))
        << "cycle " << number;
    PostMessageW(application, WM_CLOSE, 0, 0);
    ASSERT_EQ(launcher.Wait(kWait), 0u) << "cycle " << number;
  };

  // The first cycle pays for what Wine and our measuring set up once.
  std::vector<Footprint> early, late;
  cycle(0, &early);
  early.clear();
  if (HasFatalFailure()) return;
  const DWORD self = GetCurrentProcessId();
  const std::size_t windowsBefore = AllTopLevelWindows();
  const std::map<DWORD, std::size_t> handlesBefore = HandlesByProcess();
  idleWaits = 0;
  for (std::size_t number = 1; number < kCycles; ++number) {
    cycle(number, number <= kSamples ? &early : number >= kCycles - kSamples ? &late : nullptr);
    if (HasFatalFailure()) return;
  }

  EXPECT_TRUE(WaitFor([&] { return ProcessesUnder(root_).empty(); }, kWait));
  EXPECT_EQ(ParseLog(ReadBytes(log_)).size(), kCycles);
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, "Orvalen");
  EXPECT_EQ(mutex, nullptr) << "someone still holds the launchers' mutex";
  if (mutex != nullptr) CloseHandle(mutex);
  EXPECT_LE(AllTopLevelWindows(), windowsBefore);

  // Handles: a leak per cycle would show in the hundreds. Here, none beyond
  // Wine's own leak and the few it opens once; in the other processes that
  // were there before, less than one for every four cycles (Wine's service
  // manager gains a few as its helper processes come and go).
  constexpr std::size_t kOpenedOnce = 4;
  std::map<DWORD, std::size_t> handlesAfter = HandlesByProcess();
  EXPECT_LE(handlesAfter[self], handlesBefore.at(self) + idleWaits + kOpenedOnce);
  std::size_t gained = 0;
  for (const auto& [pid, before] : handlesBefore) {
    if (pid != self && handlesAfter[pid] > before) gained += handlesAfter[pid] - before;
  }
  EXPECT_LT(gained, kCycles / 4);

  // Private memory and handles of a resident launcher stay flat; medians
  // shrug off a stray sample.
  const auto median = [](std::vector<Footprint> samples, auto field) {
    std::sort(samples.begin(), samples.end(),
              [&](const Footprint& a, const Footprint& b) { return a.*field < b.*field; });
    return samples[samples.size() / 2].*field;
  };
  ASSERT_EQ(early.size(), kSamples);
  ASSERT_EQ(late.size(), kSamples);
  EXPECT_LE(median(late, &Footprint::privateBytes),
            median(early, &Footprint::privateBytes) + 64 * 1024);
  EXPECT_LE(median(late, &Footprint::handles), median(early, &Footprint::handles));
}

// ---- The cleanup while the launcher asks for the disc ------------------

struct CleanupCase {
  const char* label;
  const char* marker;  // "Uninstall", or nullptr for none
  bool spared;
};

class CleanupWhilePromptingTest : public HostileTest,
                                  public testing::WithParamInterface<CleanupCase> {};

TEST_P(CleanupWhilePromptingTest, DeletesWhatItShouldAndTheNextLookFollows) {
  SetRecordText("TorvanePath", disc_);
  SetRecordText("User Code", "1234-5678");
  if (GetParam().marker != nullptr) SetRecordText("Uninstall", GetParam().marker);
  Child& launcher = Launch(PlaceLauncher(root_ + "Games\\"));
  HWND prompt = ExpectOnlyThePrompt(launcher);
  ASSERT_NE(prompt, nullptr);

  Child cleanup(BinDir() + "Dunmora.exe");
  ASSERT_TRUE(cleanup.started());
  EXPECT_EQ(cleanup.Wait(kWait), 0u);
  EXPECT_FALSE(RecordValueExists("Uninstall"));
  EXPECT_EQ(RecordValueExists("TorvanePath"), GetParam().spared);
  EXPECT_EQ(RecordValueExists("User Code"), GetParam().spared);

  // A program in each place: the record, if left, picks the disc's.
  PlaceProgram(disc_ + "Torvane.exe");
  PlaceProgram(workDir_ + "Torvane.exe");
  ASSERT_TRUE(Answer(prompt, DialogAnswer::Click));
  if (GetParam().spared) {
    ExpectStartsOnly(launcher, disc_ + "Torvane.exe");
  } else {
    ExpectStartsOnly(launcher, workDir_ + "Torvane.exe", "\"Torvane.exe\"");
  }
}

INSTANTIATE_TEST_SUITE_P(Markers, CleanupWhilePromptingTest,
                         testing::Values(CleanupCase{"none", nullptr, false},
                                         CleanupCase{"disabled", "Disabled", true}),
                         [](const auto& row) { return std::string(row.param.label); });

// ---- The end of the session --------------------------------------------

enum class SessionEnd { ShutDown, LogOff, Wineboot };

class SessionEndTest : public HostileTest, public testing::WithParamInterface<SessionEnd> {};

TEST_P(SessionEndTest, EndsAResidentLauncherWithStatusZeroLeavingNothing) {
  const std::string folder = root_ + "Games\\";
  PlaceProgram(folder + "Application\\Torvane.exe");
  Child& launcher = Launch(PlaceLauncher(folder));
  ASSERT_TRUE(WaitForStarts(1));
  ASSERT_EQ(WaitForInputIdle(launcher.handle(), kWait), 0u);
  const std::vector<HWND> windows = TopLevelWindows(launcher.pid());
  ASSERT_FALSE(windows.empty());

  if (GetParam() == SessionEnd::Wineboot) {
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
    const LPARAM reason = GetParam() == SessionEnd::LogOff ? ENDSESSION_LOGOFF : 0;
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
  EXPECT_EQ(Starts().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ends, SessionEndTest,
                         testing::Values(SessionEnd::ShutDown, SessionEnd::LogOff,
                                         SessionEnd::Wineboot),
                         [](const auto& row) {
                           switch (row.param) {
                             case SessionEnd::ShutDown:
                               return "ShutDown";
                             case SessionEnd::LogOff:
                               return "LogOff";
                             case SessionEnd::Wineboot:
                               return "Wineboot";
                           }
                           return "?";
                         });

}  // namespace
