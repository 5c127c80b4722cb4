// The installer examples (installer/) end to end, run by their own engines:
// Windows Installer packages through msiexec, NSIS and Inno Setup installers
// silently. A table of cases, engine by installer bitness, one road each:
// install, the record in the programs' view only, the launcher through the
// shortcut starting the title in its folder, removal with the launcher
// resident, an upgrade with the launcher resident that keeps the user's
// code, and the removal of the upgraded version with the marker set, which
// must run the cleanup once. On the way, a file of the user's in the title's
// folder, which every removal must leave while still finishing, and on some
// rows the title's file held open through the upgrade and the last removal,
// which must then end with the status the integrators' read-me names and
// book what is left for the restart. Beside it, a reinstall before that
// restart, a repair and a rebuild of the same version, a removal while the
// launcher asks for the disc, and the NSIS wizard's language.
//
// The packages lie beside this driver, built for the programs it runs with
// (ORVALEN_RECORD_VIEW): on the host the x86_64 twins and the 64-bit view,
// the 64-bit packages built with the tests' view switch; in the guest the
// shipped i686 programs and the 32-bit view, with every engine's 32-bit and
// 64-bit installers exactly as an integrator builds them from the examples.
// The guest also compiles the Inno Setup ones here (ISCC is 32-bit).
#include <windows.h>

#include <msi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "DialogDriver.h"
#include "Launches.h"
#include "WineSupport.h"

