// CloseLauncher.dll: the Windows Installer example's way to close a
// resident Kelvaro before its file is replaced or removed (Orvalen.wxs runs
// its CloseLauncher entry from the Binary table; the DLL is not installed).
// It asks as the launcher's user would: a launcher asking for the disc has
// its prompt closed, as by the prompt's title-bar close (that counts as
// Cancel, and the launcher ends); a resident one gets WM_CLOSE on its
// application window, the hidden top-level window of class "TApplication"
// titled "Kelvaro", and ends with status 0. It then waits for the process
// to end, so that the file is free. An installer running as another
// account (a standard user typed an administrator's password) may be
// refused the process, while its messages still arrive: then it asks all
// the same and waits for the process id to leave the process list (a
// snapshot needs no rights on the process). No kill: a launcher that does
// not end in time is left as it is.
#include <windows.h>

#include <tlhelp32.h>

namespace {

constexpr DWORD kPatience = 10000;  // ms in all per launcher
constexpr DWORD kRound = 250;       // ms between two asks
constexpr DWORD kReply = 2000;      // ms a window may take to answer

struct Owner {
  DWORD pid;
};

// Closes the dialog boxes of the launcher's own process: while the disc
// prompt is up, the application window ignores WM_CLOSE. Another program's
// box of the same caption is never touched.
BOOL CALLBACK CloseBoxOf(HWND window, LPARAM owner) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  char windowClass[16] = {};
  if (pid == reinterpret_cast<const Owner*>(owner)->pid &&
      GetClassNameA(window, windowClass, sizeof windowClass) > 0 &&
      lstrcmpA(windowClass, "#32770") == 0) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutA(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, kReply, &ignored);
  }
  return TRUE;
}

// Whether process `pid` is still in the system's process list. A list that
// cannot be taken counts as holding it: the wait then runs to its bound.
bool Listed(DWORD pid) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return true;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  bool listed = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !listed;
       more = Process32NextW(snapshot, &entry)) {
    listed = entry.th32ProcessID == pid;
  }
  CloseHandle(snapshot);
  return listed;
}

// Closes the launcher whose window is found; true once it has ended (its
// process signalled, or, when it cannot be opened, its id gone from the
// process list).
bool CloseOne() {
  HWND window = FindWindowA("TApplication", "Kelvaro");
  if (window == nullptr) return false;
  Owner owner = {0};
  GetWindowThreadProcessId(window, &owner.pid);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, owner.pid);
  // Asked again each round: the prompt may come back between two looks
  // for the disc, and a WM_CLOSE sent while it is up is ignored.
  bool ended = false;
  const DWORD start = GetTickCount();
  while (!ended && GetTickCount() - start < kPatience) {
    EnumWindows(CloseBoxOf, reinterpret_cast<LPARAM>(&owner));
    DWORD_PTR ignored = 0;
    if (IsWindow(window)) {
      SendMessageTimeoutA(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, kReply, &ignored);
    }
    if (process != nullptr) {
      ended = WaitForSingleObject(process, kRound) == WAIT_OBJECT_0;
    } else {
      if (Listed(owner.pid)) Sleep(kRound);
      ended = !Listed(owner.pid);
    }
  }
  if (process != nullptr) CloseHandle(process);
  return ended;
}

}  // namespace

// A custom action's entry: UINT WINAPI (MSIHANDLE). The handle is not used,
// so msi.h is not needed; linked with --kill-at, the i686 export carries no
// @4. The installation goes on whatever happened here.
extern "C" __declspec(dllexport) UINT WINAPI CloseLauncher(ULONG /*installer*/) {
  // One launcher runs at a time (its named mutex); a few rounds cover one
  // started while the first was ending.
  for (int round = 0; round < 4 && CloseOne(); ++round) {
  }
  return ERROR_SUCCESS;
}
