/*
 * Reads test settings from the environment, edits one registry key, handles scratch files and runs
 * child processes. The public record functions each open the key in the view they are given and
 * close it before returning, so no registry handle outlives a call. Folder removal and creation,
 * copying and the existence check go through Extended, which lifts the usual path length limit. A
 * Child owns its process handle, and a thread handle while suspended; moving hands them over, and
 * Kill, which the destructor also calls, ends the process and gives them up.
 */
#include "WineSupport.h"

#include <cstdlib>
#include <utility>
#include <vector>

namespace winetest {

namespace {

DWORD EnvNumber(const char* name, DWORD fallback) {
  char text[32] = {};
  const DWORD length = GetEnvironmentVariableA(name, text, sizeof text);
  // When the buffer is too small the call returns the size it needs, so a length at or past the
  // buffer's size means the text was not stored.
  if (length == 0 || length >= sizeof text) return fallback;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  // The whole text must be a number above 0: "32x" and "0" both give the fallback, so WaitScale
  // cannot turn waits into nothing.
  return *end == '\0' && value > 0 ? static_cast<DWORD>(value) : fallback;
}

// The record's key, made when missing; nullptr on failure.
HKEY CreatedRecordKey(REGSAM view) {
  HKEY key = nullptr;
  // Opens the key when it is already there, keeping its values. The caller closes the handle.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return nullptr;
  }
  return key;
}

}  // namespace

std::string EnvironmentText(const char* name) {
  char value[MAX_PATH * 2] = {};
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  return length < sizeof value ? std::string(value, length) : std::string();
}

REGSAM RecordView() {
  // Read once per process; a later change of the variable has no effect.
  static const REGSAM view =
      EnvNumber("ORVALEN_RECORD_VIEW", 64) == 32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
  return view;
}

REGSAM OtherView() { return RecordView() == KEY_WOW64_32KEY ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

DWORD WaitScale() {
  static const DWORD scale = EnvNumber("ORVALEN_WAIT_SCALE", 1);
  return scale;
}

void DeleteRecordKey(REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_ALL_ACCESS | view, &key) ==
      ERROR_SUCCESS) {
    // Empties the key of values and subkeys first, because RegDeleteKeyExA below refuses a key
    // that still has subkeys.
    RegDeleteTreeA(key, nullptr);
    RegCloseKey(key);
  }
  RegDeleteKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, view, 0);
}

void CreateRecordKey(REGSAM view) {
  if (HKEY key = CreatedRecordKey(view)) RegCloseKey(key);
}

bool RecordKeyExists(REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

// Stores the bytes exactly as given, so a string type gets a terminator only if `bytes` holds one.
bool SetRecordValue(const char* name, DWORD type, const std::string& bytes, REGSAM view) {
  HKEY key = CreatedRecordKey(view);
  if (key == nullptr) return false;
  const LONG written = RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                                      static_cast<DWORD>(bytes.size()));
  RegCloseKey(key);
  return written == ERROR_SUCCESS;
}

bool SetRecordText(const char* name, const std::string& text, REGSAM view) {
  // The added NUL becomes part of the string's size: "abc" is written as 4 bytes.
  return SetRecordValue(name, REG_SZ, text + '\0', view);
}

bool SetRecordWideText(const char* name, const std::wstring& text, REGSAM view) {
  HKEY key = CreatedRecordKey(view);
  if (key == nullptr) return false;
  const LONG written = RegSetValueExW(key, Wide(name).c_str(), 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(text.c_str()),
                                      static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return written == ERROR_SUCCESS;
}

bool RecordValueExists(const char* name, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRecordKey, 0, KEY_READ | view, &key) != ERROR_SUCCESS) {
    return false;
  }
  // With no type, data or size asked for, the query only tells whether the value is there.
  const bool exists = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return exists;
}

std::string BinDir() {
  std::vector<char> path(32768);
  DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
  std::string full(path.data(), n);
  return full.substr(0, full.rfind('\\') + 1);
}

std::string MakeScratchDir(const std::string& prefix) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  static unsigned counter = 0;
  // The process id keeps test processes running side by side apart, and the counter keeps calls
  // within one process apart.
  std::string dir = std::string(temp) + prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(++counter) + "\\";
  // An earlier process with the same id may have left a folder of this name behind.
  RemoveTree(dir);
  MakeDirs(dir);
  return dir;
}

std::wstring Wide(const std::string& ansi) {
  const int size = static_cast<int>(ansi.size());
  // The first call only measures. Given an explicit size, it counts no terminator, so the string
  // gets exactly the converted characters.
  const int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (length > 0) MultiByteToWideChar(CP_ACP, 0, ansi.data(), size, &wide[0], length);
  return wide;
}