namespace {

using winetest::Child;
using winetest::kWait;

constexpr char kUpgradeCode[] = "{669685FA-65E7-49F1-9FBB-C29D8ABA0BBD}";
constexpr char kInnoUninstallKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
    "{9D593B03-2610-4FAB-BE5F-A7CD76DE47BB}_is1";
constexpr char kNsisUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvalen";
constexpr char kUserCode[] = "1234-5678";
// What one installer run may take before it counts as hung (scaled: in the
// guest fifteen times as long). A hung run is ended with every process it
// left, so that the road ends in bounded time.
constexpr DWORD kInstallerLimit = 40000;
// Done, but some files are replaced or removed only at the next restart.
constexpr DWORD kRestartNeeded = ERROR_SUCCESS_REBOOT_REQUIRED;
// Inno Setup's "restart first": a deletion is booked for one of its files,
// and it writes nothing.
constexpr DWORD kInnoRestartFirst = 8;

std::string KnownFolder(int csidl) {
  char path[MAX_PATH] = {};
  SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

std::string TempFolder() {
  char temp[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, temp);
  return temp;
}

std::string SystemFolder() {
  char path[MAX_PATH] = {};
  GetSystemDirectoryA(path, MAX_PATH);
  return std::string(path) + "\\";
}

// Every example installs the 32-bit programs where 32-bit programs go.
std::string InstallDir() {
  return KnownFolder(CSIDL_PROGRAM_FILESX86) + "\\Quillery\\Orvalen\\";
}
// The start menu's shortcut for all users, where Windows puts it; Wine's
// msiexec puts it in the installing user's menu.
std::string ShortcutPath() {
  const std::string common = KnownFolder(CSIDL_COMMON_PROGRAMS) + "\\Orvalen.lnk";
  const std::string own = KnownFolder(CSIDL_PROGRAMS) + "\\Orvalen.lnk";
  return GetFileAttributesA(own.c_str()) != INVALID_FILE_ATTRIBUTES ? own : common;
}

// The text of a REG_SZ value under HKLM in `view`, or "(none)".
std::string TextValue(const char* key, const char* name, REGSAM view) {
  HKEY opened = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) {
    return "(none)";
  }
  char value[512] = {};
  DWORD size = sizeof value - 1;
  DWORD type = 0;
  const LSTATUS status =
      RegQueryValueExA(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(opened);
  return status == ERROR_SUCCESS && type == REG_SZ ? std::string(value) : std::string("(none)");
}

std::string RecordText(const char* name) {
  return TextValue(winetest::kRecordKey, name, winetest::RecordView());
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Every file and folder under `folder` (ending with a backslash), as paths
// relative to it, sorted; folders end with a backslash.
std::vector<std::string> Contents(const std::string& folder, const std::string& below = "") {
  std::vector<std::string> found;
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA((folder + below + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    const std::string name = entry.cFileName;
    if (name == "." || name == "..") continue;
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      found.push_back(below + name + "\\");
      for (const std::string& inner : Contents(folder, below + name + "\\")) found.push_back(inner);
    } else {
      found.push_back(below + name);
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  std::sort(found.begin(), found.end());
  return found;
}

// A file held open without sharing, as a program that has it open for its
// own use holds it: no other process may open it to write, replace or
// delete it until it is let go.
class HeldOpen {
 public:
  explicit HeldOpen(const std::string& path)
      : file_(CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~HeldOpen() { Release(); }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  bool held() const { return file_ != INVALID_HANDLE_VALUE; }
  void Release() {
    if (held()) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE file_;
};

// The moves and deletions booked for the next restart
// (MoveFileEx(..., MOVEFILE_DELAY_UNTIL_REBOOT)), in their order: pairs of
// source and target, the target empty for a deletion, both without the
// "\\??\\" and "!" (replace) marks.
constexpr char kSessionManager[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr char kPendingRenames[] = "PendingFileRenameOperations";

std::vector<std::string> PendingEntries() {
  std::vector<std::string> entries;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return entries;
  }
  DWORD size = 0;
  if (RegQueryValueExW(key, winetest::Wide(kPendingRenames).c_str(), nullptr, nullptr, nullptr,
                       &size) == ERROR_SUCCESS &&
      size > 0) {
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, winetest::Wide(kPendingRenames).c_str(), nullptr, nullptr,
                         reinterpret_cast<BYTE*>(&text[0]), &size) == ERROR_SUCCESS) {
      text.resize(size / sizeof(wchar_t));
      size_t start = 0;
      while (start < text.size()) {
        const size_t end = text.find(L'\0', start);
        const std::wstring one = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        char ansi[1024] = {};
        WideCharToMultiByte(CP_ACP, 0, one.c_str(), -1, ansi, sizeof ansi - 1, nullptr, nullptr);
        entries.push_back(ansi);
        if (end == std::wstring::npos) break;
        start = end + 1;
      }
    }
  }
  RegCloseKey(key);
  // A list ends with empty strings; a deletion's target is one too.
  while (!entries.empty() && entries.back().empty() &&
         (entries.size() % 2 != 0 || entries[entries.size() - 2].empty())) {
    entries.pop_back();
  }
  return entries;
}

std::string Unmarked(std::string path) {
  if (!path.empty() && path[0] == '!') path.erase(0, 1);
  if (path.rfind("\\??\\", 0) == 0) path.erase(0, 4);
  return path;
}

bool Under(const std::string& path, const std::string& folder) {
  return path.size() >= folder.size() - 1 &&
         CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path.c_str(),
                        static_cast<int>(folder.size() - 1), folder.c_str(),
                        static_cast<int>(folder.size() - 1)) == CSTR_EQUAL;
}

using Booked = std::vector<std::pair<std::string, std::string>>;

// What is booked for the restart under `folder`.
Booked BookedUnder(const std::string& folder) {
  const std::vector<std::string> entries = PendingEntries();
  Booked booked;
  for (size_t i = 0; i + 1 < entries.size(); i += 2) {
    const std::string source = Unmarked(entries[i]);
    if (Under(source, folder)) booked.emplace_back(source, Unmarked(entries[i + 1]));
  }
  return booked;
}

bool DeletionBooked(const Booked& booked, const std::string& path) {
  for (const auto& entry : booked) {
    if (entry.second.empty() && lstrcmpiA(entry.first.c_str(), path.c_str()) == 0) return true;
  }
  return false;
}

bool ReplacementBooked(const Booked& booked, const std::string& path) {
  for (const auto& entry : booked) {
    if (lstrcmpiA(entry.second.c_str(), path.c_str()) == 0) return true;
  }
  return false;
}

// What Windows does with the bookings under `folder` as it restarts, in
// their order (a folder goes only when empty, a failed step is passed
// over), and their removal from the list; the others stay.
void RestartUnder(const std::string& folder) {
  const std::vector<std::string> entries = PendingEntries();
  std::vector<std::string> kept;
  for (size_t i = 0; i + 1 < entries.size(); i += 2) {
    const std::string source = Unmarked(entries[i]);
    const std::string target = Unmarked(entries[i + 1]);
    if (!Under(source, folder)) {
      kept.push_back(entries[i]);
      kept.push_back(entries[i + 1]);
    } else if (target.empty()) {
      if (!DeleteFileA(source.c_str())) RemoveDirectoryA(source.c_str());
    } else {
      MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  if (kept.empty()) {
    RegDeleteValueA(key, kPendingRenames);
  } else {
    std::wstring text;
    for (const std::string& entry : kept) text += winetest::Wide(entry) + L'\0';
    text += L'\0';
    RegSetValueExW(key, winetest::Wide(kPendingRenames).c_str(), 0, REG_MULTI_SZ,
                   reinterpret_cast<const BYTE*>(text.data()),
                   static_cast<DWORD>(text.size() * sizeof(wchar_t)));
  }
  RegCloseKey(key);
}

// Where a shortcut leads and its "Start in".
struct Shortcut {
  std::string target;
  std::string startIn;
};

Shortcut ReadShortcut(const std::string& path) {
  Shortcut read;
  CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      if (SUCCEEDED(file->Load(winetest::Wide(path).c_str(), STGM_READ))) {
        char text[MAX_PATH] = {};
        if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) read.target = text;
        if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH))) read.startIn = text;
      }
      file->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return read;
}

// Set once an installer run has hung: the rest of the run would only wait
// for it again.
bool hung = false;

// Ends what a hung installer run left: Windows Installer's processes (its
// service and custom action servers of both bitnesses), the setups and
// uninstaller copies under the temporary folder, and the programs.
void EndInstallers() {
  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, MAX_PATH);
  for (const char* msiexec : {"\\system32\\msiexec.exe", "\\syswow64\\msiexec.exe"}) {
    winetest::KillProcessesUnder(windows + std::string(msiexec));
  }
  winetest::KillProcessesUnder(TempFolder());
  winetest::KillProcessesUnder(InstallDir());
}

// Runs an installer to its end; its exit status. One that outlives
// kInstallerLimit fails the test and is ended with what it started.
DWORD Run(const std::string& exe, const std::string& args) {
  Child child(exe, args);
  EXPECT_TRUE(child.started()) << exe << ": error " << child.error();
  if (!child.started()) return child.error();
  const DWORD status = child.Wait(winetest::Scaled(kInstallerLimit));
  if (status == static_cast<DWORD>(STILL_ACTIVE)) {
    ADD_FAILURE() << exe << " " << args << ": still running after "
                  << winetest::Scaled(kInstallerLimit) / 1000 << " s, ended";
    hung = true;
    child.Kill();
    EndInstallers();
  }
  return status;
}

// Waits until no process runs from under `folder` whose file name ends
// with `name`: an uninstaller's copy there has then finished.
void WaitForCopies(const std::string& folder, const std::string& name = "") {
  const auto copies = [&] {
    std::vector<winetest::Running> found;
    for (const winetest::Running& running : winetest::ProcessesUnder(folder)) {
      if (running.path.size() >= name.size() &&
          lstrcmpiA(running.path.c_str() + running.path.size() - name.size(), name.c_str()) == 0) {
        found.push_back(running);
      }
    }
    return found;
  };
  if (winetest::WaitFor([&] { return copies().empty(); }, winetest::Scaled(kInstallerLimit))) {
    return;
  }
  ADD_FAILURE() << "the uninstaller's copy under " << folder << " did not end";
  hung = true;
  EndInstallers();
}

// One build of the examples: its version, and what tells apart a second
// build of the same version.
struct Build {
  std::string version;
  std::string tag;
};

const Build kVersion1 = {"1.0.0", ""};
const Build kVersion2 = {"2.0.0", ""};
const Build kVersion2Rebuilt = {"2.0.0", "-rebuild"};

std::string CodeOption(const char* option, const char* code) {
  return code != nullptr ? std::string(" ") + option + code : std::string();
}

// One installer engine at one bitness ("x86" or "x64"): how its examples
// install, repair, remove and upgrade. A null code installs without one.
class Engine {
 public:
  explicit Engine(const char* arch) : arch_(arch) {}
  virtual ~Engine() = default;
  virtual DWORD Install(const Build& build, const char* code = kUserCode) const = 0;
  // Installs the installed build again, without a code: Windows
  // Installer's repair, the others' install over themselves.
  virtual DWORD Repair(const Build& build) const { return Install(build, nullptr); }
  virtual DWORD Remove() const = 0;
  // A removal whose status tells how it ended: the same, but for NSIS,
  // whose plain silent removal ends before the removal does.
  virtual DWORD RemoveWithStatus() const { return Remove(); }
  // The installed version as the engine records it, or empty.
  virtual std::string InstalledVersion() const = 0;

