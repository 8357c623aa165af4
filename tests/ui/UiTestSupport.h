#pragma once
// What the Windows tests of the layer share: an application per test and a
// message pump with a deadline.
#include <windows.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "testbed/support/MainThreadPump.h"
#include "ui/Application.h"
#include "ui/Control.h"
#include "ui/ErrorReport.h"

namespace velm::ui::test {

inline std::string Narrow(std::wstring_view text) { return NarrowToUtf8(text); }

using velm::test::PumpUntil;

template <class T>
struct FoundControls {
  std::vector<T*> list;
  bool visibleOnly;
};

template <class T>
BOOL CALLBACK CollectControl(HWND child, LPARAM param) {
  auto& found = *reinterpret_cast<FoundControls<T>*>(param);
  if (found.visibleOnly && !::IsWindowVisible(child)) return TRUE;
  if (auto* control = dynamic_cast<T*>(WindowControl::FromHandle(child))) found.list.push_back(control);
  return TRUE;
}

// The child windows of `window` (all levels, in the order the UI driver
// sees them) that are controls of type T of this process.
template <class T>
std::vector<T*> ControlsOf(HWND window, bool visibleOnly = true) {
  FoundControls<T> found{{}, visibleOnly};
  ::EnumChildWindows(window, CollectControl<T>, reinterpret_cast<LPARAM>(&found));
  return found.list;
}

// The first control of type T within `window` that shows `text` (with its
// '&'), as a user finds it by its caption; visible ones only unless asked.
// Throws when there is none, which fails the test.
template <class T>
T& ControlByText(HWND window, std::wstring_view text, bool visibleOnly = true) {
  for (T* control : ControlsOf<T>(window, visibleOnly))
    if (control->Text() == text) return *control;
  throw std::runtime_error("no control shows \"" + Narrow(text) + "\"");
}

// The only (visible) control of type T within `window`.
template <class T>
T& OnlyControl(HWND window, bool visibleOnly = true) {
  const std::vector<T*> found = ControlsOf<T>(window, visibleOnly);
  if (found.size() != 1) throw std::runtime_error(std::to_string(found.size()) + " controls of the type");
  return *found.front();
}

// A fresh application for each test; errors are collected instead of shown.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<Application>();
    app_->SetTitle(L"Velm Alert");
    app_->OnException = [this](const std::wstring& message) { errors_.push_back(message); };
  }
  void TearDown() override { app_.reset(); }

  Application& app() { return *app_; }
  std::unique_ptr<Application> app_;
  std::vector<std::wstring> errors_;
};

}  // namespace velm::ui::test
