// DLLs planted beside the programs: a copy of the disc in a Downloads folder
// can have any file beside it. Windows looks in a program's own folder first
// for a DLL that is not one of its known DLLs, and the theming, DWM, text
// services and version DLLs are such DLLs, loaded on demand. Wine loads its
// own DLL of those names unless told to search for a DLL file first, as
// Windows does: each program here is so told. Neither may load a planted
// DLL, and both must still do their work.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "HostileFixture.h"

using namespace winetest;

namespace {

constexpr const char* kPlantedNames[] = {"uxtheme", "dwmapi", "msctf", "version"};
constexpr char kControl[] = "ORVALEN_PLANTED_CONTROL";

// Wine's own settings for one program, by its file name: here, which
// DLLs it searches for as Windows does. Wine reads them as the program
// starts (the environment's WINEDLLOVERRIDES would be read from the
// environment the driver itself started with, not the one it hands on).
std::string WineSettingsOf(const char* program) {
  return std::string("Software\\Wine\\AppDefaults\\") + program;
}

void PreferDllFiles(const char* program) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (WineSettingsOf(program) + "\\DllOverrides").c_str(),
                            0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  static const char kFileFirst[] = "native,builtin";
  for (const char* name : kPlantedNames) {
    EXPECT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(kFileFirst),
                             sizeof kFileFirst),
              ERROR_SUCCESS);
  }
  RegCloseKey(key);
}

// The planted DLL built for the machine of the program at `exe`: the i686
// programs run beside x86_64 drivers in the guest.
std::string PlantedDllFor(const std::string& exe) {
  DWORD type = 0;
  EXPECT_TRUE(GetBinaryTypeA(exe.c_str(), &type)) << exe;
  return BinDir() + (type == SCS_32BIT_BINARY ? "planted-i686.dll" : "planted-x86_64.dll");
}

class PlantedDllTest : public HostileTest {
 protected:
  void SetUp() override {
    HostileTest::SetUp();
    folder_ = root_ + "Downloads\\Orvalen\\";
    MakeDirs(folder_);
    for (const char* program : kPrograms) PreferDllFiles(program);
  }

  void TearDown() override {
    HostileTest::TearDown();
    for (const char* program : kPrograms) {
      RegDeleteTreeA(HKEY_CURRENT_USER, WineSettingsOf(program).c_str());
    }
  }

  // `program` from our folder into the planted folder, with a DLL under
  // each name beside it; its path there.
  std::string PlaceBesidePlantedDlls(const std::string& program) {
    const std::string exe = folder_ + program;
    EXPECT_TRUE(CopyTo(BinDir() + program, exe));
    const std::string planted = PlantedDllFor(exe);
    for (const char* name : kPlantedNames) {
      EXPECT_TRUE(CopyTo(planted, folder_ + name + ".dll")) << planted;
    }
    return exe;
  }

  // Each planted DLL, when loaded, leaves a file saying by which program.
  void ExpectNoneLoaded() const {
    for (const char* name : kPlantedNames) {
      const std::string marker = folder_ + name + ".dll.loaded";
      EXPECT_FALSE(FileExistsAt(marker))
          << "the planted " << name << ".dll was loaded by " << ReadBytes(marker);
    }
  }

  static constexpr const char* kPrograms[] = {"Kelvaro.exe", "Dunmora.exe", "hostile_test.exe"};
  std::string folder_;
};

// What makes the other tests worth their pass: a program that keeps the
// default search, this test program run from the same folder so told,
// loads the planted DLLs (PlantedDllControl below).
TEST_F(PlantedDllTest, AProgramThatKeepsTheDefaultSearchLoadsThem) {
  const std::string exe = PlaceBesidePlantedDlls("hostile_test.exe");
  SetEnvironmentVariableA(kControl, "1");
  Child program(exe, "--gtest_filter=PlantedDllControl.* --gtest_brief=1");
  SetEnvironmentVariableA(kControl, nullptr);
  ASSERT_TRUE(program.started()) << program.error();
  EXPECT_EQ(program.Wait(kWait), 0u);
  for (const char* name : kPlantedNames) {
    const std::string marker = folder_ + name + ".dll.loaded";
    EXPECT_NE(ReadBytes(marker).find("hostile_test.exe"), std::string::npos)
        << name << ".dll loaded by: " << ReadBytes(marker);
  }
}

// Loads each name as a program that keeps the default search does. Run
// only by the test above, in a copy of this program beside the planted DLLs.
TEST(PlantedDllControl, LoadsEachNameTheDefaultWay) {
  if (GetEnvironmentVariableA(kControl, nullptr, 0) == 0) GTEST_SKIP() << "run by PlantedDllTest";
  for (const char* name : kPlantedNames) {
    EXPECT_NE(LoadLibraryA((std::string(name) + ".dll").c_str()), nullptr) << name;
  }
}

// The prompt loads the theming and text DLLs: all of them are in by the time
// it shows.
TEST_F(PlantedDllTest, TheLauncherLoadsNoneAndStillAsksForTheDisc) {
  const std::string exe = PlaceBesidePlantedDlls("Kelvaro.exe");
  SetRecordText("TorvanePath", disc_);
  Child& launcher = Launch(exe);

  HWND prompt = ExpectOnlyThePrompt(launcher);
  ASSERT_NE(prompt, nullptr);
  ExpectNoneLoaded();

  PlaceProgram(disc_ + "Torvane.exe");
  ASSERT_TRUE(Answer(prompt, DialogAnswer::Click));
  ExpectStartsOnly(launcher, disc_ + "Torvane.exe");
  ExpectNoneLoaded();
}

// The cleanup runs elevated: a DLL planted where an installer runs it from
// would run as administrator.
TEST_F(PlantedDllTest, TheCleanupLoadsNoneAndStillCleansUp) {
  const std::string exe = PlaceBesidePlantedDlls("Dunmora.exe");
  SetRecordText("TorvanePath", disc_);
  SetRecordText("User Code", "1234-5678");

  Child cleanup(exe);
  ASSERT_TRUE(cleanup.started()) << cleanup.error();
  EXPECT_EQ(cleanup.Wait(kWait), 0u);
  EXPECT_FALSE(RecordValueExists("TorvanePath"));
  EXPECT_FALSE(RecordValueExists("User Code"));
  EXPECT_TRUE(RecordKeyExists());
  ExpectNoneLoaded();
}

}  // namespace
