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

bool fileapi::Find(const char* path, Entry* entry) {
  auto& state = Platform();
  state.fileChecks.push_back(path);
  if (auto other = state.entries.find(path); other != state.entries.end()) {
    *entry = other->second;
    return true;
  }
  if (state.files.count(path) == 0) return false;
  *entry = Entry{false, fake::kPlainFileTime};
  return true;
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
