// The client's driver link against the real stand-in driver, with the real
// hand-over to this test's main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include "client/driver/DriverCommunication.h"
#include "shared/DriverConsts.h"
#include "testbed/driver/DriverStandIn.h"
#include "testbed/support/DriverSuite.h"
#include "testbed/support/MainThreadPump.h"
#include "testbed/support/TestSupport.h"
#include "ui/Application.h"

namespace velm {
namespace {

using Clock = std::chrono::steady_clock;
using test::PumpUntil;

// Both null and INVALID_HANDLE_VALUE count as no device, since Windows uses either for a handle
// that was never opened.
bool IsOpen(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

class DriverLinkTest : public test::DriverSuite {
 protected:
  void SetUp() override {
    DriverSuite::SetUp();
    app_ = std::make_unique<ui::Application>();
  }
  void TearDown() override {
    if (link_) {
      EXPECT_TRUE(link_->Terminate());
    }
    link_.reset();
    app_.reset();
  }
  // Polls through PumpUntil, so the main thread keeps handling its messages while waiting for the
  // link to open the device.
  bool WaitForDevice(DWORD timeoutMs = 3000) {
    return PumpUntil([&] { return IsOpen(link_->DeviceHandle()); }, timeoutMs);
  }

  std::unique_ptr<ui::Application> app_;
  std::shared_ptr<TDriverCommunicationThread> link_;
};

// With the driver stopped the link holds no handle. Once the driver starts, a single open serves
// both later commands, and each command is sent.
TEST_F(DriverLinkTest, WaitsForTheDriverThenKeepsOneHandle) {
  Driver().Stop();
  link_ = TDriverCommunicationThread::Start();
  ::Sleep(400);
  EXPECT_FALSE(IsOpen(link_->DeviceHandle()));
  Driver().Start();
  ASSERT_TRUE(WaitForDevice());

  link_->SendIoControl(IOCTL_CLIENT_EXIT, nullptr, 0);
  link_->SendIoControl(IOCTL_CLIENT_EXIT, nullptr, 0);
  ASSERT_TRUE(link_->WaitForCommands(5000));
  const auto record = standin::ReadRecord();
  const auto opens = std::count_if(record.begin(), record.end(),
                                   [](const auto& e) { return e.kind == standin::EntryKind::Open; });
  EXPECT_EQ(opens, 1);
  EXPECT_EQ(standin::ControlsWithCode(record, IOCTL_CLIENT_EXIT).size(), 2u);
}

TEST_F(DriverLinkTest, ARefusedCommandIsRetriedUntilItPasses) {
  link_ = TDriverCommunicationThread::Start();
  ASSERT_TRUE(WaitForDevice());
  Driver().RefuseNext(3);
  ProcessActionRecord r{1234, 0x40, 0};
  EXPECT_TRUE(link_->SendIoControl(IOCTL_REGISTER_PROCESS, &r, sizeof r));
  r.ProcessId = 1;  // the command keeps the bytes it was given
  ASSERT_TRUE(link_->WaitForCommands(5000));
  const auto sent = standin::ControlsWithCode(standin::ReadRecord(), IOCTL_REGISTER_PROCESS);
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_TRUE(sent[2].refused);
  EXPECT_FALSE(sent[3].refused);
  // Three refusals mean four recorded attempts. The fourth carries the bytes as first given: 1234
  // is 0x04D2, written low byte first, then 0x40, then a zero field.
  EXPECT_EQ(sent[3].input, std::vector<uint8_t>({0xD2, 0x04, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(DriverLinkTest, ACommandTheDriverKeepsRefusingGetsExactly21AttemptsThenTheNextGoesOn) {
  link_ = TDriverCommunicationThread::Start();
  ASSERT_TRUE(WaitForDevice());
  // Thirty refusals outlast the first command's 21 attempts. The first input byte, the low byte of
  // the process id, tells the two commands apart.
  Driver().RefuseNext(30);
  ProcessActionRecord first{7, 0x00, 0}, second{8, 0x00, 0};
  const auto start = Clock::now();
  link_->SendIoControl(IOCTL_REGISTER_PROCESS, &first, sizeof first);
  link_->SendIoControl(IOCTL_REGISTER_PROCESS, &second, sizeof second);
  ASSERT_TRUE(link_->WaitForCommands(15000));
  const auto held = Clock::now() - start;
  const auto sent = standin::ControlsWithCode(standin::ReadRecord(), IOCTL_REGISTER_PROCESS);
  // 21 refused attempts of the first; the second takes the 9 refusals left and passes.
  ASSERT_EQ(sent.size(), 31u);
  for (size_t i = 0; i < 21; ++i) {
    EXPECT_TRUE(sent[i].refused) << i;
    EXPECT_EQ(sent[i].input[0], 7) << i;
  }
  for (size_t i = 21; i < 31; ++i) EXPECT_EQ(sent[i].input[0], 8) << i;
  EXPECT_FALSE(sent[30].refused);
  // 20 + 9 pauses of 100 ms between attempts.
  EXPECT_GE(held, std::chrono::milliseconds(2800));
}

TEST_F(DriverLinkTest, ACommandWithoutDeviceGivesUpAfterItsRetriesWithoutHoldingTheCaller) {
  Driver().Stop();
  link_ = TDriverCommunicationThread::Start();
  const auto start = Clock::now();
  // SendIoControl only queues the command and returns true even with no device open, and the
  // attempts run on the worker.
  EXPECT_TRUE(link_->SendIoControl(IOCTL_CLIENT_EXIT, nullptr, 0));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200)) << "the caller is not held";
  ASSERT_TRUE(link_->WaitForCommands(20000));
  // 21 attempts with 20 pauses of 100 ms between them.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(1900));
}

TEST_F(DriverLinkTest, NoHandlerMeansNoPolling) {
  link_ = TDriverCommunicationThread::Start();
  ASSERT_TRUE(WaitForDevice());
  // Pumps for 600 ms with no handler set, and no data request may reach the driver in that time.
  PumpUntil([] { return false; }, 600);
  EXPECT_TRUE(standin::ControlsWithCode(standin::ReadRecord(), IOCTL_GIVE_DATA).empty());
}

TEST_F(DriverLinkTest, HandlerGetsTheWholeEightByteBufferOnTheMainThread) {
  const uint8_t data[] = {0xAA, 0xBB, 0xCC};
  Driver().SetGiveData(data);
  const DWORD mainThread = ::GetCurrentThreadId();
  // Touched only by the handler, which must run on the main thread, so it needs no lock; offMain
  // records any call made elsewhere.
  std::vector<std::pair<std::vector<uint8_t>, int32_t>> calls;  // main thread only
  bool offMain = false;
  link_ = TDriverCommunicationThread::Start();
  link_->SetOnData([&](const void* p, int32_t size) {
    offMain |= ::GetCurrentThreadId() != mainThread;
    auto* b = static_cast<const uint8_t*>(p);
    calls.emplace_back(std::vector<uint8_t>(b, b + size), size);
  });
  ASSERT_TRUE(PumpUntil([&] { return !calls.empty(); }, 3000));
  link_->SetOnData({});  // polling stops again
  EXPECT_FALSE(offMain);
  EXPECT_EQ(calls[0].second, 8);
  EXPECT_EQ(calls[0].first, std::vector<uint8_t>({0xAA, 0xBB, 0xCC, 0, 0, 0, 0, 0}));
}

TEST_F(DriverLinkTest, EndingTheThreadFromTheMainThreadWithAHandlerSetDoesNotDeadlock) {
  const uint8_t data[] = {1};
  Driver().SetGiveData(data);
  std::atomic<int> calls = 0;
  link_ = TDriverCommunicationThread::Start();
  link_->SetOnData([&](const void*, int32_t) { ++calls; });
  ASSERT_TRUE(PumpUntil([&] { return calls > 0; }, 3000));
  ::Sleep(300);  // not pumping: the worker now waits in its hand-over
  const auto start = Clock::now();
  // Terminate runs on the main thread while the worker waits to hand data to it. It must return
  // true well within its 5000 ms limit instead of waiting for a hand-over that cannot happen.
  EXPECT_TRUE(link_->Terminate(true, 5000));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  link_.reset();
}

TEST_F(DriverLinkTest, ClientExitWaitsUntilTheCommandWentOut) {
  link_ = TDriverCommunicationThread::Start();
  ASSERT_TRUE(WaitForDevice());
  SendClientExit(*link_);
  // The record is read at once, with no wait, because SendClientExit returns only after the
  // command reached the driver.
  EXPECT_EQ(standin::ControlsWithCode(standin::ReadRecord(), IOCTL_CLIENT_EXIT).size(), 1u);
}

TEST_F(DriverLinkTest, ClientExitGoesAheadOfQueuedCommandsAndHoldsTheCallerAtMostItsRetries) {
  link_ = TDriverCommunicationThread::Start();
  ASSERT_TRUE(WaitForDevice());
  Driver().RefuseNext(1000);
  ProcessActionRecord r{9, 0, 0};
  for (int i = 0; i < 17; ++i)
    link_->SendIoControl(IOCTL_REGISTER_PROCESS, &r, sizeof r);  // about 36 s of retries
  ::Sleep(250);
  const auto start = Clock::now();
  SendClientExit(*link_);
  const auto held = Clock::now() - start;
  // The caller is held no longer than kExitWaitMs, with 500 ms of margin, although the refused
  // commands queued ahead would take far longer.
  EXPECT_LT(held, std::chrono::milliseconds(TDriverCommunicationThread::kExitWaitMs + 500));
  const auto record = standin::ReadRecord();
  EXPECT_LE(standin::ControlsWithCode(record, IOCTL_REGISTER_PROCESS).size(), 6u);
  // Few register attempts and at least 15 exit attempts were made, so the exit went ahead of the
  // queue and kept retrying.
  EXPECT_GE(standin::ControlsWithCode(record, IOCTL_CLIENT_EXIT).size(), 15u) << "the exit had its attempts";
  Driver().Reset();
}

}  // namespace
}  // namespace velm
