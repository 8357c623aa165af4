// The client's driver link against the real stand-in driver.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include "DriverCommunication.h"
#include "DriverConsts.h"
#include "DriverStandIn.h"
#include "DriverSuite.h"
#include "TestSupport.h"

namespace velm {
namespace {

using Clock = std::chrono::steady_clock;

// Hand-over stand-in for tests: runs the function at once, serialised.
MainThreadRunner InlineRunner() {
  auto lock = std::make_shared<std::mutex>();
  return [lock](const std::function<void()>& fn) {
    std::lock_guard guard(*lock);
    fn();
  };
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto end = Clock::now() + timeout;
  while (!done()) {
    if (Clock::now() > end) return false;
    ::Sleep(10);
  }
  return true;
}

bool IsOpen(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

class DriverLinkTest : public test::DriverSuite {
 protected:
  void TearDown() override {
    if (link_) link_->Terminate();
  }
  std::shared_ptr<TDriverCommunicationThread> link_;
};

TEST_F(DriverLinkTest, WaitsForTheDriverThenKeepsOneHandle) {
  Driver().Stop();
  link_ = TDriverCommunicationThread::Start(InlineRunner());
  ::Sleep(400);
  EXPECT_FALSE(IsOpen(link_->DeviceHandle()));
  Driver().Start();
  ASSERT_TRUE(WaitUntil([&] { return IsOpen(link_->DeviceHandle()); }, std::chrono::seconds(3)));

  link_->SendIoControl(IOCTL_CLIENT_EXIT, nullptr, 0);
  link_->SendIoControl(IOCTL_CLIENT_EXIT, nullptr, 0);
  const auto record = standin::ReadRecord();
  const auto opens = std::count_if(record.begin(), record.end(), [](const auto& e) {
    return e.kind == standin::EntryKind::Open;
  });
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(standin::ControlsWithCode(record, IOCTL_CLIENT_EXIT).size(), 2u);
}

TEST_F(DriverLinkTest, ARefusedCommandIsRetriedUntilItPasses) {
  link_ = TDriverCommunicationThread::Start(InlineRunner());
  ASSERT_TRUE(WaitUntil([&] { return IsOpen(link_->DeviceHandle()); }, std::chrono::seconds(3)));
  Driver().RefuseNext(3);
  ProcessActionRecord r{1234, 0x40, 0};
  EXPECT_TRUE(link_->SendIoControl(IOCTL_REGISTER_PROCESS, &r, sizeof r));
  const auto sent = standin::ControlsWithCode(standin::ReadRecord(), IOCTL_REGISTER_PROCESS);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_TRUE(sent[2].refused);
  EXPECT_FALSE(sent[3].refused);
  EXPECT_EQ(sent[3].input, std::vector<uint8_t>({0xD2, 0x04, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(DriverLinkTest, ACommandWithoutDeviceGivesUpAfterItsRetries) {
  Driver().Stop();
  link_ = TDriverCommunicationThread::Start(InlineRunner());
  const auto start = Clock::now();
  EXPECT_TRUE(link_->SendIoControl(IOCTL_CLIENT_EXIT, nullptr, 0));
  const auto held = Clock::now() - start;
  // 21 attempts with 20 pauses of 100 ms between them.
  EXPECT_GE(held, std::chrono::milliseconds(1900));
  EXPECT_LT(held, std::chrono::seconds(20));
}

TEST_F(DriverLinkTest, NoHandlerMeansNoPolling) {
  link_ = TDriverCommunicationThread::Start(InlineRunner());
  ASSERT_TRUE(WaitUntil([&] { return IsOpen(link_->DeviceHandle()); }, std::chrono::seconds(3)));
  ::Sleep(600);
  EXPECT_TRUE(standin::ControlsWithCode(standin::ReadRecord(), IOCTL_GIVE_DATA).empty());
}

TEST_F(DriverLinkTest, HandlerGetsTheWholeEightByteBuffer) {
  const uint8_t data[] = {0xAA, 0xBB, 0xCC};
  Driver().SetGiveData(data);
  std::mutex m;
  std::vector<std::pair<std::vector<uint8_t>, int32_t>> calls;
  link_ = TDriverCommunicationThread::Start(InlineRunner());
  link_->SetOnData([&](const void* p, int32_t size) {
    std::lock_guard g(m);
    auto* b = static_cast<const uint8_t*>(p);
    calls.emplace_back(std::vector<uint8_t>(b, b + size), size);
  });
  ASSERT_TRUE(WaitUntil(
      [&] {
        std::lock_guard g(m);
        return !calls.empty();
      },
      std::chrono::seconds(3)));
  link_->SetOnData({});  // polling stops again
  std::lock_guard g(m);
  EXPECT_EQ(calls[0].second, 8);
  EXPECT_EQ(calls[0].first, std::vector<uint8_t>({0xAA, 0xBB, 0xCC, 0, 0, 0, 0, 0}));
}

TEST_F(DriverLinkTest, ClientExitThroughTheGlobalLink) {
  SendClientExit();  // no link yet: nothing happens, at once
  EXPECT_TRUE(standin::ReadRecord().empty());
  StartDriverCommunication(InlineRunner());
  ASSERT_TRUE(
      WaitUntil([&] { return IsOpen(DriverThread->DeviceHandle()); }, std::chrono::seconds(3)));
  SendClientExit();
  EXPECT_EQ(standin::ControlsWithCode(standin::ReadRecord(), IOCTL_CLIENT_EXIT).size(), 1u);
  DriverThread->Terminate();
}

}  // namespace
}  // namespace velm
