// The benchmark driver: run once under Wine by bench/run.sh, it loops
// internally over each measurement and writes one line per sample
// (measure, subject, value) for bench/report.py to summarise.
//
// Every wait has a timeout; any failure ends the run with a message and a
// non-zero status, after killing what it started.
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "WineSupport.h"
#include "stamp.h"

namespace {

// Only reached when something is wrong: Wine can be slow to start a process.
constexpr DWORD kWait = 20000;
// Lets the system finish tearing down the previous run's processes and
// windows before the next one starts.
constexpr DWORD kSettle = 150;

struct Options {
  std::string kelvaroBefore;  // optional: an earlier build, measured beside
  std::string kelvaro, dunmora, launchBaseline, launchBaselineWindow, promptBaseline,
      cleanupBaseline, cleanupBaselineWindow, target, out;
  int runs = 30;
  int warmups = 3;
  int residentRuns = 5;
  DWORD residentMs = 10000;
  int clockTicks = 100;  // Linux's USER_HZ, the unit of /proc/<pid>/stat times
};

std::vector<HANDLE> children;  // started and not yet ended, killed on failure
FILE* out = nullptr;
LONGLONG frequency = 1;

void KillChildren() {
  for (HANDLE child : children) {
    TerminateProcess(child, 1);
    WaitForSingleObject(child, kWait);
    CloseHandle(child);
  }
  children.clear();
}

[[noreturn]] void Fail(const std::string& what) {
  const DWORD error = GetLastError();
  std::fprintf(stderr, "bench_driver: %s (last error %lu)\n", what.c_str(),
               static_cast<unsigned long>(error));
  KillChildren();
  if (out != nullptr) std::fclose(out);
  std::exit(2);
}

LONGLONG Now() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double Ms(LONGLONG ticks) {
  return static_cast<double>(ticks) * 1000.0 / static_cast<double>(frequency);
}

void Record(const char* measure, const char* subject, double value) {
  std::fprintf(out, "%s\t%s\t%.3f\n", measure, subject, value);
  std::fflush(out);
}

void Progress(const char* what) {
  std::fprintf(stderr, "bench_driver: %s\n", what);
  std::fflush(stderr);
}

// --- files -----------------------------------------------------------------

void Copy(const std::string& from, const std::string& to) {
  if (!winetest::CopyTo(from, to)) Fail("cannot copy " + from + " to " + to);
}

// --- processes ---------------------------------------------------------------

struct Launched {
  HANDLE process = nullptr;
  DWORD pid = 0;
  LONGLONG createdAt = 0;  // performance counter just before CreateProcessA
};

int createRetries = 0;  // failed starts that a second try got past

// Starts `exe` (its quoted path as the command line) in `folder`. Wine now
// and then fails a start with an internal error; one more try gets past it,
// and the counter is read again before it.
Launched Launch(const std::string& exe, const std::string& folder) {
  std::string commandLine = '"' + exe + '"';
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  Launched launched;
  for (int attempt = 1;; ++attempt) {
    launched.createdAt = Now();
    if (CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                       folder.c_str(), &startup, &info)) {
      break;
    }
    if (attempt == 3) Fail("cannot start " + exe);
    std::fprintf(stderr, "bench_driver: starting %s failed (error %lu), trying again\n",
                 exe.c_str(), static_cast<unsigned long>(GetLastError()));
    ++createRetries;
    Sleep(500);
  }
  CloseHandle(info.hThread);
  children.push_back(info.hProcess);
  launched.process = info.hProcess;
  launched.pid = info.dwProcessId;
  return launched;
}

void Forget(HANDLE process) {
  for (auto it = children.begin(); it != children.end(); ++it) {
    if (*it == process) {
      children.erase(it);
      break;
    }
  }
  CloseHandle(process);
}

// Ends a process that is still running (a resident launcher, a prompt).
void Kill(const Launched& launched) {
  TerminateProcess(launched.process, 1);
  if (WaitForSingleObject(launched.process, kWait) != WAIT_OBJECT_0) Fail("a killed process stays");
  Forget(launched.process);
}

// Waits for a process to end by itself; its exit status.
DWORD WaitForEnd(const Launched& launched) {
  if (WaitForSingleObject(launched.process, kWait) != WAIT_OBJECT_0) Fail("a process did not end");
  DWORD status = STILL_ACTIVE;
  GetExitCodeProcess(launched.process, &status);
  Forget(launched.process);
  return status;
}

