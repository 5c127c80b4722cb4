// What the application object and forms need from the window system, and
// no more: find a form resource, make, show and hide windows, run the
// message loop. The order in which the class library does these things is
// plain logic (Forms.cpp); this seam is the only part that differs between
// Windows (win32/WindowSystem.cpp) and the host tests' fake.
#pragma once

#include <cstdint>

#include "FormResource.h"
#include "Forms.h"
#include "SysUtils.h"

namespace windowsystem {

enum class TShow {
  Hide,
  Normal,
  Minimized,
  Maximized,
  NoActivate,           // as it was, without taking the focus
  MinimizedNoActivate,  // minimised, without taking the focus
};

// The text of the form resource `name`; throws Exception when missing.
AnsiString FormResourceText(const char* name);

// The application's own window: hidden, no size, titled `title`.
TWindowHandle CreateApplicationWindow(const AnsiString& title);

// A hidden window for `form`, owned by `owner`, laid out as `resource`
// says; its close request goes to `form.Close()`. Throws Exception when
// no window can be made.
TWindowHandle CreateFormWindow(TForm& form, const TFormResource& resource, TWindowHandle owner);

void DestroyWindow(TWindowHandle window);
void ShowWindow(TWindowHandle window, TShow show);

// Dispatches messages until a quit request arrives.
void RunMessageLoop();
// Posts a quit request: the loop ends at its next turn.
void PostQuit();

// Like GetModuleFileNameA for the running executable: copies at most `size`
// bytes and returns the count copied (0 on failure). A path that does not
// fit is cut; the return is then `size` or `size - 1`, with or without a NUL,
// or, under the UTF-8 code page, up to 4 bytes less, cut before a character.
std::uint32_t ModuleFileName(char* buffer, std::uint32_t size);

}  // namespace windowsystem
