// Folder names that no one-byte code page can write (Cyrillic, CJK, an emoji,
// a mix with accented Latin) for the launcher's own folder and for the
// recorded one, and an own path longer in UTF-8 than the 261-byte buffer it
// is first read into. The programs run under the UTF-8 code page (their
// manifest says so), and so do these tests: their ANSI texts are UTF-8.
#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

#include "Probes.h"

#include "HostileFixture.h"

using namespace winetest;

namespace {

// Folders of Cyrillic letters up to byte 258 of the launcher's own path,
// then an emoji: it straddles the end of the 261-byte buffer the path is
// first read into, so under the UTF-8 code page that read stops 3 bytes
// short of the end, with no error. In UTF-16 the path stays far under the
// 260 characters Wine starts a program from.
std::string LongFolder(const std::string& root) {
  constexpr std::size_t bytes = 258;
  const std::string letter = Ansi(L"\u0436");
  std::string folder = root + Ansi(L"\u041e\u0440\u0432\u0430\u043b\u0435\u043d\\");
  // Folders of 40 letters: a Unix file name holds at most 255 bytes.
  while (folder.size() + 40 * letter.size() + 1 <= bytes) {
    for (int i = 0; i < 40; ++i) folder += letter;
    folder += '\\';
  }
  while (folder.size() + letter.size() <= bytes) folder += letter;
  if (folder.size() < bytes) folder += 'a';
  return folder + Ansi(L"\U0001F3AE\U0001F3AE \u5965\u5c14\u74e6\u4f26\\");
}

struct FolderName {
  const char* label;
  std::string (*folder)(const std::string& root);  // with its final backslash
  bool longerInUtf8 = false;         // than in UTF-16: the record's ANSI value needs more room
  bool longerThanTheBuffer = false;  // Kelvaro.exe's path in it, in bytes
};

// More CJK than the scratch root has ASCII (3 bytes each in UTF-8, 2 in
// UTF-16), whatever the root's length on this Wine: longer in UTF-8.
std::string CjkFolder(const std::string& root) {
  std::wstring names = L"\u6e38\u620f\\";
  std::string folder;
  for (int groups = 1;; ++groups) {
    names += L"\u5965\u5c14\u74e6\u4f26";
    // Folders of 60 letters: a Unix file name holds at most 255 bytes.
    if (groups % 15 == 0) names += L"\\\u6e38\u620f";
    folder = root + Ansi(names + L"\\");
    if (groups >= 12 && folder.size() > Wide(folder).size() * sizeof(wchar_t) + 16) return folder;
  }
}

const FolderName kFolderNames[] = {
    {"cyrillic",
     [](const std::string& root) {
       return root + Ansi(L"Jeux\\\u041e\u0440\u0432\u0430\u043b\u0435\u043d\\");
     }},
    {"cjk", CjkFolder, true},
    {"emoji", [](const std::string& root) { return root + Ansi(L"Orvalen \u2603\U0001F3AE\\"); }},
    {"mixed_with_accents",
     [](const std::string& root) {
       return root + Ansi(L"Jeux vid\u00e9o\\\u00c9t\u00e9 "
                          L"\u041e\u0440\u0432\u0430\u043b\u0435\u043d \u5965\u5c14 \u00e7a\\");
     }},
    {"longer_than_the_buffer_in_bytes", LongFolder, false, true},
};

void PrintTo(const FolderName& name, std::ostream* out) { *out << name.label; }

enum class Place { LauncherFolder, RecordedFolder };

void PrintTo(Place place, std::ostream* out) {
  *out << (place == Place::LauncherFolder ? "launcher_folder" : "recorded_folder");
}

class CodePageTest : public HostileTest {
 protected:
  void SetUp() override {
    HostileTest::SetUp();
    ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8)) << "the tests' manifest asks for UTF-8";
  }
};

class FolderNameTest : public CodePageTest,
                       public testing::WithParamInterface<std::tuple<FolderName, Place>> {};

// With a decoy Torvane.exe in the current directory, where a launcher that
// lost its path would look last: exactly the program in the named folder
// starts, by its whole path.
TEST_P(FolderNameTest, StartsTheProgramThereNeverTheDecoy) {
  const auto& [name, place] = GetParam();
  const std::string folder = name.folder(root_);
  PlaceProgram(workDir_ + "Torvane.exe");
  std::string exe;
  std::string target;
  if (place == Place::LauncherFolder) {
    exe = PlaceLauncher(folder);
    target = folder + "Application\\Torvane.exe";
  } else {
    exe = PlaceLauncher(root_ + "Games\\");
    target = folder + "Torvane.exe";
    // As an installer writes it: through the wide call.
    ASSERT_TRUE(SetRecordWideText("TorvanePath", Wide(folder)));
  }
  PlaceProgram(target);
  ASSERT_TRUE(FileExistsAt(target)) << target;
  ASSERT_LT(Wide(target).size(), static_cast<std::size_t>(MAX_PATH)) << "Wine could not start it";
  if (name.longerInUtf8) {
    ASSERT_GT(folder.size(), Wide(folder).size() * sizeof(wchar_t));
  }
  if (name.longerThanTheBuffer) {
    ASSERT_GT((folder + "Kelvaro.exe").size(), 261u);
  }

  ExpectStartsOnly(Launch(exe), target);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FolderNameTest,
    testing::Combine(testing::ValuesIn(kFolderNames),
                     testing::Values(Place::LauncherFolder, Place::RecordedFolder)),
    [](const auto& row) {
      return std::string(std::get<0>(row.param).label) + '_' +
             testing::PrintToString(std::get<1>(row.param));
    });

// The prompt of a launcher in a folder that only UTF-8 can name reads as
// written, é included; once the program is put beside it, OK starts exactly
// that one: the process that showed the prompt reads its own path whole.
TEST_F(CodePageTest, ThePromptReadsAsWrittenAndOkStartsTheProgramBesideIt) {
  const std::string folder =
      root_ + Ansi(L"Jeux vid\u00e9o\\\u041e\u0440\u0432\u0430\u043b\u0435\u043d \u5965\u5c14 "
                   L"\U0001F3AE\\");
  Child& launcher = Launch(PlaceLauncher(folder));
  HWND prompt = ExpectOnlyThePrompt(launcher);
  ASSERT_NE(prompt, nullptr);
  ExpectDiscPromptContent(prompt);

  const std::string target = folder + "Application\\Torvane.exe";
  PlaceProgram(target);
  ASSERT_TRUE(Answer(prompt, DialogAnswer::Click));
  ExpectStartsOnly(launcher, target);
}

}  // namespace
