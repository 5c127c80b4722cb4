// Host stand-ins for SysUtils, Process, Dialogs and Forms.
#include <cstdio>
#include <cstdlib>

#include "FakePlatform.h"
#include "Process.h"

namespace fake {

PlatformState& Platform() {
  static PlatformState state;
  return state;
}

// Assigns over the one instance, so references already taken from Platform() stay valid and see
// the defaults again.
void ResetPlatform() { Platform() = PlatformState{}; }

}  // namespace fake

using fake::Platform;

bool FileExists(const AnsiString& path) {
  Platform().fileChecks.push_back(Std(path));
  return Platform().files.count(Std(path)) != 0;
}

bool NamedMutexAlreadyExists(const char* name) {
  Platform().mutexCalls.push_back(name);
  // insert gives false in `second` when the name was already there, put in by a test or left by an
  // earlier call: with an empty set, the first request for a name returns false and the next one
  // true.
  return !Platform().mutexes.insert(name).second;
}

bool StartProgram(const AnsiString& path) {
  // A refused start returns before the path is recorded, so `started` holds successful starts
  // only.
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
  // The text was recorded above, so the count is this prompt's own number, starting at 1.
  return state.answerPrompt(static_cast<int>(state.prompts.size()));
}

namespace {
TApplication application;
int applicationWindow;
}  // namespace

TApplication* Application = &application;

TWindowHandle TForm::Handle() {
  if (handle_ == nullptr) {
    Platform().formResources.push_back(resourceName_);
    // The form's own address serves as a non-null handle that differs between live forms; once
    // set, later calls do not record the resource again.
    handle_ = this;
  }
  return handle_;
}

TForm::~TForm() = default;

void TForm::Close() {
  if (Application->MainForm() == this) Application->Terminate();
}

// Starts afresh on every call, so that each test begins without forms.
void TApplication::Initialize() {
  handle_ = nullptr;
  mainForm_.reset();
}

TWindowHandle TApplication::Handle() {
  if (handle_ == nullptr) handle_ = &applicationWindow;
  return handle_;
}

void TApplication::AddForm(TForm* form) {
  mainForm_.reset(form);
  if (form->OnCreate) form->OnCreate(*form);
  form->Handle();
}

AnsiString TApplication::ExeName() const { return Ansi(Platform().exeName); }

void TApplication::Run() {
  // Counts the call and returns at once, without waiting for a quit request, so `terminated` has
  // no effect here.
  ++Platform().runs;
  if (ShowMainForm && MainForm() != nullptr) Platform().mainFormShown = true;
}

void TApplication::Terminate() { Platform().terminated = true; }

void HideWindow(TWindowHandle window) { Platform().hidden.push_back(window); }
