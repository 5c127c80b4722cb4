// Application object and forms: one application window that owns the
// task-bar entry, and forms built from form resources.
#pragma once

#include <memory>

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

  // The form's window, created when first needed.
  TWindowHandle Handle();

  // Closes the form; closing the main form ends the application.
  void Close();

 protected:
  // A form whose (hidden) window is built from the RCDATA form resource
  // `resourceName`: lines of Key=Value giving ClassName, Caption,
  // BorderIcons, Position, WindowState, FontName, FontHeight, Left, Top,
  // Width and Height.
  explicit TForm(const char* resourceName) : resourceName_(resourceName) {}

 private:
  const char* resourceName_;
  TWindowHandle handle_ = nullptr;
};

class TApplication {
 public:
  // Readies the application; its window comes when first needed.
  void Initialize();

  // When true, Run shows the main form in its window state first.
  bool ShowMainForm = true;

  // Creates the main form, owned by the application (each of our programs
  // has this one form). Its OnCreate has run to completion when this
  // returns, and the form's window exists.
  template <class TFormClass>
  void CreateForm(TFormClass*& form) {
    form = new TFormClass();
    AddForm(form);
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

  TForm* MainForm() const { return mainForm_.get(); }

 private:
  void AddForm(TForm* form);

  TWindowHandle handle_ = nullptr;
  std::unique_ptr<TForm> mainForm_;  // each of our programs has this one form
};

extern TApplication* Application;

// Hides a window (ShowWindow with SW_HIDE).
void HideWindow(TWindowHandle window);
