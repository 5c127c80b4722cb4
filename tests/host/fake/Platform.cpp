// Host stand-ins for the window system, the file test, the prompt and
// program starts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "FakePlatform.h"
#include "FileApi.h"
#include "Process.h"

namespace fake {

Window& PlatformState::WindowOf(TWindowHandle handle) { return *static_cast<Window*>(handle); }

PlatformState& Platform() {
  // Never destroyed: the application object may still hold windows at exit.
  static auto* state = new PlatformState;
  return *state;
}

void ResetPlatform() {
  Application->Initialize();  // drops the last test's form and windows first
  Platform() = PlatformState{};
}

void UseFormFile(const char* name, const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "fake: cannot read the form file %s\n", path);
    std::abort();
  }
  Platform().formResources[name] =
      std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace fake

using fake::Platform;

namespace {

// Whether `name` fits the pattern `pattern` as the system's search takes a
// pattern in a path's last part: "*" and "<" any run of characters, "?" and
// ">" any one, '"' a dot.
bool Fits(const char* pattern, const char* name) {
  switch (*pattern) {
    case '\0': return *name == '\0';
    case '*':
    case '<':
      for (;; ++name) {
        if (Fits(pattern + 1, name)) return true;
        if (*name == '\0') return false;
      }
    case '?':
    case '>': return *name != '\0' && Fits(pattern + 1, name + 1);
    case '"': return *name == '.' && Fits(pattern + 1, name + 1);
    default: return *name == *pattern && Fits(pattern + 1, name + 1);
  }
}

// Whether `path` is an entry of `folder` whose name fits `pattern`.
bool FitsIn(const std::string& folder, const std::string& pattern, const std::string& path) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path.find_first_of("\\/", folder.size()) == std::string::npos &&
         Fits(pattern.c_str(), path.c_str() + folder.size());
}

}  // namespace

// As the system's search: a last part with wildcards finds the first entry
// it fits, whatever its own name.
bool fileapi::Find(const char* path, Entry* entry) {
  auto& state = Platform();
  state.fileChecks.push_back(path);
  const std::string asked = path;
  const std::size_t last = asked.find_last_of("\\/") + 1;  // 0 when there is none
  const std::string folder = asked.substr(0, last);
  const std::string name = asked.substr(last);
  if (name.find_first_of("*?<>\"") != std::string::npos) {
    for (const auto& [other, found] : state.entries) {
      if (FitsIn(folder, name, other)) {
        *entry = found;
        return true;
      }
    }
    for (const std::string& file : state.files) {
      if (FitsIn(folder, name, file)) {
        *entry = Entry{false, fake::kPlainFileTime};
        return true;
      }
    }
    return false;
  }
  if (auto other = state.entries.find(asked); other != state.entries.end()) {
    *entry = other->second;
    return true;
  }
  if (state.files.count(asked) == 0) return false;
  *entry = Entry{false, fake::kPlainFileTime};
  return true;
}

std::uint32_t driveapi::LogicalDrives() {
  auto& state = Platform();
  ++state.driveLists;
  std::uint32_t listed = 0;
  for (const auto& [letter, drive] : state.drives) listed |= std::uint32_t{1} << (letter - 'A');
  return listed;
}

bool driveapi::IsCdRom(char letter) {
  auto& state = Platform();
  state.driveTypeChecks.push_back(letter);
  const auto found = state.drives.find(letter);
  return found != state.drives.end() && found->second == fake::Drive::CdRom;
}

bool StartProgram(const AnsiString& path) {
  if (Platform().startFails) return false;
  Platform().started.push_back(Std(path));
  return true;
}

TModalResult MessageDlg(const AnsiString& text, TMsgDlgType type,
                        std::initializer_list<TMsgDlgBtn>, int) {
  auto& state = Platform();
  state.prompts.push_back(Std(text));
  // A prompt loop that never ends is a fault: stop the test run loudly.
  if (state.prompts.size() > 1000) {
    std::fprintf(stderr, "fake MessageDlg: more than 1000 prompts\n");
    std::abort();
  }
  state.promptTypes.push_back(type);
  return state.answerPrompt(static_cast<int>(state.prompts.size()));
}

namespace windowsystem {

AnsiString FormResourceText(const char* name) {
  const auto found = Platform().formResources.find(name);
  if (found == Platform().formResources.end()) {
    throw Exception(AnsiString("Resource ") + name + " not found");
  }
  return Ansi(found->second);
}

TWindowHandle CreateApplicationWindow(const AnsiString&) {
  Platform().windows.push_back(fake::Window{"application", {}});
  return &Platform().windows.back();
}

TWindowHandle CreateFormWindow(TForm&, const TFormResource& resource, TWindowHandle) {
  Platform().windows.push_back(fake::Window{Std(resource.className), resource});
  return &Platform().windows.back();
}

void DestroyWindow(TWindowHandle) {}

void ShowWindow(TWindowHandle window, TShow show) { Platform().shows.emplace_back(window, show); }

void RunMessageLoop() { ++Platform().loops; }

void PostQuit() { Platform().quitPosted = true; }

std::uint32_t ModuleFileName(char* buffer, std::uint32_t size) {
  auto& state = Platform();
  state.moduleNameSizes.push_back(size);
  const std::string& path = state.exeName;
  std::uint32_t length = size;
  if (path.size() < size) {
    length = static_cast<std::uint32_t>(path.size());
    std::memcpy(buffer, path.c_str(), length + 1);
  } else if (state.cutPath == fake::CutPath::FullNoNul) {
    std::memcpy(buffer, path.data(), size);
  } else if (state.cutPath == fake::CutPath::FullWithNul) {
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = '\0';
  } else {
    // Back from the buffer's end to the start of the character there: a
    // UTF-8 continuation byte is 10xxxxxx.
    while (length > 0 && (static_cast<unsigned char>(path[length]) & 0xC0) == 0x80) --length;
    std::memcpy(buffer, path.data(), length);
    if (length < size) buffer[length] = '\0';
  }
  state.moduleNameLengths.push_back(length);
  return length;
}

}  // namespace windowsystem