 protected:
  std::string Package(const Build& build, const char* suffix) const {
    return winetest::BinDir() + "Orvalen-" + build.version + "-" + arch_ + build.tag + suffix;
  }
  // The view of the installer's own bitness, where it writes its own entry.
  REGSAM OwnView() const { return arch_ == "x64" ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }
  std::string EntryVersion(const char* key) const {
    const std::string version = TextValue(key, "DisplayVersion", OwnView());
    return version == "(none)" ? "" : version;
  }
  const std::string arch_;
};

class WindowsInstaller : public Engine {
 public:
  using Engine::Engine;
  DWORD Install(const Build& build, const char* code) const override {
    return Msiexec("/i \"" + Package(build, ".msi") + "\" /qn /norestart" +
                   CodeOption("USERCODE=", code));
  }
  // Repair and removal as Programs and Features starts them, by the
  // installed product's code, which differs from one build to another. A
  // repair's default reinstall mode: its "m" rewrites every HKLM value of
  // the package.
  // Wine's msiexec takes no product code after /f ("not implemented"):
  // the call msiexec /fvomus {product} /qn makes, from here.
  DWORD Repair(const Build&) const override {
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    return MsiReinstallProductA(InstalledProduct().c_str(),
                                REINSTALLMODE_PACKAGE | REINSTALLMODE_FILEOLDERVERSION |
                                    REINSTALLMODE_MACHINEDATA | REINSTALLMODE_USERDATA |
                                    REINSTALLMODE_SHORTCUT);
  }
  DWORD Remove() const override {
    return Msiexec("/x " + InstalledProduct() + " /qn /norestart");
  }
  std::string InstalledVersion() const override {
    char product[39] = {};
    if (MsiEnumRelatedProductsA(kUpgradeCode, 0, 0, product) != ERROR_SUCCESS) return "";
    char other[39] = {};
    EXPECT_NE(MsiEnumRelatedProductsA(kUpgradeCode, 0, 1, other), ERROR_SUCCESS)
        << "two versions installed";
    char version[64] = {};
    DWORD size = sizeof version;
    MsiGetProductInfoA(product, INSTALLPROPERTY_VERSIONSTRING, version, &size);
    return version;
  }

