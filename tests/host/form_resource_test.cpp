// The form resource reader: both programs' forms as they ship, and the
// text shapes a resource compiler or a damaged file can give it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "FormFiles.h"
#include "FormResource.h"
#include "StdText.h"

namespace {

using std::string_literals::operator""s;

// The size is passed along with the pointer, so NULs inside the text reach the reader instead of
// ending it.
TFormResource Parse(const std::string& text) { return ParseFormResource(text.data(), text.size()); }

TFormResource ParseFile(const char* path) {
  // Binary mode, so the reader gets the file's own line ends and not ones the C++ library has
  // translated.
  std::ifstream file(path, std::ios::binary);
  // This doesn't stop the test: an unreadable file goes on as empty text, and the path printed
  // here tells that failure from a wrong property.
  EXPECT_TRUE(file) << path;
  return Parse(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
}

// Every property each program's form is given, as its Unit1.form holds it.
struct ProgramForm {
  // Becomes the end of the test's name, so it must be unique among the rows and hold only letters,
  // digits and underscores.
  const char* label;
  const char* path;
  const char* caption;
  bool systemMenu, minimize, maximize;
  TPosition position;
  int left, top, width, height;
};

class ProgramFormTest : public ::testing::TestWithParam<ProgramForm> {};

TEST_P(ProgramFormTest, ReadsEveryProperty) {
  const ProgramForm& expected = GetParam();
  const TFormResource form = ParseFile(expected.path);
  EXPECT_EQ(form.className, "TForm1");
  EXPECT_EQ(form.caption, expected.caption);
  EXPECT_EQ(form.borderIcons.systemMenu, expected.systemMenu);
  EXPECT_EQ(form.borderIcons.minimize, expected.minimize);
  EXPECT_EQ(form.borderIcons.maximize, expected.maximize);
  EXPECT_EQ(form.position, expected.position);
  // State and font are the same in both programs, so they are written out here and not kept in
  // each row.
  EXPECT_EQ(form.windowState, TWindowState::Minimized);
  EXPECT_EQ(form.fontName, "MS Sans Serif");
  EXPECT_EQ(form.fontHeight, -11);
  EXPECT_EQ(form.left, expected.left);
  EXPECT_EQ(form.top, expected.top);
  EXPECT_EQ(form.width, expected.width);
  EXPECT_EQ(form.height, expected.height);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ProgramFormTest,
    ::testing::Values(ProgramForm{"launcher", formfiles::kLauncher, "Orvalen", false, false, false,
                                  TPosition::ScreenCenter, 257, 186, 483, 254},
                      ProgramForm{"cleanup", formfiles::kCleanup, "Form1", true, true, true,
                                  TPosition::Designed, 200, 116, 696, 480}),
    [](const auto& p) { return std::string(p.param.label); });

// One text and the three properties read from it. They stand for the three kinds of value: free
// text, a number and a named choice. A row that sets only one of them also checks that the other
// two keep their defaults.
struct TextCase {
  const char* label;
  // A std::string and not a char pointer, because some rows hold NULs; those rows need the s
  // suffix, without which the literal would be cut at its first NUL.
  std::string text;
  std::string caption;
  int left;
  TWindowState state;
};

class FormTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(FormTextTest, ReadsWhatParsesAndKeepsDefaultsForTheRest) {
  const TFormResource form = Parse(GetParam().text);
  EXPECT_EQ(form.caption, GetParam().caption);
  EXPECT_EQ(form.left, GetParam().left);
  EXPECT_EQ(form.windowState, GetParam().state);
}

// What a number holds when its line is missing or doesn't parse. A row that expects it shows that
// the bad value was dropped, not read as 0.
constexpr int kDefault = TFormResource::kDefault;
constexpr auto kMin = TWindowState::Minimized;
constexpr auto kNormal = TWindowState::Normal;

// A number counts only when the whole value is one: "12px" gives the default, not 12, and
// 99999999999 is dropped because it is above 2147483647, the largest int. A line splits at its
// first "=", so "Caption=a=b" gives "a=b". Keys match exactly: "Caption " with its blank is
// another key, and the caption stays empty. NULs at the end of a line or of the text are not part
// of the value, so "Left=5" followed by a NUL still gives 5.
INSTANTIATE_TEST_SUITE_P(
    Texts, FormTextTest,
    ::testing::Values(
        TextCase{"lf", "Caption=A\nLeft=5\nWindowState=Minimized\n", "A", 5, kMin},
        TextCase{"crlf", "Caption=A\r\nLeft=5\r\nWindowState=Minimized\r\n", "A", 5, kMin},
        TextCase{"no_final_newline", "Caption=A\nLeft=5", "A", 5, kNormal},
        TextCase{"trailing_nuls", "Caption=A\nLeft=5\nWindowState=Minimized\0\0\0"s, "A", 5, kMin},
        TextCase{"nul_padded_lines", "Caption=A\0\r\nLeft=5\0\n"s, "A", 5, kNormal},
        TextCase{"empty", "", "", kDefault, kNormal},
        TextCase{"missing_keys", "ClassName=TForm1\n", "", kDefault, kNormal},
        TextCase{"no_equals", "Caption A\nLeft 5\n", "", kDefault, kNormal},
        TextCase{"equals_in_value", "Caption=a=b\n", "a=b", kDefault, kNormal},
        TextCase{"empty_value", "Caption=\nLeft=\n", "", kDefault, kNormal},
        TextCase{"not_a_number", "Left=12px\n", "", kDefault, kNormal},
        TextCase{"negative", "Left=-40\n", "", -40, kNormal},
        TextCase{"lone_minus", "Left=-\n", "", kDefault, kNormal},
        TextCase{"too_big", "Left=99999999999\n", "", kDefault, kNormal},
        TextCase{"most_negative", "Left=-2147483647\n", "", -2147483647, kNormal},
        TextCase{"int_max", "Left=2147483647\n", "", 2147483647, kNormal},
        TextCase{"unknown_state", "WindowState=Iconic\n", "", kDefault, kNormal},
        TextCase{"state_is_case_sensitive", "WindowState=minimized\n", "", kDefault, kNormal},
        TextCase{"last_one_wins", "Caption=A\nCaption=B\n", "B", kDefault, kNormal},
        TextCase{"key_with_blank", "Caption =A\n", "", kDefault, kNormal}),
    [](const auto& p) { return std::string(p.param.label); });

// Each item between commas is matched whole and with its case. In "SystemMenu, Minimize" the
// second item begins with a blank and matches nothing, yet the first still counts; the empty item
// in "SystemMenu,,Minimize" is passed over without ending the list.
TEST(FormResourceTest, BorderIconsAreACommaList) {
  struct {
    const char* list;
    bool systemMenu, minimize, maximize;
  } cases[] = {
      {"", false, false, false},
      {"SystemMenu", true, false, false},
      {"SystemMenu,Maximize", true, false, true},
      {"Minimize,SystemMenu", true, true, false},
      {"SystemMenu, Minimize", true, false, false},  // no blanks in the list
      {"SystemMenu,,Minimize", true, true, false},
      {"systemmenu", false, false, false},
  };
  for (const auto& c : cases) {
    const TFormResource form = Parse(std::string("BorderIcons=") + c.list + "\n");
    // All rows run in one test, so the list is printed to show which row failed.
    EXPECT_EQ(form.borderIcons.systemMenu, c.systemMenu) << c.list;
    EXPECT_EQ(form.borderIcons.minimize, c.minimize) << c.list;
    EXPECT_EQ(form.borderIcons.maximize, c.maximize) << c.list;
  }
}

}  // namespace
