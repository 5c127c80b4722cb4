// The order in which the application object and its forms do things, for
// every build: the window system only makes, shows and hides the windows.
#include "Forms.h"

#include "WindowSystem.h"

namespace ws = windowsystem;

namespace {

TApplication application;

// The executable's base name without its extension: the application's title.
AnsiString Title(const AnsiString& exeName) {
  const std::size_t slash = exeName.rfind('\\');
  const AnsiString name = slash == AnsiString::npos ? exeName : exeName.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == AnsiString::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

TApplication* Application = &application;

TWindowHandle TForm::Handle() {
  if (handle_ != nullptr) return handle_;
  const AnsiString text = ws::FormResourceText(resourceName_);
  const TFormResource resource = ParseFormResource(text.c_str(), text.size());
  windowState_ = resource.windowState;
  handle_ = ws::CreateFormWindow(*this, resource, Application->Handle());
  return handle_;
}

TWindowState TForm::WindowState() {
  Handle();  // the state comes with the form resource
  return windowState_;
}

TForm::~TForm() {
  if (handle_ != nullptr) ws::DestroyWindow(handle_);
}

void TForm::Close() {
  if (Application->MainForm() == this) {
    Application->Terminate();
  } else if (handle_ != nullptr) {
    HideWindow(handle_);
  }
}

void TApplication::Initialize() {
  mainForm_ = nullptr;
  form_.reset();
  handle_ = nullptr;
  ShowMainForm = true;
}

TWindowHandle TApplication::Handle() {
  if (handle_ == nullptr) handle_ = ws::CreateApplicationWindow(Title(ExeName()));
  return handle_;
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
  TForm& created = *form;
  form_ = std::move(form);
  if (created.OnCreate) created.OnCreate(created);
  // The windows come after the creation handler: a program started from
  // there need not wait for them, and a prompt creates the application
  // window it needs as its owner.
  created.Handle();
  // Only a form whose creation has returned becomes the main form: a close
  // request during OnCreate (while the launcher asks for the disc, say)
  // finds no main form and does nothing.
  if (mainForm_ == nullptr) mainForm_ = &created;
}

AnsiString TApplication::ExeName() const {
  // A result that fills the buffer may have been cut (with or without its
  // NUL, depending on the system); under the UTF-8 code page a cut falls at
  // a character's start and may end within one character (4 bytes) of the
  // buffer's end, with no error. Either way: grow and ask again.
  constexpr std::uint32_t kLongestCharacter = 4;
  AnsiString path;
  for (std::uint32_t size = 261;; size *= 2) {
    const std::uint32_t length = ws::ModuleFileName(path.Buffer(size), size);
    if (length == 0) return {};
    if (length < size - kLongestCharacter) return path.substr(0, length);
  }
}

void TApplication::Run() {
  if (ShowMainForm && mainForm_ != nullptr) {
    if (mainForm_->WindowState() == TWindowState::Minimized) {
      // A minimised main form minimises the application: only its task-bar
      // entry shows.
      ws::ShowWindow(Handle(), ws::TShow::MinimizedNoActivate);
    } else {
      ws::ShowWindow(Handle(), ws::TShow::NoActivate);
      ws::ShowWindow(mainForm_->Handle(), mainForm_->WindowState() == TWindowState::Maximized
                                              ? ws::TShow::Maximized
                                              : ws::TShow::Normal);
    }
  }
  ws::RunMessageLoop();
}

void TApplication::Terminate() { ws::PostQuit(); }

void TApplication::HandleCloseRequest() {
  if (mainForm_ != nullptr) mainForm_->Close();
}

void HideWindow(TWindowHandle window) { ws::ShowWindow(window, ws::TShow::Hide); }
