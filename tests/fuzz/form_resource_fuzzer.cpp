// The form resource reader over arbitrary text: the whole input is the
// resource. Each property must be what the last line giving it a valid
// value says, worked out here line by line on std::string.
#include <charconv>
#include <map>
#include <string>

#include "FormResource.h"
#include "FuzzInput.h"

namespace {

// The last value of each key, in line order, as the documented rules read.
std::multimap<std::string, std::string> Lines(const std::string& text) {
  // A multimap keeps repeated keys, and equal keys stay in insertion order, so the last entry of a
  // key's range comes from its last line.
  std::multimap<std::string, std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A final line without a newline still counts; start then moves past the end and stops the
    // loop.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.pop_back();
    // Split at the first equals sign, so "Caption=a=b" gives the key "Caption" and the value
    // "a=b". A line without one is dropped, and blanks on either side are kept.
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) lines.emplace(line.substr(0, equals), line.substr(equals + 1));
    start = end + 1;
  }
  return lines;
}

// An absent key gives the empty text, and a later empty value replaces an earlier full one.
std::string LastText(const std::multimap<std::string, std::string>& lines, const char* key) {
  std::string value;
  auto [first, last] = lines.equal_range(key);
  for (auto it = first; it != last; ++it) value = it->second;
  return value;
}

int LastNumber(const std::multimap<std::string, std::string>& lines, const char* key, int value) {
  auto [first, last] = lines.equal_range(key);
  for (auto it = first; it != last; ++it) {
    const std::string& text = it->second;
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Only a value that is a number from end to end replaces the previous one: after "Left=5", the
    // lines "Left=12x", "Left= 7" and one with a number too big for int all leave 5.
    if (error == std::errc() && end == text.data() + text.size() && !text.empty()) value = number;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const TFormResource form = ParseFormResource(text.data(), text.size());
  const auto lines = Lines(text);

  const std::string caption = fuzz::ToStd(form.caption);
  // The whole input goes in as the expected text, so that a failure report shows the resource
  // itself.
  fuzz::Require(caption == LastText(lines, "Caption"), "the last Caption", caption, text);
  const std::string className = fuzz::ToStd(form.className);
  fuzz::Require(className == LastText(lines, "ClassName"), "the last ClassName", className, text);
  const std::string fontName = fuzz::ToStd(form.fontName);
  fuzz::Require(fontName == LastText(lines, "FontName"), "the last FontName", fontName, text);

  constexpr int kDefault = TFormResource::kDefault;
  const struct {
    const char* key;
    int parsed;
    // What the property must hold when no line gives it a valid number.
    int initial;
  } numbers[] = {{"Left", form.left, kDefault},     {"Top", form.top, kDefault},
                 {"Width", form.width, kDefault},   {"Height", form.height, kDefault},
                 {"FontHeight", form.fontHeight, 0}};
  for (const auto& n : numbers) {
    const int expected = LastNumber(lines, n.key, n.initial);
    fuzz::Require(n.parsed == expected, n.key, std::to_string(n.parsed), std::to_string(expected));
  }
  return 0;
}
