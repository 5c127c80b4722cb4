// Each installer example's close of the launcher when the installer may
// not open the launcher's process, as when it runs as another account (a
// standard user typed an administrator's password) while its messages
// still arrive: the close is asked all the same, the installer goes on
// only once the launcher's process has ended (its id gone from the process
// list), and the launcher ends with status 0. The launcher is made to
// linger after its windows have gone (linger.dll, loaded into it), as a
// process whose end takes a moment: a close that waited only for the
// window would return too early. Wine grants any process SYNCHRONIZE on
// any other, so the refusal is made here: in CloseLauncher.dll, loaded
// into this driver, its import of OpenProcess is replaced by one that
// refuses; the NSIS and Inno Setup examples' close is built alone with
// OpenProcess given process id 0, which it refuses (close-only.cmake).
//
// Rows: the Windows Installer custom action and the NSIS close beside this
// driver (x86_64); the Inno Setup close where its 32-bit compiler runs
// (the guest, with the shipped i686 programs), compiled there.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "DialogDriver.h"
#include "Launches.h"
#include "WineSupport.h"

namespace {

using winetest::Child;
using winetest::kWait;

// What one close may take before it counts as hung (scaled): its own
// patience is 10 s, and up to 4 s more for a hung launcher.
constexpr DWORD kCloseLimit = 40000;

// Runs a program to its end; its exit status. One still running after
// kCloseLimit fails the test and is ended.
DWORD RunBounded(const std::string& exe, const std::string& args) {
  Child child(exe, args);
  EXPECT_TRUE(child.started()) << exe << ": error " << child.error();
  const DWORD status = child.Wait(winetest::Scaled(kCloseLimit));
  if (status == static_cast<DWORD>(STILL_ACTIVE)) {
    ADD_FAILURE() << exe << " " << args << ": still running, ended";
    child.Kill();
  }
  return status;
}

// The refusal put in CloseLauncher.dll's place of OpenProcess, counting
// its calls.
int refusals = 0;
HANDLE WINAPI RefusedOpenProcess(DWORD, BOOL, DWORD) {
  ++refusals;
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

// Points `module`'s import of kernel32's `name` at `replacement`; false
// when the module does not import it.
bool ReplaceImport(HMODULE module, const char* name, void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;
  for (auto* library =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       library->Name != 0; ++library) {
    if (lstrcmpiA(reinterpret_cast<const char*>(base + library->Name), "kernel32.dll") != 0)
      continue;
    auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
      DWORD was = 0;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &was)) {
        return false;
      }
      slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, was, &was);
      return true;
    }
  }
  return false;
}

// Loads linger.dll into the launcher (a thread of its own running
// LoadLibraryW there): at its end the launcher's process then stays some
// seconds after its windows have gone. Only into a launcher of this
// driver's own machine: the guest's i686 launcher cannot load it, and
// lingers as it does.
void MakeLinger(const Child& launcher) {
  BOOL ours = FALSE;
  BOOL its = FALSE;
  IsWow64Process(GetCurrentProcess(), &ours);
  IsWow64Process(launcher.handle(), &its);
  if (ours != its) return;
  const std::wstring dll = winetest::Wide(winetest::BinDir() + "linger.dll");
  const SIZE_T bytes = (dll.size() + 1) * sizeof(wchar_t);
  void* remote = VirtualAllocEx(launcher.handle(), nullptr, bytes, MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(remote, nullptr) << "error " << GetLastError();
  ASSERT_TRUE(WriteProcessMemory(launcher.handle(), remote, dll.c_str(), bytes, nullptr));
  // kernel32 lies at the same place in every process of a session.
  const auto load = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "LoadLibraryW")));
  const HANDLE thread = CreateRemoteThread(launcher.handle(), nullptr, 0, load, remote, 0, nullptr);
  ASSERT_NE(thread, nullptr) << "error " << GetLastError();
  EXPECT_EQ(WaitForSingleObject(thread, kWait), WAIT_OBJECT_0);
  DWORD loaded = 0;
  GetExitCodeThread(thread, &loaded);
  CloseHandle(thread);
  EXPECT_NE(loaded, 0u) << "linger.dll was not loaded into the launcher";
}

// One installer example's close, run to its end.
class Close {
 public:
  virtual ~Close() = default;
  virtual void Run() const = 0;
};