 private:
  static std::string InstalledProduct() {
    char product[39] = {};
    EXPECT_EQ(MsiEnumRelatedProductsA(kUpgradeCode, 0, 0, product), ERROR_SUCCESS);
    return product;
  }
  static DWORD Msiexec(const std::string& args) {
    return Run(SystemFolder() + "msiexec.exe", args);
  }
};

class Nsis : public Engine {
 public:
  using Engine::Engine;
  DWORD Install(const Build& build, const char* code) const override {
    return Run(Package(build, "-setup.exe"), "/S" + CodeOption("/USERCODE=", code));
  }
  // The uninstaller copies itself to the temporary folder, starts the copy
  // and returns at once, with 0: the removal is over when the copy has
  // ended, and its status is lost.
  DWORD Remove() const override {
    const DWORD status = Run(InstallDir() + "Uninstall.exe", "/S");
    WaitForCopies(TempFolder() + "~nsu");
    return status;
  }
  // Run in place (_?=folder), it ends with the removal and its status, and
  // cannot delete itself: as the read-me says, the caller deletes
  // Uninstall.exe and the folder once it has ended.
  DWORD RemoveWithStatus() const override {
    std::string folder = InstallDir();
    folder.pop_back();
    const DWORD status = Run(InstallDir() + "Uninstall.exe", "/S _?=" + folder);
    if (InstalledVersion().empty()) {
      EXPECT_TRUE(DeleteFileA((InstallDir() + "Uninstall.exe").c_str()))
          << "no Uninstall.exe left by a removal in place";
      RemoveDirectoryA(folder.c_str());
    }
    return status;
  }
  std::string InstalledVersion() const override { return EntryVersion(kNsisUninstallKey); }
};

// Inno Setup's compiler, ISCC, and the setups it makes are 32-bit programs:
// they run only in the guest, where this driver compiles each build's setup
// as the road first needs it, from the compiler (innosetup\), the example
// and the programs handed in beside the driver.
class InnoSetup : public Engine {
 public:
  using Engine::Engine;
  DWORD Install(const Build& build, const char* code) const override {
    const std::string setup = Package(build, "-inno.exe");
    if (!Exists(setup) && !Compile(build)) return ERROR_FILE_NOT_FOUND;
    return Logged(setup, "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /RESTARTEXITCODE=3010" +
                             CodeOption("/USERCODE=", code));
  }
  // The uninstaller hands over to a copy of itself, _unins.tmp in a folder
  // of its own under the temporary folder, and returns the copy's status
  // once the removal proper is done; the copy then still deletes
  // unins000.exe and the folders it emptied. What the read-me tells a
  // script to wait for before a reinstall: no process running _unins.tmp
  // from the temporary folder.
  DWORD Remove() const override {
    const DWORD status =
        Logged(InstallDir() + "unins000.exe", "/VERYSILENT /SUPPRESSMSGBOXES /NORESTART");
    WaitForCopies(TempFolder(), "\\_unins.tmp");
    return status;
  }
  std::string InstalledVersion() const override { return EntryVersion(kInnoUninstallKey); }

 private:
  // Runs a setup or uninstaller with its log, shown when it fails (a silent
  // one says nothing else); the caller checks the status.
  static DWORD Logged(const std::string& exe, const std::string& args) {
    const std::string log = winetest::BinDir() + "inno.log";
    DeleteFileA(log.c_str());
    const DWORD status = Run(exe, args + " \"/LOG=" + log + "\"");
    EXPECT_TRUE(status == 0 || status == kRestartNeeded || status == kInnoRestartFirst)
        << winetest::ReadBytes(log);
    return status;
  }

