/*
 * Turns a form's Key=Value text into a TFormResource, starting from the struct's defaults.
 * ParseFormResource cuts the text into lines and splits each at its "="; Set then matches the key
 * and converts the value for its field. Lines apply in order, so a repeated key takes its last
 * usable value. Nothing is reported to the caller when a line is ignored.
 */
#include "FormResource.h"

namespace {

// A whole decimal int, with an optional leading '-'; false for anything
// else, overflow included.
bool ParseInt(const AnsiString& text, int* value) {
  std::size_t i = 0;
  const bool negative = text.size() > 0 && text[0] == '-';
  if (negative) ++i;
  // Rejects both an empty text and a lone "-".
  if (i == text.size()) return false;
  long long number = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
    // Checked at each digit, so a long number cannot overflow `number`. The extra 1 lets
    // 2147483648 through for "-2147483648"; without the sign, the range test below refuses it.
    if (number > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) number = -number;
  if (number > INT_MAX || number < INT_MIN) return false;
  *value = static_cast<int>(number);
  return true;
}

// The comma-separated names of the BorderIcons list.
TBorderIcons ParseBorderIcons(const AnsiString& list) {
  TBorderIcons icons;
  // For "SystemMenu,Minimize" (19 characters) `start` goes 0, 11, 20 and the loop ends. Items are
  // not trimmed, so a space after a comma makes a name unknown.
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = list.find(',', start);
    if (end == AnsiString::npos) end = list.size();
    const AnsiString item = list.substr(start, end - start);
    if (item == "SystemMenu") icons.systemMenu = true;
    if (item == "Minimize") icons.minimize = true;
    if (item == "Maximize") icons.maximize = true;
    start = end + 1;
  }
  return icons;
}

void Set(TFormResource& form, const AnsiString& key, const AnsiString& value) {
  if (key == "ClassName") form.className = value;
  if (key == "Caption") form.caption = value;
  if (key == "BorderIcons") form.borderIcons = ParseBorderIcons(value);
  if (key == "FontName") form.fontName = value;
  if (key == "Position") {
    if (value == "ScreenCenter") form.position = TPosition::ScreenCenter;
    if (value == "Designed") form.position = TPosition::Designed;
  }
  if (key == "WindowState") {
    if (value == "Normal") form.windowState = TWindowState::Normal;
    if (value == "Minimized") form.windowState = TWindowState::Minimized;
    if (value == "Maximized") form.windowState = TWindowState::Maximized;
  }
  // ParseInt writes only on success, so a bad number leaves the field as it was.
  if (key == "FontHeight") ParseInt(value, &form.fontHeight);
  if (key == "Left") ParseInt(value, &form.left);
  if (key == "Top") ParseInt(value, &form.top);
  if (key == "Width") ParseInt(value, &form.width);
  if (key == "Height") ParseInt(value, &form.height);
}

}  // namespace

TFormResource ParseFormResource(const char* bytes, std::size_t size) {
  const AnsiString text(bytes, size);
  TFormResource form;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == AnsiString::npos) end = text.size();
    // Padding is cut back from the line's end, no further than its start.
    std::size_t last = end;
    while (last > start && (text[last - 1] == '\r' || text[last - 1] == '\0')) --last;
    const AnsiString line = text.substr(start, last - start);
    // The first "=" splits the line, so "Caption=A=B" gives the caption "A=B".
    const std::size_t equals = line.find('=');
    if (equals != AnsiString::npos) Set(form, line.substr(0, equals), line.substr(equals + 1));
    start = end + 1;
  }
  return form;
}