// The shared section and event through which the stamping target reports.
struct StampChannel {
  HANDLE mapping = nullptr;
  BenchStamp* stamp = nullptr;
  HANDLE event = nullptr;

  void Open() {
    mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                 sizeof(BenchStamp), BENCH_STAMP_MAPPING);
    if (mapping == nullptr) Fail("cannot create the stamp section");
    stamp =
        static_cast<BenchStamp*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(BenchStamp)));
    if (stamp == nullptr) Fail("cannot map the stamp section");
    event = CreateEventA(nullptr, FALSE, FALSE, BENCH_STAMP_EVENT);
    if (event == nullptr) Fail("cannot create the stamp event");
  }
};

StampChannel channel;

// Starts a launcher and waits for the target it starts to report. The
// latency is the target's own stamp minus the counter read just before the
// launcher's creation.
struct TargetStart {
  Launched launcher;
  double latencyMs = 0;
};

TargetStart LaunchUntilTargetRuns(const std::string& exe, const std::string& folder) {
  ResetEvent(channel.event);
  channel.stamp->counter = 0;
  channel.stamp->pid = 0;
  TargetStart start;
  start.launcher = Launch(exe, folder);
  HANDLE waits[2] = {channel.event, start.launcher.process};
  const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, kWait);
  if (woke == WAIT_OBJECT_0 + 1) Fail(exe + " ended without starting the target");
  if (woke != WAIT_OBJECT_0) Fail(exe + " did not start the target in time");
  const BenchStamp stamp = *channel.stamp;
  if (stamp.counter == 0) Fail("the target signalled without a stamp");
  start.latencyMs = Ms(stamp.counter - start.launcher.createdAt);
  // The target ends at once: let it, so that runs do not overlap.
  if (HANDLE target = OpenProcess(SYNCHRONIZE, FALSE, stamp.pid)) {
    const DWORD ended = WaitForSingleObject(target, kWait);
    CloseHandle(target);
    if (ended != WAIT_OBJECT_0) Fail("the target did not end");
  }
  return start;
}

// --- the installation record ---------------------------------------------------

using winetest::DeleteRecordKey;
using winetest::RecordValueExists;

// A record as an installation leaves it, with a marker that spares nothing:
// the cleanup takes every step.
void FillRecord() {
  for (const auto& [name, text] : {std::pair<const char*, const char*>{"Uninstall", "Enabled"},
                                   {"TorvanePath", "D:\\Orvalen\\"},
                                   {"User Code", "1234-5678"},
                                   {"Language", "fr"}}) {
    if (!winetest::SetRecordText(name, text)) Fail(std::string("cannot set ") + name);
  }
}

// --- the prompt ------------------------------------------------------------------

// True when process `pid` shows a visible dialog box captioned "Confirm".
// Asks only the window manager: the launcher is sent no message.
bool PromptVisible(DWORD pid) {
  for (HWND window = FindWindowExA(nullptr, nullptr, "#32770", nullptr); window != nullptr;
       window = FindWindowExA(nullptr, window, "#32770", nullptr)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != pid || !IsWindowVisible(window)) continue;
    wchar_t caption[16] = {};
    InternalGetWindowText(window, caption, 16);
    if (std::wcscmp(caption, L"Confirm") == 0) return true;
  }
  return false;
}

// Polled about every millisecond: Wine 8 raises no EVENT_OBJECT_SHOW for
// another process's windows (only EVENT_OBJECT_CREATE), so a win-event
// hook cannot see the box appear. The prompt counts as shown halfway
// between the last look that missed it and the first that saw it.
struct PromptSeen {
  double latencyMs = 0;
  double stepMs = 0;  // between those two looks: the figure's uncertainty
};

PromptSeen PromptOnce(const std::string& exe, const std::string& folder) {
  Launched launcher = Launch(exe, folder);
  const LONGLONG deadline = launcher.createdAt + frequency * kWait / 1000;
  LONGLONG missedAt = launcher.createdAt;
  for (;;) {
    const bool shown = PromptVisible(launcher.pid);
    const LONGLONG lookedAt = Now();
    if (shown) {
      PromptSeen seen;
      seen.latencyMs = Ms((missedAt + lookedAt) / 2 - launcher.createdAt);
      seen.stepMs = Ms(lookedAt - missedAt);
      Kill(launcher);
      return seen;
    }
    missedAt = lookedAt;
    if (lookedAt > deadline) Fail("no prompt in time");
    if (WaitForSingleObject(launcher.process, 1) != WAIT_TIMEOUT)
      Fail("the launcher ended without prompting");
  }
}