  bool Compile(const Build& build) const {
    const std::string bin = winetest::BinDir();
    const std::string folder = bin.substr(0, bin.size() - 1);
    const std::string title = bin + "inno-title";
    EXPECT_TRUE(winetest::CopyTo(bin + "fake_target.exe", title + "\\Torvane.exe"));
    const std::string name = "Orvalen-" + build.version + "-" + arch_ + build.tag + "-inno";
    std::string args = "/Q /DVERSION=" + build.version + " \"/DPROGRAMS=" + folder +
                       "\" \"/DTITLE=" + title + "\" \"/O" + folder + "\" /F" + name;
    if (arch_ == "x64") args += " /DARCH64";
    Child compiler(bin + "innosetup\\ISCC.exe", args + " \"" + bin + "Orvalen.iss\"");
    EXPECT_TRUE(compiler.started()) << "no Inno Setup compiler: error " << compiler.error();
    const DWORD status = compiler.Wait(winetest::Scaled(kInstallerLimit));
    EXPECT_EQ(status, 0u) << "ISCC " << args;
    return status == 0;
  }
};

struct EngineCase {
  const char* label;
  const Engine* engine;
  // Whether the old version's removal in an upgrade runs without the
  // cleanup. Windows Installer sets UPGRADINGPRODUCTCODE in that removal,
  // which the example's condition reads; Wine's msiexec (8 and 10) does
  // not (its RemoveExistingProducts passes only REMOVE=ALL), so there the
  // old version's cleanup runs, takes the marker, and the new version
  // writes the values again. The NSIS and Inno Setup examples run no old
  // uninstaller.
  bool upgradeSkipsCleanup;
  // Whether the road holds the title's file open through the upgrade and
  // the last removal, and the status each then ends with: every engine
  // finishes and books the rest for the restart.
  bool inUseStages;
  DWORD upgradeInUse;
  DWORD removalInUse;
  // Whether that removal books the file for deletion at the restart.
  bool removalBooksInUse;
  // The status of a reinstall before that restart: 0 when the installer
  // takes back its folder's bookings (NSIS), Inno Setup's "restart first".
  DWORD reinstallBeforeRestart;
};

// A failure names the row, not its bytes.
void PrintTo(const EngineCase& engineCase, std::ostream* out) { *out << engineCase.label; }

// What Wine's msi (8 and 10) does when the title's file is in use. An
// upgrade books the new file for the restart and ends with 3010
// (ERROR_SUCCESS_REBOOT_REQUIRED), as Windows Installer does; a removal
// leaves the file, unbooked, and ends with 0, where Windows Installer books
// its deletion and ends with 3010 (the read-me says so; Wine has no
// stand-in for that policy).
constexpr DWORD kWineMsiUpgradeInUse = kRestartNeeded;
constexpr DWORD kWineMsiRemovalInUse = 0;
constexpr bool kWineMsiRemovalBooks = false;

const WindowsInstaller kWindowsInstaller32("x86");
const WindowsInstaller kWindowsInstaller64("x64");
const Nsis kNsis32("x86");
const Nsis kNsis64("x64");
const InnoSetup kInnoSetup32("x86");
const InnoSetup kInnoSetup64("x64");

// The rows for the programs under test. The x86_64 twins (the host's Wine)
// read the 64-bit view: only their 64-bit packages, built with the tests'
// view switch, fit them. The shipped i686 programs (the guest) get every
// engine at both bitnesses, as shipped.
std::vector<EngineCase> Cases() {
  if (winetest::RecordView() != KEY_WOW64_32KEY) {
    return {{"WindowsInstaller_x64", &kWindowsInstaller64, false, true, kWineMsiUpgradeInUse,
             kWineMsiRemovalInUse, kWineMsiRemovalBooks, 0},
            {"Nsis_x64", &kNsis64, true, true, kRestartNeeded, kRestartNeeded, true, 0}};
  }
  // The file in use on the 32-bit row of each engine: the stages' own code
  // is the same in both modes.
  return {{"WindowsInstaller_x86", &kWindowsInstaller32, false, true, kWineMsiUpgradeInUse,
           kWineMsiRemovalInUse, kWineMsiRemovalBooks, 0},
          {"WindowsInstaller_x64", &kWindowsInstaller64, false, false, 0, 0, false, 0},
          {"Nsis_x86", &kNsis32, true, true, kRestartNeeded, kRestartNeeded, true, 0},
          {"Nsis_x64", &kNsis64, true, false, 0, 0, false, 0},
          {"InnoSetup_x86", &kInnoSetup32, true, true, kRestartNeeded, 0, true, kInnoRestartFirst},
          {"InnoSetup_x64", &kInnoSetup64, true, false, 0, 0, false, 0}};
}

class InstallerTest : public testing::TestWithParam<EngineCase> {
 protected:
  void SetUp() override {
    ASSERT_FALSE(hung) << "an earlier installer run hung";
    scratch_ = winetest::MakeScratchDir("installer");
    log_ = scratch_ + "started.log";
    // The launcher passes its environment on to the title it starts.
    SetEnvironmentVariableA("ORVALEN_TARGET_LOG", log_.c_str());
    SetEnvironmentVariableA("ORVALEN_TARGET_STAY", nullptr);
    // Both views: a row whose example wrote the wrong one must not fail
    // the next.
    winetest::DeleteRecordKey();
    winetest::DeleteRecordKey(winetest::OtherView());
    ASSERT_FALSE(Exists(InstallDir())) << "left by an earlier run";
  }

  void TearDown() override {
    winetest::KillProcessesUnder(InstallDir());
    if (!hung && !engine().InstalledVersion().empty()) engine().Remove();
    winetest::DeleteRecordKey();
    winetest::DeleteRecordKey(winetest::OtherView());
    winetest::RemoveTree(scratch_);
  }

  const Engine& engine() const { return *GetParam().engine; }

  // The record as an installer leaves it, with a value of the title's own.
  void ExpectInstalledRecord() {
    EXPECT_EQ(RecordText("TorvanePath"), InstallDir() + "Application\\");
    EXPECT_EQ(RecordText("User Code"), kUserCode);
    EXPECT_FALSE(winetest::RecordValueExists("TorvanePath", winetest::OtherView()));
    EXPECT_FALSE(winetest::RecordValueExists("User Code", winetest::OtherView()));
  }

  // The shortcut leads to the installed launcher and starts it in the
  // title's folder.
  Shortcut ExpectShortcut() {
    const Shortcut shortcut = ReadShortcut(ShortcutPath());
    EXPECT_EQ(shortcut.target, InstallDir() + "Kelvaro.exe");
    // Windows Installer writes the folder with its final backslash, the
    // others without: the same folder.
    std::string startIn = shortcut.startIn;
    if (!startIn.empty() && startIn.back() == '\\') startIn.pop_back();
    EXPECT_EQ(startIn, InstallDir() + "Application");
    return shortcut;
  }

