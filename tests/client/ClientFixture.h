#pragma once
// A fixture for end-to-end client tests: the driver stand-in loaded for the
// suite, logging on, a clean log and record for every test.
#include <gtest/gtest.h>

#include "testbed/support/DriverSuite.h"
#include "tests/client/ClientHarness.h"

namespace velm::test {

class ClientTest : public DriverSuite {
 protected:
  void SetUp() override {
    DriverSuite::SetUp();
    SetDebugMode(true);
    ::DeleteFileW(kClientLog);
  }
  void TearDown() override { SetDebugMode(false); }
};

}  // namespace velm::test