// --- what Linux knows of a Windows process ---------------------------------------
// Wine 8 answers GetProcessTimes about another process with the caller's
// own times, and leaves PrivateUsage at 0: the resident cost is read from
// the Unix process behind the Windows one as well.

std::string ReadWhole(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  CloseHandle(file);
  return text;
}

// Numbered entries of a /proc folder (processes, or a process's threads).
std::vector<std::string> NumberedEntries(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos)
      names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && _strnicmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The /proc folder ("Z:\proc\N\") of the Unix process running `exe`:
// Wine gives it the Windows command line, whose first word is the path.
std::string ProcFolderOf(const std::string& exe) {
  for (const std::string& pid : NumberedEntries("Z:\\proc\\")) {
    const std::string folder = "Z:\\proc\\" + pid + "\\";
    const std::string commandLine = ReadWhole(folder + "cmdline");
    if (SameText(commandLine.substr(0, commandLine.find('\0')), exe)) return folder;
  }
  Fail("no Unix process found for " + exe);
}

// The number after `key` in a "Key:   value" text.
double Field(const std::string& text, const std::string& key) {
  const std::size_t at = text.find("\n" + key);
  if (at == std::string::npos) return 0;
  return std::atof(text.c_str() + at + 1 + key.size());
}

struct LinuxUsage {
  double cpuMs = 0;       // time on a CPU, all threads (schedstat, nanoseconds)
  double cpuTicksMs = 0;  // user + system from stat, in clock ticks
  double switches = 0;    // voluntary and forced context switches, all threads
  double rssAnonKiB = 0;  // resident anonymous memory: the private pages in use
};

LinuxUsage UsageOf(const std::string& folder, int clockTicks) {
  LinuxUsage usage;
  for (const std::string& thread : NumberedEntries(folder + "task\\")) {
    const std::string at = folder + "task\\" + thread + "\\";
    usage.cpuMs += std::atof(ReadWhole(at + "schedstat").c_str()) / 1e6;
    const std::string status = ReadWhole(at + "status");
    usage.switches +=
        Field(status, "voluntary_ctxt_switches:") + Field(status, "nonvoluntary_ctxt_switches:");
  }
  // utime and stime are the 14th and 15th fields, after the parenthesised name.
  const std::string stat = ReadWhole(folder + "stat");
  const std::size_t nameEnd = stat.rfind(')');
  if (nameEnd == std::string::npos) Fail("unreadable " + folder + "stat");
  const char* field = stat.c_str() + nameEnd + 2;
  double ticks = 0;
  for (int index = 3; index <= 15 && *field != '\0'; ++index) {
    if (index >= 14) ticks += std::atof(field);
    field = std::strchr(field, ' ');
    if (field == nullptr) break;
    ++field;
  }
  usage.cpuTicksMs = ticks * 1000.0 / clockTicks;
  usage.rssAnonKiB = Field("\n" + ReadWhole(folder + "status"), "RssAnon:");
  return usage;
}

// --- the measures -----------------------------------------------------------------

struct Folders {
  std::string root, work, kelvaro, baseline, prompt, cleanup;
  std::string before, beforePrompt;  // an earlier build of the launcher, when given
};

// Runs body(0) .. body(count - 1), starting one further along on each run,
// so that no subject always follows the same other one.
template <class Body>
void Rotate(int run, int count, Body body) {
  for (int i = 0; i < count; ++i) body((run + i) % count);
}

void MeasureLaunch(const Options& options, const Folders& at) {
  Progress("launch latency");
  DeleteRecordKey();
  // The target started directly, with no launcher between: the floor that
  // process creation under Wine sets for both launchers.
  const std::string exes[5] = {at.kelvaro + "Kelvaro.exe", at.baseline + "launch_baseline.exe",
                               at.baseline + "launch_baseline_window.exe",
                               at.baseline + "Application\\Torvane.exe",
                               at.before + "Kelvaro.exe"};
  const char* names[5] = {"Kelvaro", "baseline", "baseline+window", "direct", "Kelvaro-before"};
  const int count = at.before.empty() ? 4 : 5;
  for (int run = -options.warmups; run < options.runs; ++run) {
    Rotate(run + options.warmups, count, [&](int which) {
      TargetStart start = LaunchUntilTargetRuns(exes[which], at.work);
      if (run >= 0) Record("launch", names[which], start.latencyMs);
      if (which == 3) {
        WaitForEnd(start.launcher);
      } else {
        Kill(start.launcher);  // it holds the mutex
      }
      Sleep(kSettle);
    });
  }
}

// True when drive `root` is a CD-ROM drive with no disc in it.
bool EmptyCdRomDrive(const char* root) {
  return GetDriveTypeA(root) == DRIVE_CDROM &&
         GetFileAttributesA(root) == INVALID_FILE_ATTRIBUTES;
}

// The program missing, beside the launcher and in the record's folder. As
// "Kelvaro" nothing is recorded; as "Kelvaro-search" the record names a
// drive that is gone (the letter moved), so the launcher looks on every
// other CD-ROM drive: bench/run.sh gives the session two, D: and E:, empty.
void MeasurePrompt(const Options& options, const Folders& at) {
  Progress("prompt latency");
  if (!EmptyCdRomDrive("D:\\") || !EmptyCdRomDrive("E:\\")) {
    Fail("D: and E: must be empty CD-ROM drives (bench/run.sh makes them)");
  }
  const std::string exes[4] = {at.prompt + "Kelvaro.exe", at.prompt + "Kelvaro.exe",
                               at.prompt + "prompt_baseline.exe",
                               at.beforePrompt + "Kelvaro.exe"};
  const char* names[4] = {"Kelvaro", "Kelvaro-search", "baseline", "Kelvaro-before"};
  for (int run = -options.warmups; run < options.runs; ++run) {
    Rotate(run + options.warmups, at.before.empty() ? 3 : 4, [&](int which) {
      if (which == 1) {
        if (!winetest::SetRecordText("TorvanePath", "R:\\Application\\")) {
          Fail("cannot set TorvanePath");
        }
      } else {
        DeleteRecordKey();
      }
      const PromptSeen seen = PromptOnce(exes[which], at.work);
      if (run >= 0) {
        Record("prompt", names[which], seen.latencyMs);
        Record("prompt_step", names[which], seen.stepMs);
      }
      Sleep(kSettle);
    });
  }
}

// The search's own calls, as the launcher makes them for a record naming
// R:\Application\ (not there): the drive list, each other drive's type, and
// a look on each CD-ROM drive, with the thread's critical errors failing.
// Timed in this process, apart from everything a process start adds.
void MeasureSearchCalls(const Options& options) {
  Progress("the search's own calls");
  for (int run = -options.warmups; run < options.runs * 10; ++run) {
    const LONGLONG began = Now();
    const DWORD drives = GetLogicalDrives();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      if (letter == 'R' || (drives & (1u << (letter - 'A'))) == 0) continue;
      const char root[] = {letter, ':', '\\', '\0'};
      const DWORD previous = GetThreadErrorMode();
      SetThreadErrorMode(previous | SEM_FAILCRITICALERRORS, nullptr);
      const bool cdrom = GetDriveTypeA(root) == DRIVE_CDROM;
      SetThreadErrorMode(previous, nullptr);
      if (!cdrom) continue;
      const std::string candidate = std::string(root) + "Application\\Torvane.exe";
      SetThreadErrorMode(previous | SEM_FAILCRITICALERRORS, nullptr);
      WIN32_FIND_DATAA found;
      const HANDLE search = FindFirstFileA(candidate.c_str(), &found);
      SetThreadErrorMode(previous, nullptr);
      if (search != INVALID_HANDLE_VALUE) Fail("the empty drives hold the program");
    }
    if (run >= 0) Record("search_calls", "driver", Ms(Now() - began));
  }
}

