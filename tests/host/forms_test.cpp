// The application object and forms as they ship: the order of creation,
// main form and close, the loop's start, and the executable's path read
// whole, over the fake window system.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakePlatform.h"
#include "Forms.h"

namespace {

using windowsystem::TShow;

// What a form's creation handler saw.
struct Seen {
  TForm* mainForm = reinterpret_cast<TForm*>(1);
  std::size_t windows = 99;
  bool quitAfterCloseRequest = true;
};
Seen seen;

class TTestForm : public TForm {
 public:
  TTestForm() : TForm("TESTFORM") {
    OnCreate = [](TForm&) {
      seen.mainForm = Application->MainForm();
      seen.windows = fake::Platform().windows.size();
      Application->HandleCloseRequest();
      seen.quitAfterCloseRequest = fake::Platform().quitPosted;
    };
  }
};

class FormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::ResetPlatform();
    seen = Seen{};
  }
  static void UseForm(const std::string& text) { fake::Platform().formResources["TESTFORM"] = text; }
  static std::vector<std::pair<TWindowHandle, TShow>>& Shows() { return fake::Platform().shows; }
};

TEST_F(FormsTest, AFormBecomesTheMainFormOnlyOnceItsCreationReturns) {
  UseForm("ClassName=TTestForm\n");
  TTestForm* form = nullptr;
  Application->CreateForm(form);

  EXPECT_EQ(seen.mainForm, nullptr);
  EXPECT_EQ(seen.windows, 0u);  // windows come after the handler
  EXPECT_FALSE(seen.quitAfterCloseRequest);
  EXPECT_EQ(Application->MainForm(), form);
  ASSERT_EQ(fake::Platform().windows.size(), 2u);  // the application's, then the form's
  EXPECT_EQ(fake::Platform().windows[0].made, "application");
  EXPECT_EQ(fake::Platform().windows[1].made, "TTestForm");
  EXPECT_FALSE(fake::Platform().quitPosted);

  Application->HandleCloseRequest();
  EXPECT_TRUE(fake::Platform().quitPosted);
}

TEST_F(FormsTest, ClosingTheMainFormTerminates) {
  UseForm("ClassName=TTestForm\n");
  TTestForm* form = nullptr;
  Application->CreateForm(form);
  form->Close();
  EXPECT_TRUE(fake::Platform().quitPosted);
  EXPECT_TRUE(Shows().empty());
}

TEST_F(FormsTest, AMissingFormResourceFailsAfterTheHandlerRan) {
  TTestForm* form = nullptr;
  EXPECT_THROW(Application->CreateForm(form), Exception);
  EXPECT_EQ(seen.windows, 0u);
  EXPECT_EQ(Application->MainForm(), nullptr);
}

struct RunCase {
  const char* label;
  bool showMainForm;
  const char* windowState;
  // Shows in order: 'A' the application window, 'F' the form.
  std::vector<std::pair<char, TShow>> shows;
};

class RunTest : public FormsTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(RunTest, ShowsTheMainFormAsItsStateSaysThenLoops) {
  UseForm(std::string("ClassName=TTestForm\nWindowState=") + GetParam().windowState + "\n");
  TTestForm* form = nullptr;
  Application->CreateForm(form);
  Application->ShowMainForm = GetParam().showMainForm;
  Application->Run();

  std::vector<std::pair<TWindowHandle, TShow>> expected;
  for (const auto& [which, show] : GetParam().shows) {
    expected.emplace_back(which == 'A' ? Application->Handle() : form->Handle(), show);
  }
  EXPECT_EQ(Shows(), expected);
  EXPECT_EQ(fake::Platform().loops, 1);
}

INSTANTIATE_TEST_SUITE_P(
    States, RunTest,
    ::testing::Values(
        RunCase{"minimised", true, "Minimized", {{'A', TShow::MinimizedNoActivate}}},
        RunCase{"normal", true, "Normal", {{'A', TShow::NoActivate}, {'F', TShow::Normal}}},
        RunCase{"maximised", true, "Maximized", {{'A', TShow::NoActivate}, {'F', TShow::Maximized}}},
        RunCase{"not_shown", false, "Normal", {}}),
    [](const auto& p) { return std::string(p.param.label); });

