#pragma once
// A GoogleTest suite with the driver stand-in loaded for all its cases: every
// case starts with the driver running and an empty record.
#include <gtest/gtest.h>

#include <memory>

#include "testbed/driver/DriverStandIn.h"

namespace velm::test {

class DriverSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { driver_ = std::make_unique<standin::DriverStandIn>(); }
  static void TearDownTestSuite() { driver_.reset(); }
  void SetUp() override {
    driver_->Start();
    driver_->Reset();
  }
  static standin::DriverStandIn& Driver() { return *driver_; }

 private:
  static inline std::unique_ptr<standin::DriverStandIn> driver_;
};

}  // namespace velm::test
