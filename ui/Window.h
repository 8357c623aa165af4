#pragma once
// The base of every window of the layer: one object per HWND, attached to the
// handle through GWLP_USERDATA, so a window's state never lives in globals.
// Every message reaches HandleMessage; an exception escaping it goes to the
// application's error report instead of through the system's code.
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "ui/AccessibleObject.h"

namespace velm::ui {

class Window {
 public:
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window();

  HWND Handle() const noexcept { return hwnd_; }
  // The window text: a form's caption, a control's text.
  std::wstring Text() const;
  void SetText(std::wstring_view text);

  // The object of one of our windows, or nullptr for any other window.
  static Window* FromHandle(HWND hwnd) noexcept;

  // What a screen reader is told of this window (WM_GETOBJECT), where the
  // system's own object is wrong; nullopt leaves the system's answer.
  virtual std::optional<AccessibleFacts> Accessible() const;
  // Read after the name (a form: its banner text).
  void SetAccessibleDescription(std::wstring description) { accessibleDescription_ = std::move(description); }
  const std::optional<std::wstring>& AccessibleDescription() const noexcept { return accessibleDescription_; }

 protected:
  Window() = default;

  struct CreateArgs {
    std::wstring_view text = {};
    DWORD style = 0;
    DWORD exStyle = 0;
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    int width = CW_USEDEFAULT;
    int height = CW_USEDEFAULT;
    HWND parent = nullptr;  // owner for top-level windows
    int id = 0;             // control id for child windows
  };

  // A window of one of our classes (registered on first use). Throws Error on failure.
  void CreateOwn(const wchar_t* className, UINT classStyle, const CreateArgs& args);
  // A window of a system class (BUTTON, ...), its messages routed through HandleMessage.
  void CreateSystem(const wchar_t* className, const CreateArgs& args);
  void DestroyHandle() noexcept;

  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // What the class would do without us: DefWindowProc or the system class's own procedure.
  LRESULT DefaultProc(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  static LRESULT CALLBACK OwnClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK SystemClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam) noexcept;

  HWND hwnd_ = nullptr;
  WNDPROC systemProc_ = nullptr;  // set for system classes
  std::optional<std::wstring> accessibleDescription_;
};

// Loads a cursor of the system's set once; handles of shared cursors need no release.
HCURSOR SystemCursor(const wchar_t* id);

}  // namespace velm::ui
