/*
 * Creates a top-level form: the constructor turns FormOptions into window styles, a DPI-scaled
 * outer size and a position, then creates the window owned by the application's window. Controls
 * register here under a command id. The form routes WM_COMMAND, Enter, Escape and focus through
 * that map and through its default, cancel and active control pointers, which UnregisterControl
 * clears. A DPI change rescales from the stored options, not from the current size.
 */
#include "ui/Form.h"

#include "ui/Application.h"
#include "ui/Buttons.h"
#include "ui/Dpi.h"

namespace velm::ui {
namespace {

struct FrameStyles {
  DWORD style;
  DWORD exStyle;
};

// Maps the border choice onto styles. The clip flags stop the form from painting over its
// children, and WS_EX_CONTROLPARENT lets Tab navigation enter nested containers.
FrameStyles StylesFor(const FormOptions& options) {
  FrameStyles s{WS_CLIPCHILDREN | WS_CLIPSIBLINGS, WS_EX_CONTROLPARENT};
  switch (options.border) {
    case BorderStyle::Sizeable:
      s.style |= WS_OVERLAPPEDWINDOW;
      break;
    case BorderStyle::Single:
      s.style |= WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
      break;
    case BorderStyle::Dialog:
      s.style |= WS_CAPTION | WS_SYSMENU;
      s.exStyle |= WS_EX_DLGMODALFRAME;
      break;
    case BorderStyle::DialogNoSystemMenu:
      s.style |= WS_CAPTION;
      s.exStyle |= WS_EX_DLGMODALFRAME;
      break;
    case BorderStyle::None:
      s.style |= WS_POPUP;
      break;
  }
  if (options.stayOnTop) s.exStyle |= WS_EX_TOPMOST;
  return s;
}

// The client size is scaled first and the frame is added by the DPI-aware adjustment, so caption
// and borders match too. For example, 400x300 at 144 DPI asks for a 600x450 client.
SIZE WindowSizeFor(const FormOptions& options, const FrameStyles& s, unsigned dpi) {
  const RECT client{0, 0, ScaleForDpi(options.clientWidth, dpi), ScaleForDpi(options.clientHeight, dpi)};
  const RECT outer = dpi::WindowRectForClient(client, s.style, s.exStyle, dpi);
  return {outer.right - outer.left, outer.bottom - outer.top};
}

// A null, hidden or disabled window can take neither a click nor the focus.
bool Usable(HWND hwnd) { return hwnd && ::IsWindowVisible(hwnd) && ::IsWindowEnabled(hwnd); }

}  // namespace

Form::Form(const FormOptions& options) : Container(options.font, options.color), options_(options) {
  const FrameStyles s = StylesFor(options);
  // The DPI is measured on the primary monitor before the window exists, because creation needs
  // the size.
  HMONITOR primary = ::MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  dpi_ = dpi::ForMonitor(primary);
  const SIZE size = WindowSizeFor(options, s, dpi_);
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  if (options.position == FormPosition::ScreenCenter) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    ::GetMonitorInfoW(primary, &info);
    // Centring uses the work area, which leaves out the taskbar.
    const RECT& work = info.rcWork;
    const Point p =
        CenterIn({work.left, work.top, work.right - work.left, work.bottom - work.top}, size.cx, size.cy);
    x = p.x;
    y = p.y;
  } else if (options.position == FormPosition::Designed) {
    x = ScaleForDpi(options.left, dpi_);
    y = ScaleForDpi(options.top, dpi_);
  }
  Application* app = Application::Current();
  // With no current application, the form is created without an owner.
  CreateOwn(L"VelmForm", CS_DBLCLKS,
            {.text = options.caption,
             .style = s.style,
             .exStyle = s.exStyle,
             .x = x,
             .y = y,
             .width = size.cx,
             .height = size.cy,
             .parent = app ? app->Handle() : nullptr});
  // The window may sit on another monitor than the one we measured for.
  if (const unsigned actual = dpi::ForWindow(Handle()); actual != dpi_) {
    // Only the size is corrected here; SWP_NOMOVE keeps the position chosen above.
    dpi_ = actual;
    const SIZE fixed = WindowSizeFor(options_, s, dpi_);
    ::SetWindowPos(Handle(), nullptr, 0, 0, fixed.cx, fixed.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

Form::~Form() {
  // A destroyed form must not stay registered as the application's main form.
  if (Application* app = Application::Current(); app && app->MainForm() == this) app->SetMainForm(nullptr);
  DestroyHandle();
}

Form* Form::FromHandle(HWND hwnd) noexcept { return dynamic_cast<Form*>(Window::FromHandle(hwnd)); }

void Form::Show() {
  ::ShowWindow(Handle(), SW_SHOWNORMAL);
  // The first control is focused only when the form became active and the focus is not already
  // inside it, so a focus set before showing is kept.
  if (::GetActiveWindow() == Handle() && !::IsChild(Handle(), ::GetFocus())) FocusFirstControl();
}

void Form::Hide() {
  // This must be read before hiding, because hiding moves the activation.
  const bool wasActive = ::GetActiveWindow() == Handle();
  ::ShowWindow(Handle(), SW_HIDE);
  // The system would hand the activation to our invisible taskbar window or to
  // another program; a form of ours still on screen (the alert the options
  // window was opened from) should have it back.
  if (Application* app = Application::Current(); wasActive && app)
    if (HWND next = app->VisibleForm(Handle())) ::SetForegroundWindow(next);
}

bool Form::Visible() const noexcept { return ::IsWindowVisible(Handle()) != FALSE; }

void Form::BringToFront() {
  ::SetForegroundWindow(Handle());
  ::BringWindowToTop(Handle());
}

void Form::Close() {
  // Hide is the default; OnClose may change it, and None cancels the close.
  CloseAction action = CloseAction::Hide;
  if (OnClose) OnClose(action);
  if (action == CloseAction::None) return;
  // The main form ends the application whatever OnClose chose, unless it chose None.
  if (Application* app = Application::Current(); app && app->MainForm() == this) {
    app->Terminate();
  } else if (action == CloseAction::Minimize) {
    ::ShowWindow(Handle(), SW_MINIMIZE);
  } else {
    Hide();
  }
}

void Form::SetDefaultButton(Button* button) {
  // The old default button loses its look before the new one gains it, so at most one button looks
  // like the default.
  if (defaultButton_) defaultButton_->SetDefaultLook(false);
  defaultButton_ = button;
  if (button) button->SetDefaultLook(true);
}

void Form::SetCancelButton(Button* button) { cancelButton_ = button; }

int Form::RegisterControl(WindowControl& control) {
  while (controls_.contains(nextId_) || nextId_ < 100) nextId_ = nextId_ >= 0xFFFF ? 100 : nextId_ + 1;
  const int id = nextId_++;
  controls_[id] = &control;
  return id;
}

void Form::UnregisterControl(int id) noexcept {
  if (const auto it = controls_.find(id); it != controls_.end()) {
    // Clearing these pointers keeps later Enter, Escape and focus handling away from a control
    // that is going away.
    if (it->second == activeControl_) activeControl_ = nullptr;
    if (it->second == defaultButton_) defaultButton_ = nullptr;
    if (it->second == cancelButton_) cancelButton_ = nullptr;
    controls_.erase(it);
  }
}

void Form::ButtonFocusChanged(Button* focused) {
  // When no button is focused, the default button gets its look back.
  Button* look = focused ? focused : defaultButton_;
  if (defaultButton_ && defaultButton_ != look) defaultButton_->SetDefaultLook(false);
  if (look) look->SetDefaultLook(true);
}

Button* Form::ButtonForEnter() const {
  // A focused button of this form wins over the default button; a focused button on another form
  // is ignored.
  if (auto* focused = dynamic_cast<Button*>(WindowControl::FromHandle(::GetFocus()));
      focused && &focused->OwnerForm() == this) {
    return focused;
  }
  return defaultButton_ && Usable(defaultButton_->Handle()) ? defaultButton_ : nullptr;
}

void Form::ClickById(int id, WORD code) {
  Button* target = nullptr;
  // IDCANCEL presses the cancel button and IDOK the button ButtonForEnter picks. Any other id is
  // forwarded to its control with the notification code, and an unknown id is ignored.
  if (id == IDCANCEL) {
    target = cancelButton_;
  } else if (id == IDOK) {
    target = ButtonForEnter();
  } else if (const auto it = controls_.find(id); it != controls_.end()) {
    it->second->Command(code);
    return;
  }
  // The target is checked again, so a hidden or disabled cancel or default button is not clicked.
  if (target && Usable(target->Handle())) target->Click();
}

bool Form::PreviewKey(const MSG& msg) {
  if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) return false;
  // The first control that takes the key ends the search. The map is unordered, so the order
  // controls are asked in is not fixed.
  for (const auto& [id, control] : controls_) {
    if (control->FormShortcut(msg)) return true;
  }
  return false;
}

void Form::FocusFirstControl() {
  HWND target = nullptr;
  // The focus goes, in this order, to the control focused when the form was last deactivated, the
  // active control, the default button, then the first tab stop.
  if (Usable(lastFocus_) && ::IsChild(Handle(), lastFocus_)) {
    target = lastFocus_;
  } else if (activeControl_ && Usable(activeControl_->Handle())) {
    target = activeControl_->Handle();
  } else if (defaultButton_ && Usable(defaultButton_->Handle())) {
    target = defaultButton_->Handle();
  } else {
    target = ::GetNextDlgTabItem(Handle(), nullptr, FALSE);
  }
  if (target) ::SetFocus(target);
}

void Form::ChangeDpi(unsigned dpi, const RECT& suggested) {
  // The size is recomputed from the designed options; the suggested rectangle supplies only the
  // position.
  dpi_ = dpi;
  const SIZE size = WindowSizeFor(options_, StylesFor(options_), dpi_);
  ::SetWindowPos(Handle(), nullptr, suggested.left, suggested.top, size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  // Children are laid out again before the full redraw, so they paint at their new bounds.
  RelayoutChildren();
  ::RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

LRESULT Form::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      Close();
      return 0;
    case WM_SHOWWINDOW:
      lastFocus_ = nullptr;  // each showing starts at the active control
      // A nonzero wParam means showing, and lParam 0 means ShowWindow caused the message, not a
      // parent being minimised or restored.
      if (wParam && lParam == 0 && OnShow) OnShow();
      break;
    case WM_ACTIVATE:
      // Remembering the focused child on deactivation lets FocusFirstControl restore it on return.
      if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        if (focus && ::IsChild(Handle(), focus)) lastFocus_ = focus;
      }
      break;
    case WM_SETFOCUS:
      // Returning without the default processing stops the focus from staying on the frame itself.
      FocusFirstControl();
      return 0;
    case DM_GETDEFID:
      // Tells the dialog manager the id of the button Enter would press.
      if (const Button* button = ButtonForEnter()) return MAKELRESULT(button->Id(), DC_HASDEFID);
      return 0;
    case WM_COMMAND:
      // With lParam 0 the command comes from a menu, an accelerator or a dialog key; control
      // notifications fall through to the container.
      if (lParam == 0) {
        ClickById(LOWORD(wParam), HIWORD(wParam));
        return 0;
      }
      break;
    case WM_DPICHANGED:
      // HIWORD holds the new vertical DPI, and lParam points to the window rectangle the system
      // suggests.
      ChangeDpi(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    default:
      break;
  }
  // Messages the form did not finish go to the container first, then to the default procedure.
  if (const auto handled = HandleContainerMessage(message, wParam, lParam)) return *handled;
  return DefaultProc(message, wParam, lParam);
}

}  // namespace velm::ui
