// The installer examples (installer/) end to end, run by their own engines:
// Windows Installer packages through msiexec, NSIS installers silently. One
// road per engine: install, the record, the launcher through the shortcut
// starting the title, removal with the launcher resident, the marker, an
// upgrade, a repair and a rebuild of the same version that keep the user's
// code; and a removal while the launcher asks for the disc. The packages lie beside this driver, built for the programs it
// runs with: the x86_64 twins and the 64-bit view (x64), or in the guest the
// shipped i686 programs and the 32-bit view (x86), as ORVALEN_RECORD_VIEW
// says.
#include <windows.h>

#include <msi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "DialogDriver.h"
#include "Launches.h"
#include "WineSupport.h"

namespace {

using winetest::Child;
using winetest::kWait;

constexpr char kUpgradeCode[] = "{669685FA-65E7-49F1-9FBB-C29D8ABA0BBD}";
constexpr char kUserCode[] = "1234-5678";

std::string Arch() { return winetest::RecordView() == KEY_WOW64_32KEY ? "x86" : "x64"; }

std::string KnownFolder(int csidl) {
  char path[MAX_PATH] = {};
  SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

// Both examples install the 32-bit programs where 32-bit programs go.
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

// Runs a program to its end; its exit status.
DWORD Run(const std::string& exe, const std::string& args) {
  Child child(exe, args);
  EXPECT_TRUE(child.started()) << exe << ": error " << child.error();
  const DWORD status = child.Wait(winetest::Scaled(120000));
  EXPECT_NE(status, static_cast<DWORD>(STILL_ACTIVE)) << exe << " " << args;
  return status;
}

std::string SystemFolder() {
  char path[MAX_PATH] = {};
  GetSystemDirectoryA(path, MAX_PATH);
  return std::string(path) + "\\";
}

// One build of the examples: its version, and what tells apart a second
// build of the same version.
struct Build {
  std::string version;
  std::string tag;
};

// One installer engine: how its examples install, repair, remove and
// upgrade. A null code installs without one.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual DWORD Install(const Build& build, const char* code = kUserCode) const = 0;
  // Installs the installed build again, without a code: Windows
  // Installer's repair, NSIS's install over itself.
  virtual DWORD Repair(const Build& build) const = 0;
  virtual DWORD Remove(const Build& build) const = 0;
  // The installed version as the engine records it, or empty.
  virtual std::string InstalledVersion() const = 0;
};

const Build kVersion1 = {"1.0.0", ""};
const Build kVersion2 = {"2.0.0", ""};
const Build kVersion2Rebuilt = {"2.0.0", "-rebuild"};

std::string Package(const Build& build, const char* suffix) {
  return winetest::BinDir() + "Orvalen-" + build.version + "-" + Arch() + build.tag + suffix;
}

std::string CodeOption(const char* option, const char* code) {
  return code != nullptr ? std::string(" ") + option + code : std::string();
}

class WindowsInstaller : public Engine {
 public:
  DWORD Install(const Build& build, const char* code) const override {
    return Msiexec("/i \"" + Package(build, ".msi") + "\" /qn" + CodeOption("USERCODE=", code));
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
  DWORD Remove(const Build&) const override {
    return Msiexec("/x " + InstalledProduct() + " /qn");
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
  DWORD Install(const Build& build, const char* code) const override {
    return Run(Package(build, "-setup.exe"), "/S" + CodeOption("/USERCODE=", code));
  }
  DWORD Repair(const Build& build) const override { return Install(build, nullptr); }
  // The uninstaller copies itself to the temporary folder, starts the copy
  // and returns at once: the removal is over when the copy has ended.
  DWORD Remove(const Build&) const override {
    const DWORD status = Run(InstallDir() + "Uninstall.exe", "/S");
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string copies = std::string(temp) + "~nsu";
    EXPECT_TRUE(winetest::WaitFor([&] { return winetest::ProcessesUnder(copies).empty(); },
                                  winetest::Scaled(120000)))
        << "the uninstaller's copy did not end";
    return status;
  }
  // In the view of the installer's own bitness, which is the tests' here.
  std::string InstalledVersion() const override {
    const std::string version =
        TextValue("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Orvalen",
                  "DisplayVersion", winetest::RecordView());
    return version == "(none)" ? "" : version;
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
  // writes the values again. The NSIS example runs no old uninstaller.
  bool upgradeSkipsCleanup;
};

const WindowsInstaller kWindowsInstaller;
const Nsis kNsis;

class InstallerTest : public testing::TestWithParam<EngineCase> {
 protected:
  void SetUp() override {
    scratch_ = winetest::MakeScratchDir("installer");
    log_ = scratch_ + "started.log";
    // The launcher passes its environment on to the title it starts.
    SetEnvironmentVariableA("ORVALEN_TARGET_LOG", log_.c_str());
    SetEnvironmentVariableA("ORVALEN_TARGET_STAY", nullptr);
    winetest::DeleteRecordKey();
    ASSERT_FALSE(Exists(InstallDir())) << "left by an earlier run";
  }

  void TearDown() override {
    winetest::KillProcessesUnder(InstallDir());
    if (!engine().InstalledVersion().empty()) engine().Remove(kVersion2);
    winetest::DeleteRecordKey();
    winetest::RemoveTree(scratch_);
  }

  const Engine& engine() const { return *GetParam().engine; }

  // The record as an installer leaves it, with a value of the title's own.
  void ExpectInstalledRecord() {
    EXPECT_EQ(RecordText("TorvanePath"), InstallDir() + "Application\\");
    EXPECT_EQ(RecordText("User Code"), kUserCode);
    EXPECT_FALSE(winetest::RecordValueExists("TorvanePath", winetest::OtherView()));
  }

  // Starts the launcher as its shortcut does, and checks that it started
  // the installed title in the title's folder and stays resident.
  Child StartFromShortcut() {
    const Shortcut shortcut = ReadShortcut(ShortcutPath());
    EXPECT_EQ(shortcut.target, InstallDir() + "Kelvaro.exe");
    // Windows Installer writes the folder with its final backslash, NSIS
    // without: the same folder.
    std::string startIn = shortcut.startIn;
    if (!startIn.empty() && startIn.back() == '\\') startIn.pop_back();
    EXPECT_EQ(startIn, InstallDir() + "Application");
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

  std::string scratch_;
  std::string log_;
};

TEST_P(InstallerTest, InstallsRemovesWithTheLauncherResidentAndUpgrades) {
  ASSERT_EQ(engine().Install(kVersion1), 0u);
  EXPECT_EQ(engine().InstalledVersion(), "1.0.0");
  ExpectInstalledRecord();
  ASSERT_TRUE(winetest::SetRecordText("Language", "fr"));

  // Removal while the launcher is resident: it is closed, every file goes,
  // and the cleanup takes the record's two values, nothing else.
  Child launcher = StartFromShortcut();
  ASSERT_EQ(engine().Remove(kVersion1), 0u);
  EXPECT_EQ(launcher.Wait(kWait), 0u) << "the launcher was not closed";
  EXPECT_FALSE(Exists(InstallDir())) << "files left in " << InstallDir();
  EXPECT_FALSE(Exists(ShortcutPath()));
  EXPECT_EQ(engine().InstalledVersion(), "");
  EXPECT_EQ(RecordText("TorvanePath"), "(none)");
  EXPECT_EQ(RecordText("User Code"), "(none)");
  EXPECT_EQ(RecordText("Language"), "fr");
  EXPECT_TRUE(winetest::RecordKeyExists());

  // The marker spares the values once, and goes.
  ASSERT_EQ(engine().Install(kVersion1), 0u);
  ASSERT_TRUE(winetest::SetRecordText("Uninstall", "Disabled"));
  ASSERT_EQ(engine().Remove(kVersion1), 0u);
  EXPECT_FALSE(Exists(InstallDir()));
  ExpectInstalledRecord();
  EXPECT_EQ(RecordText("Uninstall"), "(none)");

  // An upgrade given no code keeps the record, the user's code included,
  // and where the old version's removal runs no cleanup, the marker (which
  // any cleanup run takes) too.
  ASSERT_EQ(engine().Install(kVersion1), 0u);
  ASSERT_TRUE(winetest::SetRecordText("Uninstall", "Disabled"));
  ASSERT_EQ(engine().Install(kVersion2, nullptr), 0u);
  EXPECT_EQ(engine().InstalledVersion(), "2.0.0");
  ExpectInstalledRecord();
  EXPECT_EQ(RecordText("Uninstall"), GetParam().upgradeSkipsCleanup ? "Disabled" : "(none)");
  EXPECT_EQ(RecordText("Language"), "fr");

  // A repair, and another build of the same version, given no code either:
  // the code stays, and the rebuild replaces the installed build instead
  // of installing beside it (InstalledVersion fails on two).
  ASSERT_EQ(engine().Repair(kVersion2), 0u);
  ExpectInstalledRecord();
  ASSERT_EQ(engine().Install(kVersion2Rebuilt, nullptr), 0u);
  EXPECT_EQ(engine().InstalledVersion(), "2.0.0");
  ExpectInstalledRecord();
  EXPECT_EQ(RecordText("Language"), "fr");
  Child upgraded = StartFromShortcut();
  ASSERT_EQ(PostMessageA(winetest::ApplicationWindow(upgraded.pid()), WM_CLOSE, 0, 0), TRUE);
  EXPECT_EQ(upgraded.Wait(kWait), 0u);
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

  ASSERT_EQ(engine().Remove(kVersion1), 0u);
  EXPECT_EQ(launcher.Wait(kWait), 0u) << "the launcher at its prompt was not closed";
  EXPECT_FALSE(Exists(InstallDir())) << "files left in " << InstallDir();
  EXPECT_TRUE(foreign.showing()) << "another program's box was closed";
}

INSTANTIATE_TEST_SUITE_P(Engines, InstallerTest,
                         testing::Values(EngineCase{"WindowsInstaller", &kWindowsInstaller, false},
                                         EngineCase{"Nsis", &kNsis, true}),
                         [](const testing::TestParamInfo<EngineCase>& engine) {
                           return std::string(engine.param.label);
                         });

}  // namespace