void MeasureCleanup(const Options& options, const Folders& at) {
  Progress("cleanup time");
  const std::string exes[3] = {at.cleanup + "Dunmora.exe", at.cleanup + "cleanup_baseline.exe",
                               at.cleanup + "cleanup_baseline_window.exe"};
  const char* names[3] = {"Dunmora", "baseline", "baseline+window"};
  for (int run = -options.warmups; run < options.runs; ++run) {
    Rotate(run + options.warmups, 3, [&](int which) {
      DeleteRecordKey();
      FillRecord();
      Sleep(kSettle);
      Launched cleanup = Launch(exes[which], at.work);
      if (WaitForSingleObject(cleanup.process, kWait) != WAIT_OBJECT_0)
        Fail(exes[which] + " did not end");
      const double ms = Ms(Now() - cleanup.createdAt);
      if (WaitForEnd(cleanup) != 0) Fail(exes[which] + " ended with a non-zero status");
      if (RecordValueExists("Uninstall") || RecordValueExists("TorvanePath") || RecordValueExists("User Code") ||
          !RecordValueExists("Language")) {
        Fail(exes[which] + " did not clean the record as expected");
      }
      if (run >= 0) Record("cleanup", names[which], ms);
    });
  }
  DeleteRecordKey();
}

ULONGLONG Value(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// User plus kernel time as GetProcessTimes gives it, in milliseconds.
double ApiCpuMs(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) Fail("GetProcessTimes failed");
  return static_cast<double>(Value(kernel) + Value(user)) / 1e4;
}

