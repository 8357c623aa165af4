#pragma once
// A fixture for end-to-end client tests: the driver stand-in loaded for the
// suite, logging on, a clean log and record for every test.
#include <gtest/gtest.h>

#include "ClientHarness.h"
#include "DriverStandIn.h"

namespace velm::test {

class ClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { driver_ = new standin::DriverStandIn(); }
  static void TearDownTestSuite() {
    delete driver_;
    driver_ = nullptr;
  }
  void SetUp() override {
    driver_->Start();
    driver_->Reset();
    SetDebugMode(true);
    ::DeleteFileW(kClientLog);
  }
  void TearDown() override { SetDebugMode(false); }

  static standin::DriverStandIn& Driver() { return *driver_; }

 private:
  static inline standin::DriverStandIn* driver_ = nullptr;
};

}  // namespace velm::test
