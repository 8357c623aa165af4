#pragma once
// What the Windows tests of the layer share: an application per test and a
// message pump with a deadline.
#include <windows.h>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "testbed/support/MainThreadPump.h"
#include "ui/Application.h"
#include "ui/ErrorReport.h"

namespace velm::ui::test {

inline std::string Narrow(std::wstring_view text) { return NarrowToUtf8(text); }

using velm::test::PumpUntil;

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