// The Windows Installer example's custom action, called as Windows
// Installer calls it, in this process.
class CustomAction : public Close {
 public:
  void Run() const override {
    HMODULE dll = LoadLibraryA((winetest::BinDir() + "CloseLauncher.dll").c_str());
    ASSERT_NE(dll, nullptr) << "CloseLauncher.dll: error " << GetLastError();
    ASSERT_TRUE(ReplaceImport(dll, "OpenProcess", reinterpret_cast<void*>(&RefusedOpenProcess)));
    using Entry = UINT(WINAPI*)(ULONG);
    // Through a plain function pointer type: GetProcAddress's own is FARPROC.
    const auto entry =
        reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddress(dll, "CloseLauncher")));
    ASSERT_NE(entry, nullptr);
    refusals = 0;
    EXPECT_EQ(entry(0), static_cast<UINT>(ERROR_SUCCESS));
    EXPECT_GT(refusals, 0) << "the custom action never asked for the process";
    FreeLibrary(dll);
  }
};

class Nsis : public Close {
 public:
  void Run() const override {
    EXPECT_EQ(RunBounded(winetest::BinDir() + "close-only-nsis.exe", "/S"), 0u);
  }
};

// ISCC and its setups are 32-bit: compiled where they run, the first time,
// from the compiler and the script handed in beside the driver.
class InnoSetup : public Close {
 public:
  void Run() const override {
    const std::string bin = winetest::BinDir();
    const std::string setup = bin + "close-only-inno.exe";
    if (!winetest::FileExistsAt(setup)) {
      const std::string folder = bin.substr(0, bin.size() - 1);
      ASSERT_EQ(
          RunBounded(bin + "innosetup\\ISCC.exe",
                     "/Q \"/O" + folder + "\" /Fclose-only-inno \"" + bin + "close-only.iss\""),
          0u)
          << "ISCC close-only.iss";
    }
    const std::string log = bin + "close-only-inno.log";
    DeleteFileA(log.c_str());
    EXPECT_EQ(RunBounded(setup, "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART \"/LOG=" + log + "\""),
              0u)
        << winetest::ReadBytes(log);
  }
};

struct CloseCase {
  const char* label;
  const Close* close;
};

void PrintTo(const CloseCase& closeCase, std::ostream* out) { *out << closeCase.label; }

const CustomAction kCustomAction;
const Nsis kNsis;
const InnoSetup kInnoSetup;

// The Inno Setup row only where its compiler runs: with the shipped i686
// programs, which read the 32-bit view (the guest).
std::vector<CloseCase> Cases() {
  std::vector<CloseCase> cases = {{"WindowsInstaller", &kCustomAction}, {"Nsis", &kNsis}};
  if (winetest::RecordView() == KEY_WOW64_32KEY) cases.push_back({"InnoSetup", &kInnoSetup});
  return cases;
}

class RefusedCloseTest : public winetest::LaunchFixture,
                         public testing::WithParamInterface<CloseCase> {
 protected:
  void SetUp() override {
    LaunchFixture::SetUp();
    folder_ = root_ + "Orvalen\\";
    winetest::CopyTo(winetest::BinDir() + "Kelvaro.exe", folder_ + "Kelvaro.exe");
  }

  Child& StartLauncher() { return Launch(folder_ + "Kelvaro.exe"); }

  // Runs the close on a launcher made to linger; its process must have
  // ended when the close returns, as a user's close ends it.
  void ExpectClosed(Child& launcher) {
    MakeLinger(launcher);
    GetParam().close->Run();
    EXPECT_EQ(winetest::ApplicationWindow(launcher.pid()), nullptr)
        << "the close returned with the launcher's window still there";
    EXPECT_EQ(WaitForSingleObject(launcher.handle(), 0), WAIT_OBJECT_0)
        << "the close returned with the launcher's process still running";
    EXPECT_EQ(launcher.Wait(kWait), 0u) << "the launcher was not closed";
  }

  std::string folder_;  // the launcher's, with its final backslash
};

TEST_P(RefusedCloseTest, ClosesAResidentLauncher) {
  PlaceProgram(folder_ + "Application\\Torvane.exe");
  Child& launcher = StartLauncher();
  ASSERT_TRUE(WaitForStarts(1));
  ASSERT_TRUE(winetest::WaitUntilResident(launcher));
  ExpectClosed(launcher);
}

// The prompt ignores a close of the application window: its own close
// (Cancel) ends the launcher.
TEST_P(RefusedCloseTest, ClosesALauncherAskingForTheDisc) {
  Child& launcher = StartLauncher();
  ASSERT_NE(winetest::WaitForDialog(launcher.pid(), L"Confirm", kWait), nullptr);
  ExpectClosed(launcher);
}

INSTANTIATE_TEST_SUITE_P(Engines, RefusedCloseTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<CloseCase>& row) {
                           return std::string(row.param.label);
                         });

}  // namespace
