// A damaged program file: both programs without their form resource, and
// the launcher unable to load a DLL or function it takes on first use.
#include <windows.h>

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "HostileFixture.h"

using namespace winetest;
using std::string_literals::operator""s;

namespace {

// Where the loaded part of a program file ends: an unstripped build keeps
// its symbol table behind the sections, names of imports included.
std::size_t ImageEnd(const std::string& bytes) {
  IMAGE_DOS_HEADER dos;
  IMAGE_FILE_HEADER file;
  if (bytes.size() < sizeof dos) return 0;
  bytes.copy(reinterpret_cast<char*>(&dos), sizeof dos);
  const std::size_t at = static_cast<std::size_t>(dos.e_lfanew) + sizeof(DWORD);
  if (bytes.size() < at + sizeof file) return 0;
  bytes.copy(reinterpret_cast<char*>(&file), sizeof file, at);
  return file.PointerToSymbolTable != 0 ? file.PointerToSymbolTable : bytes.size();
}

// Alters the first byte of `name` in a copy of one of our programs, as damage
// to the file would; false unless its loaded part holds the name exactly once.
bool DamageName(const std::string& exe, const std::string& name) {
  std::string bytes = ReadBytes(exe);
  const std::string image = bytes.substr(0, ImageEnd(bytes));
  const std::size_t at = image.find(name);
  if (at == std::string::npos || image.find(name, at + 1) != std::string::npos) return false;
  bytes[at] = 'X';
  WriteBytes(exe, bytes);
  return ReadBytes(exe) == bytes;
}

// The resource directory holds the form's name once, in UTF-16.
bool DamageFormResource(const std::string& exe) {
  return DamageName(exe, std::string("T\0F\0O\0R\0M\0" "1\0", 12));
}

// Wine's crash dialog: the debugger it starts for an unhandled exception.
std::vector<DWORD> Debuggers() {
  std::vector<DWORD> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (_wcsicmp(entry.szExeFile, L"winedbg.exe") == 0) found.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return found;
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

// The launcher's Windows DLLs are loaded on first use, the disc prompt's
// among them: one that cannot be loaded, or a function missing from it,
// ends the launcher quietly with status 0, not with an unhandled exception.
struct MissingOnFirstUse {
  const char* label;
  const char* name;  // as the delay-import table holds it
};

class MissingOnFirstUseTest : public HostileTest,
                              public testing::WithParamInterface<MissingOnFirstUse> {
 protected:
  void TearDown() override {
    for (DWORD pid : Debuggers()) KillProcess(pid);
    HostileTest::TearDown();
  }
};

TEST_P(MissingOnFirstUseTest, TheLauncherEndsQuietlyWithStatusZero) {
  ASSERT_TRUE(Debuggers().empty());
  SetRecordText("TorvanePath", disc_);  // no program there: the prompt is next
  const std::string exe = PlaceLauncher(root_ + "Games\\");
  ASSERT_TRUE(DamageName(exe, GetParam().name));

  Child& launcher = Launch(exe);
  std::vector<std::wstring> shown;
  WatchUntil(
      [&] {
        for (HWND window : TopLevelWindows(launcher.pid())) {
          if (IsWindowVisible(window)) shown.push_back(ClassNameOf(window) + L" " + TextOf(window));
        }
        return launcher.Wait(0) != STILL_ACTIVE;
      },
      kWait);
  EXPECT_EQ(launcher.Wait(0), 0u);
  EXPECT_TRUE(shown.empty()) << "shows " << shown.front();
  EXPECT_TRUE(Debuggers().empty()) << "crash dialog";
  EXPECT_TRUE(Starts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, MissingOnFirstUseTest,
    testing::Values(MissingOnFirstUse{"registry_dll", "advapi32.dll"},
                    MissingOnFirstUse{"window_dll", "user32.dll"},
                    MissingOnFirstUse{"drawing_dll", "gdi32.dll"},
                    MissingOnFirstUse{"prompt_function", "DialogBoxIndirectParamW"}),
    [](const auto& row) { return std::string(row.param.label); });

}  // namespace
