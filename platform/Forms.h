// Application object and forms: one application window that owns the
// task-bar entry, and forms built from form resources. What happens in
// which order is written once, in Forms.cpp; making and showing the windows
// is the window system's (WindowSystem.h).
#pragma once

#include <memory>

#include "FormResource.h"
#include "SysUtils.h"

// A window handle (HWND on Windows), opaque to the programs.
using TWindowHandle = void*;

class TForm {
 public:
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  // Runs once, when the application has created the form.
  void (*OnCreate)(TForm& sender) = nullptr;

  // The form's window, created when first needed from the form resource.
  TWindowHandle Handle();

  // The window state the form resource asks for.
  TWindowState WindowState();

  // Closes the form; closing the main form ends the application.
  void Close();

 protected:
  // A form whose (hidden) window is built from the RCDATA form resource
  // `resourceName` (see FormResource.h).
  explicit TForm(const char* resourceName) : resourceName_(resourceName) {}

 private:
  const char* resourceName_;
  TWindowHandle handle_ = nullptr;
  TWindowState windowState_ = TWindowState::Normal;
};

class TApplication {
 public:
  // Readies the application: no form and no window yet.
  void Initialize();

  // When true, Run shows the main form in its window state first.
  bool ShowMainForm = true;

  // Creates a form, owned by the application (each of our programs has
  // this one form). Its OnCreate has run to completion and its window
  // exists when this returns; only then does the first form created become
  // the main form, so nothing done during OnCreate can close it.
  template <class TFormClass>
  void CreateForm(TFormClass*& form) {
    form = new TFormClass();
    AddForm(std::unique_ptr<TForm>(form));
  }

  // The application's own, hidden window (it carries the task-bar entry),
  // created when first needed.
  TWindowHandle Handle();

  // Full path of the running executable, however long.
  AnsiString ExeName() const;

  // Runs the message loop until a quit request arrives.
  void Run();

  // Asks the application to end: posts a quit request.
  void Terminate();

  // A close request to the application window (the task bar's menu,
  // another process): closes the main form, which ends the application.
  // Before there is a main form it does nothing.
  void HandleCloseRequest();

  TForm* MainForm() const { return mainForm_; }

 private:
  void AddForm(std::unique_ptr<TForm> form);

  TWindowHandle handle_ = nullptr;
  std::unique_ptr<TForm> form_;  // each of our programs has this one form
  TForm* mainForm_ = nullptr;
};

extern TApplication* Application;

// Hides a window (ShowWindow with SW_HIDE).
void HideWindow(TWindowHandle window);
