// Own folder and Locate, against the in-memory registry and file set.
#include <gtest/gtest.h>

#include "FakePlatform.h"
#include "FakeRegistry.h"
#include "InstallationRecord.h"
#include "TargetLocator.h"

namespace {

using std::string_literals::operator""s;

struct FolderCase {
  std::string exePath;
  std::string folder;
};

class OwnFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(OwnFolderTest, EndsAtLastBackslash) {
  EXPECT_EQ(launcher::OwnFolder(Ansi(GetParam().exePath)), GetParam().folder);
}

const std::string kLongFolder = "C:\\" + std::string(5000, 'x') + "\\";

INSTANTIATE_TEST_SUITE_P(
    Paths, OwnFolderTest,
    ::testing::Values(FolderCase{"D:\\Kelvaro.exe", "D:\\"},
                      FolderCase{"C:\\Games\\Orvalen\\Kelvaro.exe", "C:\\Games\\Orvalen\\"},
                      FolderCase{"Kelvaro.exe", ""},
                      FolderCase{"\\Kelvaro.exe", ""},      // only backslash is the first byte
                      FolderCase{"", ""},
                      FolderCase{"\\\\server\\share\\K.exe", "\\\\server\\share\\"},
                      // Byte scan: a double-byte character's trail byte 0x5C counts.
                      FolderCase{"C:\\\x95\\Kelvaro.exe", "C:\\\x95\\"},
                      FolderCase{kLongFolder + "Kelvaro.exe", kLongFolder}));

class LocateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::ResetPlatform();
    fake::ResetRegistry();
  }
  static std::map<std::string, fake::RegValue>& Record() {
    return fake::Registry().keys[{TRootKey::LocalMachine, record::kKeyPath}];
  }
};

TEST_F(LocateTest, LocalTargetWinsWithoutReadingTheRecord) {
  fake::Platform().files = {"D:\\Application\\Torvane.exe"};
  Record()["TorvanePath"] = fake::Sz("E:\\Elsewhere\\");
  EXPECT_EQ(launcher::TargetLocator("D:\\").Locate(), "D:\\Application\\Torvane.exe");
  EXPECT_TRUE(fake::Registry().openAttempts.empty());
}

TEST_F(LocateTest, RecordedFolderIsUsedAsItStandsAndNotTested) {
  struct {
    std::string recorded;
    std::string expected;
  } cases[] = {
      {"D:\\Application\\", "D:\\Application\\Torvane.exe"},
      {"D:\\Application", "D:\\ApplicationTorvane.exe"},  // no separator is added
      {"%CDROM%\\", "%CDROM%\\Torvane.exe"},
  };
  for (const auto& c : cases) {
    Record()["TorvanePath"] = fake::Sz(c.recorded);
    EXPECT_EQ(launcher::TargetLocator("C:\\Games\\").Locate(), c.expected) << c.recorded;
  }
  // Only the local candidate was tested.
  for (const auto& checked : fake::Platform().fileChecks) {
    EXPECT_EQ(checked, "C:\\Games\\Application\\Torvane.exe");
  }
}

TEST_F(LocateTest, UnusableRecordGivesBareName) {
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"no key", [] {}},
      {"no value", [] { Record()["Other"] = fake::Sz("x"); }},
      {"dword", [] { Record()["TorvanePath"] = {regapi::kRegDword, "\x01\0\0\0"s}; }},
      {"fetch fails",
       [] {
         Record()["TorvanePath"] = fake::Sz("D:\\");
         fake::Registry().beforeFetch = [](const std::string&) {
           Record()["TorvanePath"] = fake::Sz("D:\\Longer\\");
         };
       }},
  };
  for (const auto& [label, arrange] : cases) {
    fake::ResetRegistry();
    arrange();
    EXPECT_EQ(launcher::TargetLocator("C:\\Games\\").Locate(), "Torvane.exe") << label;
    EXPECT_EQ(fake::Registry().openKeys, 0) << label;
  }
}

TEST_F(LocateTest, EmptyOwnFolderLooksRelativeToCurrentDirectory) {
  fake::Platform().files = {"Application\\Torvane.exe"};
  EXPECT_EQ(launcher::TargetLocator("").Locate(), "Application\\Torvane.exe");
}

TEST_F(LocateTest, RecordIsReadAfreshOnEveryCall) {
  const launcher::TargetLocator locator("C:\\Games\\");
  Record()["TorvanePath"] = fake::Sz("D:\\");
  EXPECT_EQ(locator.Locate(), "D:\\Torvane.exe");
  Record()["TorvanePath"] = fake::Sz("E:\\");
  EXPECT_EQ(locator.Locate(), "E:\\Torvane.exe");
  fake::Platform().files = {"C:\\Games\\Application\\Torvane.exe"};
  EXPECT_EQ(locator.Locate(), "C:\\Games\\Application\\Torvane.exe");
}

}  // namespace
