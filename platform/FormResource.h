// A form resource: the form's properties as lines of Key=Value text, as the
// programs' Unit1.form files hold them. Reading it is plain text work, so
// it lives here, apart from the window system that finds the resource.
#pragma once

#include <climits>
#include <cstddef>

#include "SysUtils.h"

enum class TWindowState { Normal, Minimized, Maximized };
enum class TPosition { Designed, ScreenCenter };

struct TBorderIcons {
  bool systemMenu = false;
  bool minimize = false;
  bool maximize = false;
};

struct TFormResource {
  // Left, Top, Width and Height not given: the window system picks.
  static constexpr int kDefault = INT_MIN;

  AnsiString className;
  AnsiString caption;
  TBorderIcons borderIcons;
  TPosition position = TPosition::Designed;
  TWindowState windowState = TWindowState::Normal;
  AnsiString fontName;  // empty: the system's font
  int fontHeight = 0;
  int left = kDefault;
  int top = kDefault;
  int width = kDefault;
  int height = kDefault;
};

// Reads the lines (LF or CRLF; NUL padding at line ends, as resource
// compilers leave it, is dropped). Keys not known here, lines without '=',
// and numbers or names that do not parse whole are ignored: the property
// keeps its default.
TFormResource ParseFormResource(const char* bytes, std::size_t size);
