#pragma once
// Fixtures for end-to-end client tests: the driver stand-in loaded for the
// suite, logging on, a clean log and driver record for every case; and, for a
// suite that shares them, one service stand-in and one client for all cases.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "testbed/harness/ClientHarness.h"
#include "testbed/support/DriverSuite.h"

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

class ClientSuite : public ClientTest {
 protected:
  // From the suite's SetUpTestSuite, once what the client reads at its start
  // is in place: loads the driver, starts the stand-in and the client in
  // `folder` and waits until the client has connected to the service's pipe.
  static void StartSuite(const std::wstring& folder) {
    DriverSuite::SetUpTestSuite();
    SetDebugMode(true);
    service_ = std::make_unique<ServiceStandIn>();
    client_ = std::make_unique<ClientProcess>(folder);
    if (!service_->WaitClient(1, 20000)) throw std::runtime_error("the client did not connect");
  }
  // From TearDownTestSuite: the client first, so that it never sees its service go.
  static void EndSuite() {
    client_.reset();
    service_.reset();
    DriverSuite::TearDownTestSuite();
  }

  static inline std::unique_ptr<ServiceStandIn> service_;
  static inline std::unique_ptr<ClientProcess> client_;
};

}  // namespace velm::test
