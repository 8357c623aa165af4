#pragma once
// What the Windows tests of the layer share: an application per test and a
// message pump with a deadline.
#include <windows.h>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "ui/Application.h"
#include "ui/ErrorReport.h"

namespace velm::ui::test {

inline std::string Narrow(std::wstring_view text) { return NarrowToUtf8(text); }

// Handles messages until `done` holds or `milliseconds` pass; returns `done()`.
inline bool PumpUntil(Application& app, const std::function<bool()>& done, DWORD milliseconds = 5000) {
  const ULONGLONG deadline = ::GetTickCount64() + milliseconds;
  while (!done()) {
    app.ProcessMessages();
    if (done()) break;
    if (::GetTickCount64() >= deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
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