PROCESS_MEMORY_COUNTERS_EX MemoryOf(HANDLE process) {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                            sizeof counters)) {
    Fail("GetProcessMemoryInfo failed");
  }
  return counters;
}

void MeasureResident(const Options& options, const Folders& at) {
  Progress("resident cost");
  DeleteRecordKey();
  const std::string exes[2] = {at.kelvaro + "Kelvaro.exe", at.baseline + "launch_baseline.exe"};
  const char* names[2] = {"Kelvaro", "baseline"};
  for (int run = 0; run < options.residentRuns; ++run) {
    Rotate(run, 2, [&](int which) {
      TargetStart start = LaunchUntilTargetRuns(exes[which], at.work);
      const HANDLE process = start.launcher.process;
      // Waiting in its message loop: from here on it is resident.
      if (WaitForInputIdle(process, kWait) != 0) Fail(exes[which] + " never went idle");
      const std::string folder = ProcFolderOf(exes[which]);

      const double apiBefore = ApiCpuMs(process);
      const double ownBefore = ApiCpuMs(GetCurrentProcess());
      const LinuxUsage before = UsageOf(folder, options.clockTicks);
      // It has run to get here: nothing read means /proc could not be read.
      if (before.cpuMs <= 0 || before.switches <= 0) Fail("cannot read " + folder);
      if (WaitForSingleObject(process, options.residentMs) != WAIT_TIMEOUT) {
        Fail(exes[which] + " ended while resident");
      }
      const LinuxUsage after = UsageOf(folder, options.clockTicks);
      const double apiAfter = ApiCpuMs(process);
      const double ownAfter = ApiCpuMs(GetCurrentProcess());
      const PROCESS_MEMORY_COUNTERS_EX memory = MemoryOf(process);

      Record("resident_cpu", names[which], after.cpuMs - before.cpuMs);
      Record("resident_cpu_ticks", names[which], after.cpuTicksMs - before.cpuTicksMs);
      Record("resident_switches", names[which], after.switches - before.switches);
      Record("resident_rss_anon", names[which], after.rssAnonKiB);
      Record("resident_api_cpu", names[which], apiAfter - apiBefore);
      // 1 when what Wine reports for the launcher is in fact the driver's own time.
      Record("resident_api_cpu_is_own", names[which],
             apiBefore == ownBefore && apiAfter == ownAfter);
      Record("resident_api_private", names[which],
             static_cast<double>(memory.PrivateUsage) / 1024.0);
      Record("resident_api_pagefile", names[which],
             static_cast<double>(memory.PagefileUsage) / 1024.0);
      Kill(start.launcher);
      Sleep(kSettle);
    });
  }
}

