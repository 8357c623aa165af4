// The stand-in driver under Wine, reached exactly as the deliverables reach
// the real one: CreateFileW on \\.\Velmora and DeviceIoControl.
#include "testbed/driver/DriverStandIn.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "shared/DriverConsts.h"

namespace velm::standin {
namespace {

// Closes the handle when a Device goes out of scope; the tests expect each such close of a product
// handle to appear as a close entry.
struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Device = std::unique_ptr<void, HandleCloser>;

struct Opened {
  Device device;
  DWORD error = ERROR_SUCCESS;
};

// On failure the device is null and error holds GetLastError, so tests can check which Win32 error
// an open gives.
Opened OpenProduct() {
  HANDLE h = CreateFileW(kDevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {nullptr, GetLastError()};
  return {Device(h), ERROR_SUCCESS};
}

struct Sent {
  DWORD error = ERROR_SUCCESS;  // ERROR_SUCCESS when DeviceIoControl succeeded
  DWORD returned = 0;
};

// Empty spans pass a null buffer and zero length. The const_cast is needed only because
// DeviceIoControl takes a non-const input pointer. The result pairs the Win32 error with the byte
// count returned.
Sent Send(const Device& device, uint32_t code, std::span<const uint8_t> input = {},
          std::span<uint8_t> output = {}) {
  DWORD returned = 0;
  const BOOL ok = DeviceIoControl(device.get(), code, const_cast<uint8_t*>(input.data()),
                                  static_cast<DWORD>(input.size()), output.data(),
                                  static_cast<DWORD>(output.size()), &returned, nullptr);
  return {ok ? ERROR_SUCCESS : GetLastError(), returned};
}

// The raw 12 bytes of a registration with the third field zero, as a client would send them.
std::vector<uint8_t> Registration(uint32_t pid, uint32_t kind) {
  const ProcessActionRecord r{pid, kind, 0};
  const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
  return {bytes, bytes + sizeof r};
}

// Each test gets a fresh DriverStandIn in SetUp and loses it in TearDown; a test may also reset
// and re-create it in between, as the stop test does.
class StandInDriverTest : public ::testing::Test {
 protected:
  void SetUp() override { driver_.emplace(); }
  void TearDown() override { driver_.reset(); }

  std::optional<DriverStandIn> driver_;
};

TEST_F(StandInDriverTest, RecordsOpenControlAndClose) {
  {
    // The handle closes when this block ends, which is what gives the record its third, close
    // entry.
    Opened opened = OpenProduct();
    ASSERT_EQ(opened.error, ERROR_SUCCESS);
    EXPECT_EQ(Send(opened.device, IOCTL_REGISTER_PROCESS, Registration(1234, 0x40)).error, ERROR_SUCCESS);
  }
  const auto entries = WaitForRecord(3);
  // On a size mismatch the described lines are printed to show what was actually recorded.
  ASSERT_EQ(entries.size(), 3u) << testing::PrintToString(DescribeRecord(entries));
  EXPECT_EQ(DescribeRecord(entries),
            (std::vector<std::string>{"open", "IOCTL_REGISTER_PROCESS pid=1234 kind=0x40", "close"}));
  const RecordEntry& control = entries[1];
  EXPECT_EQ(control.kind, EntryKind::Control);
  EXPECT_EQ(control.code, 0x00226A94u);
  EXPECT_EQ(control.inputLength, 12u);
  EXPECT_EQ(control.input, Registration(1234, 0x40));
  EXPECT_EQ(control.outputLength, 0u);
  EXPECT_EQ(control.status, kStatusSuccess);
  EXPECT_FALSE(control.refused);
}

// Setting commands must leave no entries, and Reset clears the record as well.
TEST_F(StandInDriverTest, TestCommandsLeaveNoTraceInTheRecord) {
  driver_->RefuseNext(0);
  driver_->SetGiveData({});
  driver_->Reset();
  // Give a stray close of the control device time to show up, were it recorded.
  Sleep(200);
  EXPECT_TRUE(ReadRecord().empty());
}

TEST_F(StandInDriverTest, KeepsSeveralHandlesAndLargeInputsApart) {
  Opened client = OpenProduct();
  Opened oneShot = OpenProduct();
  ASSERT_EQ(client.error, ERROR_SUCCESS);
  ASSERT_EQ(oneShot.error, ERROR_SUCCESS);
  std::vector<uint8_t> config(37260);
  // Byte values follow the position (i*7 kept to a byte), so a misplaced or dropped chunk of the
  // large input would not compare equal.
  for (size_t i = 0; i < config.size(); ++i) config[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(Send(client.device, IOCTL_SET_CONFIG, config).error, ERROR_SUCCESS);
  EXPECT_EQ(Send(oneShot.device, IOCTL_DEBUG_ON).error, ERROR_SUCCESS);
  const uint8_t odd[2] = {0xFE, 0x01};
  EXPECT_EQ(Send(client.device, 0x00226A8C, odd).error, ERROR_SUCCESS);  // no product code

  const auto controls = ControlsWithCode(ReadRecord(), IOCTL_SET_CONFIG);
  ASSERT_EQ(controls.size(), 1u);
  EXPECT_EQ(controls[0].input, config);
  const auto entries = ReadRecord();
  EXPECT_EQ(DescribeRecord(entries),
            (std::vector<std::string>{"open", "open", "IOCTL_SET_CONFIG 37260 bytes", "IOCTL_DEBUG_ON",
                                      "control 0x00226A8C 2 bytes: fe 01"}));
  // SET_CONFIG and DEBUG_ON count as product controls; the unnamed code does not.
  EXPECT_EQ(ProductControls(entries).size(), 2u);
}

TEST_F(StandInDriverTest, RefusedRequestsFailAndAreMarked) {
  struct Case {
    uint32_t status;
    DWORD error;  // what the sender's GetLastError() shows
  };
  const Case cases[] = {
      {kStatusInvalidDeviceRequest, ERROR_INVALID_FUNCTION},
      {kStatusAccessDenied, ERROR_ACCESS_DENIED},
      {0xC000009A /* STATUS_INSUFFICIENT_RESOURCES */, ERROR_NO_SYSTEM_RESOURCES},
  };
  Opened opened = OpenProduct();
  ASSERT_EQ(opened.error, ERROR_SUCCESS);
  // Reset at the start of each case clears the record and any pending refusals, so every case sees
  // exactly three entries.
  for (const Case& c : cases) {
    driver_->Reset();
    // With two refusals, the first two sends fail with the Win32 error mapped from the status, and
    // the third succeeds.
    driver_->RefuseNext(2, c.status);
    EXPECT_EQ(Send(opened.device, IOCTL_REGISTER_PROCESS, Registration(1, 0x60)).error, c.error);
    EXPECT_EQ(Send(opened.device, IOCTL_CLIENT_EXIT).error, c.error);
    EXPECT_EQ(Send(opened.device, IOCTL_REGISTER_PROCESS, Registration(1, 0x61)).error, ERROR_SUCCESS);

    const auto entries = ReadRecord();
    ASSERT_EQ(entries.size(), 3u) << std::hex << c.status;
    for (size_t i = 0; i < 3; ++i) {
      // Entries 0 and 1 are refused and carry the chosen status; entry 2 is a plain success.
      EXPECT_EQ(entries[i].refused, i < 2) << i;
      EXPECT_EQ(entries[i].status, i < 2 ? c.status : kStatusSuccess) << i;
    }
    EXPECT_EQ(entries[0].input, Registration(1, 0x60));  // still recorded in full
  }
}

TEST_F(StandInDriverTest, DeniedOpensFailWithAccessDeniedUntilAllowed) {
  Opened before = OpenProduct();  // handles opened earlier keep working
  ASSERT_EQ(before.error, ERROR_SUCCESS);
  driver_->DenyOpens(true);
  // Two denied opens in a row show that the setting stays on after the first denial.
  for (int i = 0; i < 2; ++i) {
    Opened denied = OpenProduct();
    EXPECT_EQ(denied.error, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(denied.device);
  }
  EXPECT_EQ(Send(before.device, IOCTL_DEBUG_ON).error, ERROR_SUCCESS);
  driver_->DenyOpens(false);
  // This handle is a temporary that closes at once, giving the last open and close entries; the
  // earlier handle is still open and adds no close.
  EXPECT_EQ(OpenProduct().error, ERROR_SUCCESS);

  // Denied opens never reach the driver.
  EXPECT_EQ(DescribeRecord(WaitForRecord(4)),
            (std::vector<std::string>{"open", "IOCTL_DEBUG_ON", "open", "close"}));

  // Checks that Reset also turns the deny setting off.
  driver_->DenyOpens(true);
  driver_->Reset();  // also lets opens through again
  EXPECT_EQ(OpenProduct().error, ERROR_SUCCESS);
}

TEST_F(StandInDriverTest, GiveDataAnswersWithTheChosenBytes) {
  Opened opened = OpenProduct();
  ASSERT_EQ(opened.error, ERROR_SUCCESS);
  uint8_t out[8] = {};
  // With no data chosen, the request still succeeds and returns nothing.
  Sent empty = Send(opened.device, IOCTL_GIVE_DATA, {}, out);
  EXPECT_EQ(empty.error, ERROR_SUCCESS);
  EXPECT_EQ(empty.returned, 0u);

  const uint8_t chosen[3] = {0x11, 0x22, 0x33};
  driver_->SetGiveData(chosen);
  Sent given = Send(opened.device, IOCTL_GIVE_DATA, {}, out);
  EXPECT_EQ(given.error, ERROR_SUCCESS);
  ASSERT_EQ(given.returned, 3u);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), std::vector<uint8_t>(chosen, chosen + 3));

  // Both give-data requests are recorded with the caller's 8-byte buffer size and the byte count
  // returned.
  const auto gives = ControlsWithCode(ReadRecord(), IOCTL_GIVE_DATA);
  ASSERT_EQ(gives.size(), 2u);
  EXPECT_EQ(DescribeEntry(gives[0]), "IOCTL_GIVE_DATA out=8 returned=0");
  EXPECT_EQ(DescribeEntry(gives[1]), "IOCTL_GIVE_DATA out=8 returned=3");
}

TEST_F(StandInDriverTest, ResetForgetsSettingsAndRecord) {
  Opened opened = OpenProduct();
  ASSERT_EQ(opened.error, ERROR_SUCCESS);
  // Five pending refusals and chosen data are set, then Reset must discard both: the next control
  // succeeds and give-data returns zero bytes.
  driver_->RefuseNext(5);
  const uint8_t data[2] = {1, 2};
  driver_->SetGiveData(data);
  driver_->Reset();
  EXPECT_TRUE(ReadRecord().empty());
  EXPECT_EQ(Send(opened.device, IOCTL_DEBUG_OFF).error, ERROR_SUCCESS);
  uint8_t out[8] = {};
  EXPECT_EQ(Send(opened.device, IOCTL_GIVE_DATA, {}, out).returned, 0u);
}

TEST_F(StandInDriverTest, StopRemovesTheDeviceAndReinstallBringsItBack) {
  // Stopping makes the device path unreachable, which shows as file-not-found.
  driver_->Stop();
  EXPECT_EQ(OpenProduct().error, ERROR_FILE_NOT_FOUND);
  driver_->Start();
  EXPECT_EQ(OpenProduct().error, ERROR_SUCCESS);

  // A running entry left behind (as by a crashed test) is replaced.
  InstallDriver(driver_->ImagePath());
  // Installing over the fixture's running service and starting it again must still leave the
  // device usable.
  StartDriver();
  EXPECT_EQ(OpenProduct().error, ERROR_SUCCESS);

  // After delete and re-install the device and the record work again.
  driver_.reset();
  EXPECT_FALSE(DriverInstalled());
  EXPECT_EQ(OpenProduct().error, ERROR_FILE_NOT_FOUND);
  driver_.emplace();
  {
    Opened opened = OpenProduct();
    ASSERT_EQ(opened.error, ERROR_SUCCESS);
    EXPECT_EQ(Send(opened.device, IOCTL_CLIENT_EXIT).error, ERROR_SUCCESS);
  }
  EXPECT_EQ(DescribeRecord(WaitForRecord(3)),
            (std::vector<std::string>{"open", "IOCTL_CLIENT_EXIT", "close"}));
}

}  // namespace
}  // namespace velm::standin