  // Starts the launcher as its shortcut does, and checks that it started
  // the installed title in the title's folder and stays resident.
  Child StartFromShortcut() {
    const Shortcut shortcut = ExpectShortcut();
    winetest::WriteBytes(log_, "");
    Child launcher(shortcut.target, "", shortcut.startIn);
    EXPECT_TRUE(launcher.started()) << launcher.error();
    EXPECT_TRUE(winetest::WaitUntilResident(launcher));
    const std::vector<winetest::Start> starts = winetest::StartsLogged(InstallDir(), log_);
    EXPECT_EQ(starts.size(), 1u);
    if (!starts.empty()) {
      EXPECT_EQ(starts[0].exe, InstallDir() + "Application\\Torvane.exe");
      EXPECT_EQ(starts[0].directory, InstallDir() + "Application");
    }
    return launcher;
  }

  // Removal that leaves no file of the installation behind.
  void ExpectRemoved() {
    EXPECT_FALSE(Exists(InstallDir())) << "files left in " << InstallDir();
    EXPECT_FALSE(Exists(ShortcutPath()));
    EXPECT_EQ(engine().InstalledVersion(), "");
  }

  static std::string TitleFile() { return InstallDir() + "Application\\Torvane.exe"; }
  // The title's saves, or anything the user put in its folder.
  static std::string UsersFile() { return InstallDir() + "Application\\Partie 1.sav"; }

