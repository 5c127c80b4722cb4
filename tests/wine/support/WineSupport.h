// What the Windows-side tests and the benchmark driver share (no GoogleTest
// here): the installation record in the real registry, scratch folders and
// files, child processes.
#pragma once

#include <windows.h>

#include <string>

namespace winetest {

constexpr char kRecordKey[] = "SOFTWARE\\Quillery\\Orvalen";

// The registry view the programs under test read the record from, and so
// the one the fixtures write it to: the 64-bit view for the x86_64 twins,
// the 32-bit one (WOW6432Node, where a 32-bit installer writes it on 64-bit
// Windows) when ORVALEN_RECORD_VIEW=32 says the programs are the i686 ones.
REGSAM RecordView();  // KEY_WOW64_64KEY or KEY_WOW64_32KEY
REGSAM OtherView();   // the view the programs must not read

// The installation record (HKLM), in `view`.
void DeleteRecordKey(REGSAM view = RecordView());
void CreateRecordKey(REGSAM view = RecordView());
bool RecordKeyExists(REGSAM view = RecordView());
// Both true when the value was written.
bool SetRecordValue(const char* name, DWORD type, const std::string& bytes,
                    REGSAM view = RecordView());
// REG_SZ, NUL added
bool SetRecordText(const char* name, const std::string& text, REGSAM view = RecordView());
// The same through the wide call, as installers write it.
bool SetRecordWideText(const char* name, const std::wstring& text, REGSAM view = RecordView());
bool RecordValueExists(const char* name, REGSAM view = RecordView());

// Every bounded wait of the tests is meant for this machine; under an
// emulated CPU everything is many times slower, so ORVALEN_WAIT_SCALE (a
// whole number, 1 when unset) stretches them all alike.
DWORD WaitScale();
inline DWORD Scaled(DWORD ms) { return ms * WaitScale(); }

// The environment variable `name`, empty when unset or too long for a path.
std::string EnvironmentText(const char* name);

// Files and folders, by absolute paths in the ANSI code page. They reach
// past MAX_PATH ("\\?\" and the wide calls), as the long-path tests need.
std::wstring Wide(const std::string& ansi);
std::string BinDir();  // folder of the running test executable, with final backslash
std::string MakeScratchDir(const std::string& prefix);  // fresh, under the temp folder
void RemoveTree(const std::string& path);
void MakeDirs(const std::string& path);  // every missing folder on the way
void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);  // empty when missing
bool FileExistsAt(const std::string& path);
bool CopyTo(const std::string& from, const std::string& to);  // makes the folders; true when copied

// A started child process; killed when dropped if still running.
class Child {
 public:
  Child() = default;
  // Starts `exe` (quoted) with `args` in `cwd` (empty: ours); `suspended`
  // holds its first thread until Resume().
  Child(const std::string& exe, const std::string& args = "", const std::string& cwd = "",
        bool suspended = false);
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  bool started() const { return process_ != nullptr; }
  DWORD error() const { return error_; }  // why it did not start
  DWORD pid() const { return pid_; }
  HANDLE handle() const { return process_; }
  // Exit code, or STILL_ACTIVE when it has not ended within `ms`.
  DWORD Wait(DWORD ms);
  void Kill();
  bool Resume();

 private:
  HANDLE process_ = nullptr;
  HANDLE thread_ = nullptr;  // kept only while suspended
  DWORD pid_ = 0;
  DWORD error_ = 0;
};

// Looks at `done` until it holds or `ms` pass, first after 20 ms, then at
// pauses that double up to `longest`. Time is read from the clock, not
// counted in sleeps: on a slow machine each look itself can take longer
// than the sleep.
template <class F>
bool PollUntil(F done, DWORD ms, DWORD longest) {
  const ULONGLONG start = GetTickCount64();
  for (DWORD pause = 20;; pause = pause * 2 < longest ? pause * 2 : longest) {
    if (done()) return true;
    if (GetTickCount64() - start >= ms) return false;
    Sleep(pause);
  }
}

// Waits for `done`, at pauses of up to 20 ms scaled. Under an emulated CPU
// each look costs many times more: looking every 20 ms, the guest's drivers
// took a third more CPU time when the emulator got a third of a core, as it
// does beside the rest of the test command.
template <class F>
bool WaitFor(F done, DWORD ms) {
  return PollUntil(done, ms, Scaled(20));
}

// Every 20 ms, whatever the scale: for a watch that must not miss what
// passes by (a window shown for a moment).
template <class F>
bool WatchUntil(F done, DWORD ms) {
  return PollUntil(done, ms, 20);
}

}  // namespace winetest