bool TakeOption(const char* argument, const char* name, std::string* value) {
  const std::size_t length = std::strlen(name);
  if (std::strncmp(argument, name, length) != 0 || argument[length] != '=') return false;
  *value = argument + length + 1;
  return true;
}

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string number;
    if (TakeOption(argv[i], "--kelvaro", &options.kelvaro) ||
        TakeOption(argv[i], "--kelvaro-before", &options.kelvaroBefore) ||
        TakeOption(argv[i], "--dunmora", &options.dunmora) ||
        TakeOption(argv[i], "--launch-baseline", &options.launchBaseline) ||
        TakeOption(argv[i], "--launch-baseline-window", &options.launchBaselineWindow) ||
        TakeOption(argv[i], "--prompt-baseline", &options.promptBaseline) ||
        TakeOption(argv[i], "--cleanup-baseline", &options.cleanupBaseline) ||
        TakeOption(argv[i], "--cleanup-baseline-window", &options.cleanupBaselineWindow) ||
        TakeOption(argv[i], "--target", &options.target) ||
        TakeOption(argv[i], "--out", &options.out)) {
      continue;
    }
    if (TakeOption(argv[i], "--runs", &number)) {
      options.runs = std::atoi(number.c_str());
    } else if (TakeOption(argv[i], "--warmups", &number)) {
      options.warmups = std::atoi(number.c_str());
    } else if (TakeOption(argv[i], "--resident-runs", &number)) {
      options.residentRuns = std::atoi(number.c_str());
    } else if (TakeOption(argv[i], "--resident-ms", &number)) {
      options.residentMs = static_cast<DWORD>(std::atol(number.c_str()));
    } else if (TakeOption(argv[i], "--clock-ticks", &number)) {
      options.clockTicks = std::atoi(number.c_str());
    } else {
      Fail(std::string("unknown argument ") + argv[i]);
    }
  }
  if (options.kelvaro.empty() || options.dunmora.empty() || options.launchBaseline.empty() ||
      options.launchBaselineWindow.empty() || options.promptBaseline.empty() ||
      options.cleanupBaseline.empty() || options.cleanupBaselineWindow.empty() ||
      options.target.empty() || options.out.empty() ||
      options.runs < 1 || options.warmups < 0 || options.residentRuns < 1 ||
      options.residentMs == 0 || options.clockTicks < 1) {
    Fail(
        "usage: bench_driver --kelvaro= [--kelvaro-before=] --dunmora= --launch-baseline= --launch-baseline-window= "
        "--prompt-baseline= "
        "--cleanup-baseline= --cleanup-baseline-window= "
        "--target= --out= [--runs=N --warmups=N --resident-runs=N --resident-ms=MS "
        "--clock-ticks=HZ]");
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  LARGE_INTEGER hz;
  QueryPerformanceFrequency(&hz);
  frequency = hz.QuadPart;

  out = std::fopen(options.out.c_str(), "w");
  if (out == nullptr) Fail("cannot write " + options.out);
  Record("meta_qpc_hz", "driver", static_cast<double>(frequency));

  // Every program in a scratch folder of its own, beside what it looks for.
  char temp[MAX_PATH];
  if (GetTempPathA(MAX_PATH, temp) == 0) Fail("no temp folder");
  Folders at;
  at.root = std::string(temp) + "orvalen-bench-" + std::to_string(GetCurrentProcessId()) + "\\";
  at.work = at.root + "work\\";  // every program's current folder: holds nothing
  at.kelvaro = at.root + "kelvaro\\";
  at.baseline = at.root + "baseline\\";
  at.prompt = at.root + "prompt\\";
  at.cleanup = at.root + "cleanup\\";
  winetest::RemoveTree(at.root);
  winetest::MakeDirs(at.work);
  Copy(options.kelvaro, at.kelvaro + "Kelvaro.exe");
  Copy(options.target, at.kelvaro + "Application\\Torvane.exe");
  Copy(options.launchBaseline, at.baseline + "launch_baseline.exe");
  Copy(options.launchBaselineWindow, at.baseline + "launch_baseline_window.exe");
  Copy(options.target, at.baseline + "Application\\Torvane.exe");
  Copy(options.kelvaro, at.prompt + "Kelvaro.exe");
  Copy(options.promptBaseline, at.prompt + "prompt_baseline.exe");
  if (!options.kelvaroBefore.empty()) {
    at.before = at.root + "before\\";
    at.beforePrompt = at.root + "before-prompt\\";
    Copy(options.kelvaroBefore, at.before + "Kelvaro.exe");
    Copy(options.target, at.before + "Application\\Torvane.exe");
    Copy(options.kelvaroBefore, at.beforePrompt + "Kelvaro.exe");
  }
  Copy(options.dunmora, at.cleanup + "Dunmora.exe");
  Copy(options.cleanupBaseline, at.cleanup + "cleanup_baseline.exe");
  Copy(options.cleanupBaselineWindow, at.cleanup + "cleanup_baseline_window.exe");
  channel.Open();

  // A window of our own for the whole run. Wine starts its desktop process
  // with the first window of a session and ends it once no window is left;
  // without this, every launcher would pay for starting the desktop anew,
  // which a Windows session, whose desktop is always there, never does.
  HWND keeper = CreateWindowExA(0, "STATIC", "bench", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                nullptr, nullptr);
  if (keeper == nullptr) Fail("cannot create the driver's window");

  MeasureLaunch(options, at);
  MeasurePrompt(options, at);
  MeasureSearchCalls(options);
  MeasureCleanup(options, at);
  MeasureResident(options, at);

  Record("meta_create_retries", "driver", createRetries);
  DestroyWindow(keeper);
  DeleteRecordKey();
  winetest::RemoveTree(at.root);
  std::fclose(out);
  Progress("done");
  return 0;
}