  std::string scratch_;
  std::string log_;
};

TEST_P(InstallerTest, InstallsUpgradesAndRemovesWithTheLauncherResident) {
  {
    SCOPED_TRACE("the first install");
    ASSERT_EQ(engine().Install(kVersion1), 0u);
    EXPECT_EQ(engine().InstalledVersion(), "1.0.0");
    ExpectInstalledRecord();
    ASSERT_TRUE(winetest::SetRecordText("Language", "fr"));
  }
  {
    // Removal while the launcher is resident and the title's folder holds
    // a file of the user's: the launcher is closed, every file of the
    // product goes, the cleanup takes the record's two values, nothing
    // else, and the removal finishes (no entry, no uninstaller) leaving
    // the user's file and the folders that hold it.
    SCOPED_TRACE("removal with the launcher resident and a file of the user's");
    Child launcher = StartFromShortcut();
    winetest::WriteBytes(UsersFile(), "niveau 3");
    ASSERT_EQ(engine().Remove(), 0u);
    EXPECT_EQ(launcher.Wait(kWait), 0u) << "the launcher was not closed";
    EXPECT_EQ(Contents(InstallDir()),
              (std::vector<std::string>{"Application\\", "Application\\Partie 1.sav"}));
    EXPECT_EQ(winetest::ReadBytes(UsersFile()), "niveau 3");
    EXPECT_FALSE(Exists(ShortcutPath()));
    EXPECT_EQ(engine().InstalledVersion(), "") << "the removal did not finish";
    EXPECT_TRUE(BookedUnder(InstallDir()).empty()) << "a restart booked with nothing in use";
    EXPECT_EQ(RecordText("TorvanePath"), "(none)");
    EXPECT_EQ(RecordText("User Code"), "(none)");
    EXPECT_EQ(RecordText("Language"), "fr");
    EXPECT_TRUE(winetest::RecordKeyExists());
    // The user's own clean-up, so that the road goes on from a clean disk.
    winetest::RemoveTree(InstallDir());
    RestartUnder(InstallDir());
  }
  {
    // An upgrade given no code, over a resident launcher: the launcher is
    // closed before its file is replaced, and the record stays, the
    // user's code included; where the old version's removal runs no
    // cleanup, the marker (which any cleanup run takes) too.
    SCOPED_TRACE("the upgrade from 1 to 2");
    ASSERT_EQ(engine().Install(kVersion1), 0u);
    Child resident = StartFromShortcut();
    ASSERT_TRUE(winetest::SetRecordText("Uninstall", "Disabled"));
    if (GetParam().inUseStages) {
      // The title's file in use: the upgrade ends with the status the
      // read-me names, the new file booked to replace it at the restart.
      HeldOpen title(TitleFile());
      ASSERT_TRUE(title.held());
      EXPECT_EQ(engine().Install(kVersion2, nullptr), GetParam().upgradeInUse)
          << "an upgrade that could not replace the title's file";
      title.Release();
      EXPECT_TRUE(ReplacementBooked(BookedUnder(InstallDir()), TitleFile()))
          << "the title's file is not replaced at the restart";
      RestartUnder(InstallDir());
      EXPECT_EQ(Contents(InstallDir() + "Application\\"), std::vector<std::string>{"Torvane.exe"});
    } else {
      ASSERT_EQ(engine().Install(kVersion2, nullptr), 0u);
    }
    EXPECT_EQ(resident.Wait(kWait), 0u) << "the upgrade did not close the launcher";
    EXPECT_EQ(engine().InstalledVersion(), "2.0.0");
    ExpectInstalledRecord();
    EXPECT_EQ(RecordText("Uninstall"), GetParam().upgradeSkipsCleanup ? "Disabled" : "(none)");
    EXPECT_EQ(RecordText("Language"), "fr");
    ExpectShortcut();
  }
  {
    // Removing the upgraded version with the marker set: the cleanup runs
    // once, not once per version installed, so the values are spared and
    // only the marker goes.
    SCOPED_TRACE("removal of version 2 with the marker set");
    ASSERT_TRUE(winetest::SetRecordText("Uninstall", "Disabled"));
    if (GetParam().inUseStages) {
      // The title's file in use: the removal still finishes (no entry, no
      // uninstaller, every other file gone), ends with the status the
      // read-me names, and books the file and its folders for the restart.
      HeldOpen title(TitleFile());
      ASSERT_TRUE(title.held());
      EXPECT_EQ(engine().RemoveWithStatus(), GetParam().removalInUse);
      EXPECT_EQ(engine().InstalledVersion(), "") << "the removal did not finish";
      EXPECT_FALSE(Exists(ShortcutPath()));
      EXPECT_EQ(Contents(InstallDir()),
                (std::vector<std::string>{"Application\\", "Application\\Torvane.exe"}));
      title.Release();
      EXPECT_EQ(DeletionBooked(BookedUnder(InstallDir()), TitleFile()),
                GetParam().removalBooksInUse)
          << "the title's file: its deletion at the restart";
      RestartUnder(InstallDir());
      if (!GetParam().removalBooksInUse) DeleteFileA(TitleFile().c_str());
      // Folders the engine left, empty once the file has gone.
      RemoveDirectoryA((InstallDir() + "Application").c_str());
      RemoveDirectoryA(InstallDir().c_str());
    } else {
      ASSERT_EQ(engine().Remove(), 0u);
    }
    ExpectRemoved();
    ExpectInstalledRecord();
    EXPECT_EQ(RecordText("Uninstall"), "(none)") << "the cleanup did not run";
    EXPECT_EQ(RecordText("Language"), "fr");
  }
}

// A removal that meets the title's file in use books its deletion for the
// restart and finishes; the user then reinstalls before restarting. The
// title's files must all be there after the reinstall and the restart,
// with the record. NSIS takes back, as it installs, the deletions booked
// under its folder; Inno Setup refuses (status 8: restart first, nothing
// written), and the reinstall after the restart is the one that counts.
// Once with the title running (its file may be moved, not deleted or
// written), once with the file held open without sharing. Wine's msi books
// nothing at removal: no row of its own.
TEST_P(InstallerTest, ReinstallBeforeTheRestartKeepsTheTitle) {
  if (!GetParam().inUseStages || !GetParam().removalBooksInUse) {
    GTEST_SKIP() << "no file in use on this row, or its removal books nothing";
  }
  for (const bool running : {true, false}) {
    SCOPED_TRACE(running ? "the title running" : "the title's file held without sharing");
    ASSERT_EQ(engine().Install(kVersion1), 0u);
    {
      SetEnvironmentVariableA("ORVALEN_TARGET_STAY", "1");
      Child title = running ? Child(TitleFile(), "", InstallDir() + "Application") : Child();
      SetEnvironmentVariableA("ORVALEN_TARGET_STAY", nullptr);
      HeldOpen held(running ? std::string() : TitleFile());
      ASSERT_TRUE(running ? title.started() : held.held());
      engine().Remove();
      EXPECT_EQ(engine().InstalledVersion(), "") << "the removal did not finish";
      ASSERT_TRUE(DeletionBooked(BookedUnder(InstallDir()), TitleFile()))
          << "the removal did not book the title's file";
      title.Kill();
      held.Release();
    }
    // Another program's booking, outside the folder: the reinstall keeps it.
    const std::string others = scratch_ + "other.tmp";
    winetest::WriteBytes(others, "x");
    ASSERT_TRUE(MoveFileExA(others.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
    const DWORD reinstall = engine().Install(kVersion1);
    EXPECT_EQ(reinstall, GetParam().reinstallBeforeRestart) << "the reinstall before the restart";
    if (reinstall == kInnoRestartFirst) {
      EXPECT_EQ(engine().InstalledVersion(), "") << "a refused reinstall installed";
      RestartUnder(InstallDir());
      EXPECT_EQ(engine().Install(kVersion1), 0u) << "the reinstall after the restart";
    }
    EXPECT_TRUE(DeletionBooked(BookedUnder(scratch_), others)) << "another program's booking was lost";
    RestartUnder(scratch_);
    RestartUnder(InstallDir());
    for (const char* file : {"Kelvaro.exe", "Dunmora.exe", "Application\\Torvane.exe"}) {
      EXPECT_TRUE(Exists(InstallDir() + file)) << file << " is gone after the restart";
    }
    EXPECT_EQ(engine().InstalledVersion(), "1.0.0");
    ExpectInstalledRecord();
    ExpectShortcut();
    // From a clean disk for the next hold.
    ASSERT_EQ(engine().Remove(), 0u);
    RestartUnder(InstallDir());
    winetest::RemoveTree(InstallDir());
  }
}

// A repair, and another build of the same version, given no code: the code
// stays, and the rebuild replaces the installed build instead of
// installing beside it (InstalledVersion fails on two).
TEST_P(InstallerTest, RepairAndRebuildKeepTheUserCode) {
  ASSERT_EQ(engine().Install(kVersion2), 0u);
  ASSERT_TRUE(winetest::SetRecordText("Language", "fr"));
  ASSERT_EQ(engine().Repair(kVersion2), 0u);
  ExpectInstalledRecord();
  ASSERT_EQ(engine().Install(kVersion2Rebuilt, nullptr), 0u);
  EXPECT_EQ(engine().InstalledVersion(), "2.0.0");
  ExpectInstalledRecord();
  EXPECT_EQ(RecordText("Language"), "fr");
  ExpectShortcut();
}

// A box of this driver's own with the disc prompt's caption, as another
// program may show: shown on a thread of its own until the end.
class ForeignBox {
 public:
  ForeignBox() : thread_([] { MessageBoxW(nullptr, L"Not the launcher's", L"Confirm", MB_OK); }) {
    box_ = winetest::WaitForDialog(GetCurrentProcessId(), L"Confirm", kWait);
  }
  ~ForeignBox() {
    if (box_ != nullptr) PostMessageW(box_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  bool showing() const { return box_ != nullptr && IsWindow(box_); }

 private:
  std::thread thread_;
  HWND box_ = nullptr;
};

// A launcher asking for the disc ignores a close of its application
// window: the removal closes its prompt (as the prompt's close button
// does: Cancel, and the launcher ends), and no other process's box of the
// same caption.
TEST_P(InstallerTest, RemovalClosesTheLauncherAskingForTheDisc) {
  ASSERT_EQ(engine().Install(kVersion1, nullptr), 0u);
  EXPECT_EQ(RecordText("User Code"), "0000-0000") << "a first install without a code";
  ASSERT_TRUE(DeleteFileA((InstallDir() + "Application\\Torvane.exe").c_str()));
  const Shortcut shortcut = ReadShortcut(ShortcutPath());
  Child launcher(shortcut.target, "", shortcut.startIn);
  ASSERT_TRUE(launcher.started()) << launcher.error();
  ASSERT_NE(winetest::WaitForDialog(launcher.pid(), L"Confirm", kWait), nullptr);
  ForeignBox foreign;
  ASSERT_TRUE(foreign.showing());

  ASSERT_EQ(engine().Remove(), 0u);
  EXPECT_EQ(launcher.Wait(kWait), 0u) << "the launcher at its prompt was not closed";
  EXPECT_FALSE(Exists(InstallDir())) << "files left in " << InstallDir();
  EXPECT_TRUE(foreign.showing()) << "another program's box was closed";
}

// The caption of `pid`'s visible top-level window, once it shows one (then
// closed), or empty.
std::string WindowCaption(DWORD pid) {
  struct Look {
    DWORD pid;
    std::string caption;
  } look{pid, ""};
  winetest::WaitFor(
      [&] {
        EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
              Look& found = *reinterpret_cast<Look*>(param);
              DWORD owner = 0;
              GetWindowThreadProcessId(window, &owner);
              char text[256] = {};
              if (owner != found.pid || !IsWindowVisible(window) ||
                  GetWindowTextA(window, text, sizeof text) == 0) {
                return TRUE;
              }
              found.caption = text;
              // NSIS ends a caption with the page's subcaption, empty here.
              while (!found.caption.empty() && found.caption.back() == ' ') found.caption.pop_back();
              PostMessageA(window, WM_CLOSE, 0, 0);
              return FALSE;
            },
            reinterpret_cast<LPARAM>(&look));
        return !look.caption.empty();
      },
      kWait);
  return look.caption;
}

// The NSIS wizard in the user's display language, French or English, with
// no question: a French user gets French, any other user English. The
// driver's user is the wizard's: under Wine a process takes its display
// language from the locale variables it starts with, so ctest runs this
// once as it runs the driver (English) and once more with LC_ALL set to a
// French locale and ORVALEN_TEST_USER_LANGUAGE=fr (installer_language_fr).
TEST(NsisWizardTest, SpeaksTheUsersLanguage) {
  char wanted[8] = "en";
  GetEnvironmentVariableA("ORVALEN_TEST_USER_LANGUAGE", wanted, sizeof wanted);
  const bool french = std::string(wanted) == "fr";
  ASSERT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()), french ? LANG_FRENCH : LANG_ENGLISH)
      << "the session's user does not read " << wanted;
  const std::string arch = winetest::RecordView() == KEY_WOW64_32KEY ? "x86" : "x64";
  Child wizard(winetest::BinDir() + "Orvalen-1.0.0-" + arch + "-setup.exe");
  ASSERT_TRUE(wizard.started()) << wizard.error();
  // Its first page, closed at once: nothing is installed.
  EXPECT_EQ(WindowCaption(wizard.pid()), french ? "Installation de Orvalen" : "Orvalen Setup");
  if (wizard.Wait(kWait) == static_cast<DWORD>(STILL_ACTIVE)) wizard.Kill();
  EXPECT_FALSE(Exists(InstallDir()));
}

INSTANTIATE_TEST_SUITE_P(Engines, InstallerTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<EngineCase>& engine) {
                           return std::string(engine.param.label);
                         });

}  // namespace