// The executable's path is read whole however long it is, whichever way the
// system reports a path cut to its buffer; the first buffer holds 261 bytes.
// Folder names outside the ANSI code pages come as UTF-8 under the UTF-8
// code page, where the cut falls at a character's start.
struct PathCase {
  std::size_t length;
  fake::CutPath cut;
  const char* folder = "abcdefghi";  // repeated, UTF-8
  const char* label = "";
};

class ExeNameTest : public FormsTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(ExeNameTest, ReadsTheWholePath) {
  // "C:\" then the folder as often as it fits, ending in "\xx..xKelvaro.exe".
  const std::string folder = std::string(GetParam().folder) + '\\';
  std::string path = "C:\\";
  while (path.size() + folder.size() + 12 < GetParam().length) path += folder;
  path += std::string(GetParam().length - path.size() - 11, 'x') + "Kelvaro.exe";
  ASSERT_EQ(path.size(), GetParam().length);
  fake::Platform().exeName = path;
  fake::Platform().cutPath = GetParam().cut;

  EXPECT_EQ(Application->ExeName(), path);
  ASSERT_FALSE(fake::Platform().moduleNameSizes.empty());
  EXPECT_EQ(fake::Platform().moduleNameSizes[0], 261u);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ExeNameTest,
    ::testing::ValuesIn([] {
      std::vector<PathCase> cases;
      for (std::size_t length : {259u, 260u, 261u, 262u, 5000u}) {
        for (fake::CutPath cut : {fake::CutPath::FullNoNul, fake::CutPath::FullWithNul}) {
          cases.push_back({length, cut});
        }
      }
      // 374 bytes of CJK: the first read stops at 259 of 261, as measured.
      for (std::size_t length : {259u, 260u, 261u, 262u, 374u, 5000u}) {
        cases.push_back({length, fake::CutPath::AtCharacter,
                         "\u041e\u0440\u0432\u0430\u043b\u0435\u043d", "cyrillic"});
        cases.push_back({length, fake::CutPath::AtCharacter, "\u5965\u5c14\u74e6\u4f26", "cjk"});
        cases.push_back({length, fake::CutPath::AtCharacter, "Jeux \U0001F3AE", "emoji"});
        cases.push_back({length, fake::CutPath::AtCharacter,
                         "\u00c9t\u00e9 \u041e\u0440\u0432 \u5965\u5c14 \u2603", "mixed"});
      }
      return cases;
    }()),
    [](const auto& p) {
      const char* cut = p.param.cut == fake::CutPath::FullNoNul     ? "_full_no_nul"
                        : p.param.cut == fake::CutPath::FullWithNul ? "_full_with_nul"
                                                                    : "_at_character_";
      return std::to_string(p.param.length) + cut + p.param.label;
    });

// A character that begins at byte `start` and straddles the first buffer's
// end: the first read stops there, short of the end, and reports no error.
struct ShortCutCase {
  const char* label;
  const char* character;  // UTF-8
  std::uint32_t start;
};

class ExeNameCutShortTest : public FormsTest,
                            public ::testing::WithParamInterface<ShortCutCase> {};

TEST_P(ExeNameCutShortTest, ReadsTheWholePath) {
  std::string path = "C:\\Jeux\\";
  path += std::string(GetParam().start - path.size(), 'x');
  for (int i = 0; i < 100; ++i) path += GetParam().character;
  path += "\\Kelvaro.exe";
  fake::Platform().exeName = path;
  fake::Platform().cutPath = fake::CutPath::AtCharacter;

  EXPECT_EQ(Application->ExeName(), path);
  ASSERT_FALSE(fake::Platform().moduleNameLengths.empty());
  EXPECT_EQ(fake::Platform().moduleNameLengths[0], GetParam().start);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, ExeNameCutShortTest,
    ::testing::Values(ShortCutCase{"cjk_259", "\u5965", 259},
                      ShortCutCase{"emoji_258", "\U0001F3AE", 258},
                      ShortCutCase{"emoji_259", "\U0001F3AE", 259},
                      ShortCutCase{"emoji_260", "\U0001F3AE", 260}),
    [](const auto& p) { return std::string(p.param.label); });

}  // namespace
