// CloseLauncher.dll: the Windows Installer example's way to close a
// resident Kelvaro before its file is removed (Orvalen.wxs runs its
// CloseLauncher entry from the Binary table; the DLL is not installed). It
// asks as a user's own close would: WM_CLOSE to the launcher's application
// window, the hidden top-level window of class "TApplication" titled
// "Kelvaro", which the launcher answers by ending with status 0. It then
// waits for the process to end, so that the file is free when RemoveFiles
// comes. No kill: a launcher that does not end in time is left as it is.
#include <windows.h>

namespace {

constexpr DWORD kPatience = 10000;  // ms per launcher; it ends on the one message

// Closes the launcher whose window is found; true once it has ended.
bool CloseOne() {
  HWND window = FindWindowA("TApplication", "Kelvaro");
  if (window == nullptr) return false;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, kPatience, &ignored);
  if (process == nullptr) return false;
  const bool ended = WaitForSingleObject(process, kPatience) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

}  // namespace

// A custom action's entry: UINT WINAPI (MSIHANDLE). The handle is not used,
// so msi.h is not needed; linked with --kill-at, the i686 export carries no
// @4. The removal goes on whatever happened here.
extern "C" __declspec(dllexport) UINT WINAPI CloseLauncher(ULONG /*installer*/) {
  // One launcher runs at a time (its named mutex); a few rounds cover one
  // started while the first was ending.
  for (int round = 0; round < 4 && CloseOne(); ++round) {
  }
  return ERROR_SUCCESS;
}
