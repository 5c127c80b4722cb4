// Own folder and Locate, against the in-memory registry and file set.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>

#include "FakePlatform.h"
#include "FakeRegistry.h"
#include "InstallationRecord.h"
#include "TargetLocator.h"

namespace {

using std::string_literals::operator""s;

// One path and the folder cut from it. The expected folder keeps its closing backslash, because
// the locator joins names to it without adding one.
struct FolderCase {
  std::string exePath;
  std::string folder;
};

class OwnFolderTest : public ::testing::TestWithParam<FolderCase> {};

// The folder is everything up to and including the last backslash. A path without a backslash
// gives an empty folder, and so does one whose single backslash stands at index 0. The two leading
// backslashes of a share path are no obstacle, since a later one follows and is the one that
// counts.
TEST_P(OwnFolderTest, EndsAtLastBackslash) {
  EXPECT_EQ(launcher::OwnFolder(Ansi(GetParam().exePath)), GetParam().folder);
}

// 3 + 5000 + 1 = 5004 bytes, far past the 260 of MAX_PATH, so a result cut to a fixed path buffer
// would differ from the expected folder.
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
  // The fakes are reached through global functions, so files, drives and keys set by one test
  // would still be there for the next without these resets.
  void SetUp() override {
    fake::ResetPlatform();
    fake::ResetRegistry();
  }
  // Indexing the map makes the key if it is not there, so a mere call brings the record into
  // existence. A case that wants no key must not call this.
  static std::map<std::string, fake::RegValue>& Record() {
    return fake::Registry().keys[{TRootKey::LocalMachine, record::kKeyPath}];
  }
};

// The two folders differ, so the result shows which one was taken. The empty list of open attempts
// shows further that Locate returned before it tried to open the key.
TEST_F(LocateTest, LocalTargetWinsWithoutReadingTheRecord) {
  fake::Platform().files = {"D:\\Application\\Torvane.exe"};
  Record()["TorvanePath"] = fake::Sz("E:\\Elsewhere\\");
  EXPECT_EQ(launcher::TargetLocator("D:\\").Locate(), "D:\\Application\\Torvane.exe");
  EXPECT_TRUE(fake::Registry().openAttempts.empty());
}

// With no file anywhere and no other drive, the recorded candidate comes
// back as it stands, for the caller to test and report missing.
TEST_F(LocateTest, RecordedFolderIsUsedAsItStands) {
  struct {
    std::string recorded;
    std::string expected;
  } cases[] = {
      {"D:\\Application\\", "D:\\Application\\Torvane.exe"},
      {"D:\\Application", "D:\\ApplicationTorvane.exe"},  // no separator is added
      {"%CDROM%\\", "%CDROM%\\Torvane.exe"},
  };
  for (const auto& c : cases) {
    // The list of tested paths grows with each lookup. It is emptied so that the exact comparison
    // below sees the two paths of this row and nothing earlier.
    fake::Platform().fileChecks.clear();
    Record()["TorvanePath"] = fake::Sz(c.recorded);
    EXPECT_EQ(launcher::TargetLocator("C:\\Games\\").Locate(), c.expected) << c.recorded;
    EXPECT_EQ(fake::Platform().fileChecks,
              (std::vector<std::string>{"C:\\Games\\Application\\Torvane.exe", c.expected}))
        << c.recorded;
  }
}

// With no usable folder the recorded part is empty and the file name alone remains. For the wrong
// type and the failed fetch ReadText raises ERegistryException, so these rows also show that
// Locate lets no such error out to its caller.
TEST_F(LocateTest, UnusableRecordGivesBareName) {
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"no key", [] {}},
      {"no value", [] { Record()["Other"] = fake::Sz("x"); }},
      {"dword", [] { Record()["TorvanePath"] = {regapi::kRegDword, "\x01\0\0\0"s}; }},
      {"fetch fails",
       [] {
         Record()["TorvanePath"] = fake::Sz("D:\\");
         // Runs between the size query and the fetch. The new text is longer than the size just
         // reported for "D:\", so the fetch fails.
         fake::Registry().beforeFetch = [](const std::string&) {
           Record()["TorvanePath"] = fake::Sz("D:\\Longer\\");
         };
       }},
  };
  for (const auto& [label, arrange] : cases) {
    // Takes away what the row before stored: "no value" must meet a key holding just Other, and
    // "dword" a key holding just its own entry.
    fake::ResetRegistry();
    arrange();
    EXPECT_EQ(launcher::TargetLocator("C:\\Games\\").Locate(), "Torvane.exe") << label;
    // The key has to be closed on the paths that raise as well as on the plain ones.
    EXPECT_EQ(fake::Registry().openKeys, 0) << label;
  }
}

