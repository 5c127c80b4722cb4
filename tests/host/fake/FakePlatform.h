// In-memory stand-ins for the window system, files, the prompt and program
// starts, for host tests. One global instance; tests reset it in their
// fixture.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Dialogs.h"
#include "DriveApi.h"
#include "FileApi.h"
#include "Forms.h"
#include "StdText.h"
#include "WindowSystem.h"

namespace fake {

// How the module-path call reports a path that does not fit its buffer.
enum class CutPath {
  FullNoNul,    // the whole buffer, no NUL, ERROR_INSUFFICIENT_BUFFER (older systems)
  FullWithNul,  // the buffer ends with a NUL in its last byte, as today's systems do
  // Under the UTF-8 code page, as Wine does it: as many whole characters as
  // fit the buffer, then a NUL if there is room, with no error. A character
  // that straddles the end leaves the buffer up to 3 bytes short of full.
  AtCharacter,
};

// A drive as the system reports it; `Gone` is listed, but gone by the time
// its type is asked (a disc image unmounted in between).
enum class Drive { Fixed, Removable, Remote, CdRom, Gone };

// 2001-09-09 01:46:40 UTC, in the system's units: an ordinary file's stamp.
constexpr std::uint64_t kPlainFileTime = 116444736000000000ULL + 10000000000000000ULL;

struct Window {
  std::string made;  // "application", or the form's class name
  TFormResource resource;
};

struct PlatformState {
  std::string exeName = "C:\\Games\\Kelvaro.exe";
  CutPath cutPath = CutPath::FullWithNul;
  std::vector<std::uint32_t> moduleNameSizes;    // buffer sizes asked with
  std::vector<std::uint32_t> moduleNameLengths;  // and the counts returned
  // Form resources by name; a name not here is missing.
  std::map<std::string, std::string> formResources;

  std::set<std::string> files;           // plain files, dated kPlainFileTime
  // Other entries the look-up finds: folders, files with odd time stamps.
  std::map<std::string, fileapi::Entry> entries;
  std::vector<std::string> fileChecks;   // every path looked up, in order
  std::map<char, Drive> drives;          // by upper-case letter
  int driveLists = 0;                    // times the drives were listed
  std::vector<char> driveTypeChecks;     // letters whose type was asked, in order
  // Answers the n-th prompt (1-based); may change `files` as a user would.
  std::function<TModalResult(int n)> answerPrompt = [](int) { return mrOk; };
  std::vector<std::string> prompts;      // texts shown
  std::vector<TMsgDlgType> promptTypes;
  std::vector<std::string> started;      // programs started, in order
  bool startFails = false;

  std::deque<Window> windows;            // every window made; a handle is its address
  std::vector<std::pair<TWindowHandle, windowsystem::TShow>> shows;  // in order
  bool quitPosted = false;
  int loops = 0;                         // message loops run

  Window& WindowOf(TWindowHandle handle);
};

PlatformState& Platform();
// A fresh application and state: no forms, windows, files or records of calls.
void ResetPlatform();
// Gives the form resource `name` the contents of the file at `path` (a
// program's Unit1.form).
void UseFormFile(const char* name, const char* path);

}  // namespace fake
