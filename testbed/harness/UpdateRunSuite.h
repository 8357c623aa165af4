#pragma once
// A fixture for update-run tests in the test program itself: an application
// per case whose errors are collected, the update server's faults and request
// log cleared, WinINet pointed at the server; every run has ended by the
// case's end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testbed/harness/UpdateRun.h"
#include "testbed/support/TestSupport.h"
#include "ui/Application.h"

namespace velm::test {

class UpdateRunSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<ui::Application>();
    app_->OnException = [this](const std::wstring& message) { errors_.push_back(message); };
    server_.SetFaults("");
    server_.ClearRequests();
  }
  void TearDown() override {
    EXPECT_TRUE(PumpUntilNoRun(*app_)) << "a run did not end";
    EXPECT_TRUE(errors_.empty()) << Narrow(errors_.front());
    app_.reset();
  }

  UpdateServerFolder server_;
  ProxyScope proxy_{server_.Port()};
  std::unique_ptr<ui::Application> app_;
  std::vector<std::wstring> errors_;
};

}  // namespace velm::test