// An empty folder is what OwnFolder gives for a bare "Kelvaro.exe". The joined path then has no
// root, so the system resolves it against the current directory.
TEST_F(LocateTest, EmptyOwnFolderLooksRelativeToCurrentDirectory) {
  fake::Platform().files = {"Application\\Torvane.exe"};
  EXPECT_EQ(launcher::TargetLocator("").Locate(), "Application\\Torvane.exe");
}

// One const locator serves three lookups, so nothing may be remembered between them. The second
// must see the changed record. The third must test the own folder again: once the file is there it
// wins, though the record still says E:\.
TEST_F(LocateTest, RecordIsReadAfreshOnEveryCall) {
  const launcher::TargetLocator locator("C:\\Games\\");
  Record()["TorvanePath"] = fake::Sz("D:\\");
  EXPECT_EQ(locator.Locate(), "D:\\Torvane.exe");
  Record()["TorvanePath"] = fake::Sz("E:\\");
  EXPECT_EQ(locator.Locate(), "E:\\Torvane.exe");
  fake::Platform().files = {"C:\\Games\\Application\\Torvane.exe"};
  EXPECT_EQ(locator.Locate(), "C:\\Games\\Application\\Torvane.exe");
}

// Where the record's drive letter no longer names the disc's drive: each
// row's drives, the files on them, and what Locate gives.
TEST_F(LocateTest, LooksForTheDiscOnTheOtherCdRomDrivesOnly) {
  using fake::Drive;
  struct Row {
    const char* what;
    std::string recorded;
    std::map<char, Drive> drives;
    std::set<std::string> files;
    std::string expected;
    // True when the recorded text starts with a letter, a colon and a backslash and the recorded
    // candidate is missing. Other forms are not looked for on other drives and come back as
    // joined.
    bool listsDrives;
  } rows[] = {
      {"recorded path found", "D:\\Application\\", {{'D', Drive::CdRom}, {'E', Drive::CdRom}},
       {"D:\\Application\\Torvane.exe", "E:\\Application\\Torvane.exe"},
       "D:\\Application\\Torvane.exe", false},
      {"the disc in another CD-ROM drive", "D:\\Application\\",
       {{'C', Drive::Fixed}, {'D', Drive::CdRom}, {'E', Drive::CdRom}},
       {"E:\\Application\\Torvane.exe"}, "E:\\Application\\Torvane.exe", true},
      {"the recorded drive gone, the disc image mounted under another letter", "d:\\Titles\\",
       {{'C', Drive::Fixed}, {'G', Drive::CdRom}}, {"G:\\Titles\\Torvane.exe"},
       "G:\\Titles\\Torvane.exe", true},
      {"no separator added, as on the recorded drive", "D:\\Application",
       {{'E', Drive::CdRom}}, {"E:\\ApplicationTorvane.exe"}, "E:\\ApplicationTorvane.exe", true},
      {"the disc at a drive's root", "D:\\", {{'E', Drive::CdRom}}, {"E:\\Torvane.exe"},
       "E:\\Torvane.exe", true},
      {"fixed, removable and network drives holding the path are not taken", "D:\\Application\\",
       {{'C', Drive::Fixed}, {'D', Drive::CdRom}, {'F', Drive::Removable}, {'Z', Drive::Remote}},
       {"C:\\Application\\Torvane.exe", "F:\\Application\\Torvane.exe",
        "Z:\\Application\\Torvane.exe"},
       "D:\\Application\\Torvane.exe", true},
      {"letter order", "M:\\Application\\",
       {{'B', Drive::Fixed}, {'E', Drive::CdRom}, {'F', Drive::CdRom}, {'R', Drive::CdRom}},
       {"B:\\Application\\Torvane.exe", "F:\\Application\\Torvane.exe",
        "R:\\Application\\Torvane.exe"},
       "F:\\Application\\Torvane.exe", true},
      {"a drive gone between the list and its test", "D:\\Application\\",
       {{'E', Drive::Gone}, {'F', Drive::CdRom}},
       {"E:\\Application\\Torvane.exe", "F:\\Application\\Torvane.exe"},
       "F:\\Application\\Torvane.exe", true},
      {"no CD-ROM drive holds it", "D:\\Application\\",
       {{'D', Drive::CdRom}, {'E', Drive::CdRom}, {'F', Drive::Gone}}, {},
       "D:\\Application\\Torvane.exe", true},
      {"empty", "", {{'E', Drive::CdRom}}, {"E:Torvane.exe", "E:\\Torvane.exe"}, "Torvane.exe",
       false},
      {"relative", "Application\\", {{'E', Drive::CdRom}}, {"E:\\Application\\Torvane.exe"},
       "Application\\Torvane.exe", false},
      {"network share", "\\\\server\\share\\", {{'E', Drive::CdRom}},
       {"E:\\share\\Torvane.exe", "E:\\server\\share\\Torvane.exe"},
       "\\\\server\\share\\Torvane.exe", false},
      {"device path", "\\\\?\\D:\\Application\\", {{'E', Drive::CdRom}},
       {"E:\\Application\\Torvane.exe"}, "\\\\?\\D:\\Application\\Torvane.exe", false},
      {"shorter than X:\\", "D:", {{'E', Drive::CdRom}}, {"E:Torvane.exe", "E:\\Torvane.exe"},
       "D:Torvane.exe", false},
      {"drive-relative", "D:Application\\", {{'E', Drive::CdRom}},
       {"E:Application\\Torvane.exe", "E:\\Application\\Torvane.exe"},
       "D:Application\\Torvane.exe", false},
      {"not a letter", "1:\\Application\\", {{'E', Drive::CdRom}},
       {"E:\\Application\\Torvane.exe"}, "1:\\Application\\Torvane.exe", false},
  };
  // In "letter order", M: fails first. B: holds the file but is a fixed drive and is passed over,
  // E: is a CD-ROM drive without the file, and F: gives the result before R: has its turn.
  for (const Row& row : rows) {
    fake::ResetPlatform();
    fake::ResetRegistry();
    fake::Platform().drives = row.drives;
    fake::Platform().files = row.files;
    // The "empty" row stores nothing, so its key does not exist at all. ReadText gives empty text
    // for that too, and the bare name results.
    if (!row.recorded.empty()) Record()["TorvanePath"] = fake::Sz(row.recorded);

    EXPECT_EQ(launcher::TargetLocator("C:\\Games\\").Locate(), row.expected) << row.what;
    EXPECT_EQ(fake::Platform().driveLists, row.listsDrives ? 1 : 0) << row.what;
    // The recorded letter is tested as recorded, never as another drive;
    // past the local and the recorded candidates, only CD-ROM drives are
    // looked in.
    const char recordedLetter = row.recorded.empty() ? '\0' : static_cast<char>(
        std::toupper(static_cast<unsigned char>(row.recorded[0])));
    // Drives are listed in upper case while the record may say "d:\Titles\", hence the toupper
    // above. The '\0' used for an empty record equals no drive letter.
    for (const char letter : fake::Platform().driveTypeChecks) {
      EXPECT_NE(letter, recordedLetter) << row.what;
    }
    const auto& checks = fake::Platform().fileChecks;
    // Entries 0 and 1 are the local and the recorded candidate, so the drive search starts at 2. A
    // drive marked Gone fails this check even where the row lists the program on it. The
    // comparison with end() comes first because the iterator must not be followed when the letter
    // is unknown.
    for (std::size_t i = 2; i < checks.size(); ++i) {
      const auto drive = row.drives.find(checks[i][0]);
      EXPECT_TRUE(drive != row.drives.end() && drive->second == Drive::CdRom)
          << row.what << ": looked in " << checks[i];
    }
  }
}

}  // namespace