namespace {

// The prefix turns off path normalisation, so `path` must be absolute, with backslashes and no "."
// or ".." parts.
std::wstring Extended(const std::string& path) { return L"\\\\?\\" + Wide(path); }

void RemoveTreeW(const std::wstring& base) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((base + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      // Following these two entries would recurse into the same folder or its parent.
      if (name == L"." || name == L"..") continue;
      const std::wstring child = base + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTreeW(child);
      } else {
        // DeleteFileW fails on a read-only file, so the attribute is cleared first.
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search, &found));
    // The open search holds the folder, so it is closed before the folder is removed.
    FindClose(search);
  }
  RemoveDirectoryW(base.c_str());
}

}  // namespace

void RemoveTree(const std::string& path) {
  std::string base = path;
  if (!base.empty() && base.back() == '\\') base.pop_back();
  RemoveTreeW(Extended(base));
}

void MakeDirs(const std::string& path) {
  // Starts past the drive root, "C:\". For "C:\a\b\" it makes "C:\a" at 4 and "C:\a\b" at 6; the
  // try at 7 finds the folder there, and that failure is ignored.
  for (std::size_t i = 3; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\') {
      CreateDirectoryW(Extended(path.substr(0, i)).c_str(), nullptr);
    }
  }
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

std::string ReadBytes(const std::string& path) {
  // Sharing writes lets a file be read while another process still has it open for writing.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(file);
  return bytes;
}

// True for a folder as well as for a file.
bool FileExistsAt(const std::string& path) {
  return GetFileAttributesW(Extended(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool CopyTo(const std::string& from, const std::string& to) {
  MakeDirs(to.substr(0, to.rfind('\\') + 1));
  return CopyFileW(Extended(from).c_str(), Extended(to).c_str(), FALSE) != FALSE;
}

Child::Child(const std::string& exe, const std::string& args, const std::string& cwd,
             bool suspended) {
  // The quotes keep a path with spaces together as the first argument.
  std::string commandLine = "\"" + exe + "\"" + (args.empty() ? "" : " " + args);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  // Wine now and then fails a start with an internal error that a second
  // try gets past; any other error is the answer.
  DWORD error = 0;
  for (int attempt = 1; attempt <= 3; ++attempt) {
    if (CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE,
                       suspended ? CREATE_SUSPENDED : 0, nullptr,
                       cwd.empty() ? nullptr : cwd.c_str(), &startup, &info)) {
      error = 0;
      break;
    }
    error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR) break;
    Sleep(500);
  }
  // On failure only error_ is set, so started() stays false and pid() stays 0.
  if (error == 0) {
    if (suspended) {
      thread_ = info.hThread;
    } else {
      CloseHandle(info.hThread);
    }
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
  } else {
    error_ = error;
  }
}

bool Child::Resume() {
  if (thread_ == nullptr) return false;
  const bool resumed = ResumeThread(thread_) != static_cast<DWORD>(-1);
  // The handle is given up whether or not the thread resumed, so a second call returns false.
  CloseHandle(std::exchange(thread_, nullptr));
  return resumed;
}

// The source is left without handles, so its destructor does not kill the child that moved here.
Child::Child(Child&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)),
      thread_(std::exchange(other.thread_, nullptr)),
      pid_(std::exchange(other.pid_, 0)),
      error_(other.error_) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // The child held so far is ended before its handles are overwritten. The check above keeps
    // self-assignment from killing the child it should keep.
    Kill();
    process_ = std::exchange(other.process_, nullptr);
    thread_ = std::exchange(other.thread_, nullptr);
    pid_ = std::exchange(other.pid_, 0);
    error_ = other.error_;
  }
  return *this;
}

Child::~Child() { Kill(); }

DWORD Child::Wait(DWORD ms) {
  // Also the answer when there is no process: one that never started, or one already dropped by
  // Kill.
  if (process_ == nullptr) return STILL_ACTIVE;
  if (WaitForSingleObject(process_, ms) != WAIT_OBJECT_0) return STILL_ACTIVE;
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process_, &code);
  return code;
}

void Child::Kill() {
  if (thread_ != nullptr) CloseHandle(std::exchange(thread_, nullptr));
  if (process_ == nullptr) return;
  // A child that has already ended is not terminated, only its handle is closed.
  if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
    TerminateProcess(process_, 1);
    // TerminateProcess only starts the end; waiting lets the process let go of its files before a
    // caller removes them.
    WaitForSingleObject(process_, Scaled(20000));
  }
  CloseHandle(process_);
  // Makes a further Kill do nothing, as when the destructor follows an explicit one. The pid is
  // kept.
  process_ = nullptr;
}

}  // namespace winetest
