#pragma once
// Our answer to WM_GETOBJECT: the system's standard object of the window
// (CreateStdAccessibleObject), with the name, role, description and state
// replaced where the window says so (Window::Accessible). The facts are asked
// afresh on every call, so a reader that keeps the object hears the text shown now.
#include <windows.h>

#include <optional>
#include <string>

#include "ui/Accessibility.h"

namespace velm::ui {

struct AccessibleFacts {
  AccessibleRole role = AccessibleRole::Standard;
  std::optional<std::wstring> name;         // nullopt: the standard object's
  std::optional<std::wstring> description;  // nullopt: the standard object's
  std::optional<std::wstring> value;        // nullopt: the standard object's
  long addState = 0;     // STATE_SYSTEM_* set on top of the standard state
  long removeState = 0;  // and taken off it
};

// The LRESULT for WM_GETOBJECT of `hwnd`'s client object; nullopt for other
// objects or when the standard object cannot be made (the caller then lets
// the system answer).
std::optional<LRESULT> AnswerGetObject(HWND hwnd, WPARAM wParam, LPARAM lParam);

}  // namespace velm::ui
