#pragma once
// A top-level window built in code. Every form is owned by the application's
// taskbar window, so it has no taskbar entry of its own. The dialog keys work
// as in a dialog box: Tab and Shift+Tab move between tab stops, Enter presses
// the focused push button or else the default button, Escape presses the
// cancel button.
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ui/Control.h"

namespace velm::ui {

class Button;

enum class BorderStyle {
  Sizeable,            // caption, resizable frame, minimise/maximise, close
  Single,              // caption, fixed frame, minimise, close
  Dialog,              // caption, dialog frame, close button
  DialogNoSystemMenu,  // caption, dialog frame, no system menu and no close button
  None,                // no caption and no frame
};

enum class FormPosition {
  Default,       // where the system puts a new window
  Designed,      // left/top of the options, at 96 DPI
  ScreenCenter,  // centred in the work area of the primary monitor
};

// What closing a form does after OnClose; the main form ends the application instead.
enum class CloseAction { None, Hide, Minimize };

struct FormOptions {
  std::wstring caption;
  int clientWidth = 400;  // at 96 DPI
  int clientHeight = 300;
  int left = 0;  // with FormPosition::Designed
  int top = 0;
  BorderStyle border = BorderStyle::Sizeable;
  FormPosition position = FormPosition::Default;
  bool stayOnTop = false;
  Color color = Color::System(COLOR_BTNFACE);
  FontSpec font = DefaultFont();
};

class Form : public Window, public Container {
 public:
  explicit Form(const FormOptions& options);
  ~Form() override;

  static Form* FromHandle(HWND hwnd) noexcept;

  void Show();
  void Hide();
  bool Visible() const noexcept;
  // Runs OnClose, then hides (or minimises) the form; closing the main form ends the application.
  void Close();
  void BringToFront();

  std::wstring Caption() const { return Text(); }
  void SetCaption(std::wstring_view caption) { SetText(caption); }

  // Enter presses the default button, Escape the cancel button.
  void SetDefaultButton(Button* button);
  void SetCancelButton(Button* button);
  Button* DefaultButton() const noexcept { return defaultButton_; }
  Button* CancelButton() const noexcept { return cancelButton_; }
  // The control that gets the focus when the form is shown (default: the
  // default button, else the first tab stop).
  void SetActiveControl(WindowControl* control) noexcept { activeControl_ = control; }

  // Keys that the form's controls take before the dialog keys (FormShortcut);
  // the message loop asks for every key message of the form. True when taken.
  bool PreviewKey(const MSG& msg);

  unsigned DpiValue() const noexcept { return dpi_; }
  HWND ContainerHandle() const noexcept override { return Handle(); }
  unsigned ContainerDpi() const noexcept override { return dpi_; }
  Form& ContainerForm() noexcept override { return *this; }

  std::function<void()> OnShow;  // each time the form is about to appear
  std::function<void(CloseAction&)> OnClose;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  friend class WindowControl;
  friend class Button;
  int RegisterControl(WindowControl& control);
  void UnregisterControl(int id) noexcept;
  // A push button gained (or, with nullptr, some push button lost) the focus:
  // the focused button looks like the default one, as in dialog boxes.
  void ButtonFocusChanged(Button* focused);
  Button* ButtonForEnter() const;
  void ClickById(int id, WORD code);
  void ChangeDpi(unsigned dpi, const RECT& suggested);
  void FocusFirstControl();

  FormOptions options_;
  unsigned dpi_ = kDesignDpi;
  std::unordered_map<int, WindowControl*> controls_;
  int nextId_ = 100;  // clear of IDOK, IDCANCEL and the other dialog ids
  Button* defaultButton_ = nullptr;
  Button* cancelButton_ = nullptr;
  WindowControl* activeControl_ = nullptr;
  HWND lastFocus_ = nullptr;
};

}  // namespace velm::ui
