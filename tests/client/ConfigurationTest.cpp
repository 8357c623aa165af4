// SET_CONFIG end to end: registrations and the configuration block as the
// driver stand-in receives them from the real client.
#include <gtest/gtest.h>

#include <cstring>

#include "client/driver/DriverConfiguration.h"
#include "client/driver/SystemFolderPrefixes.h"
#include "shared/DriverConsts.h"
#include "shared/Utf16Text.h"
#include "testbed/harness/ClientSuite.h"

namespace velm::test {
namespace {

using standin::ControlsWithCode;
using standin::RecordEntry;

// This machine's prefixes, with the client's folder instead of ours.
struct ClientPrefixes final : FolderPrefixes {
  // The folder the client runs from, set by each test before use; the Windows and Program Files
  // prefixes still come from this machine's SystemFolderPrefixes.
  std::u16string client;
  SystemFolderPrefixes system;
  std::u16string WindowsFolder() const override { return system.WindowsFolder(); }
  std::u16string ClientFolder() const override { return client; }
  std::u16string ProgramFilesFolder() const override { return system.ProgramFilesFolder(); }
};

// An IOCTL_REGISTER_PROCESS entry whose input is not exactly one ProcessActionRecord still adds an
// id, read from the zeroed record as 0, so the counts below stay comparable.
std::vector<uint32_t> RegisteredIds(const std::vector<RecordEntry>& record) {
  std::vector<uint32_t> ids;
  for (const auto& e : ControlsWithCode(record, IOCTL_REGISTER_PROCESS)) {
    ProcessActionRecord r{};
    if (e.input.size() == sizeof r) std::memcpy(&r, e.input.data(), sizeof r);
    ids.push_back(r.ProcessId);
  }
  return ids;
}

class ConfigurationTest : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    service_ = std::make_unique<ServiceStandIn>();
    folder_ = ClientFolder(L"config");
    client_ = std::make_unique<ClientProcess>(folder_);
    ASSERT_TRUE(service_->WaitClient(1, 20000));
    ASSERT_TRUE(WaitForLog("Velmora device found"));
    Driver().Reset();
  }
  void TearDown() override {
    // The client is ended before the service it is linked to.
    client_.reset();
    service_.reset();
    ClientTest::TearDown();
  }
  // Sends one message and waits until the driver has seen `controls` product commands.
  std::vector<RecordEntry> SendAndWait(const std::string& word, size_t controls, DWORD timeoutMs = 30000) {
    EXPECT_TRUE(service_->SendMessage({0}, {word}));
    // The result of WaitUntil is ignored, so a timeout does not fail here; callers check what is
    // returned, and an empty return is the expected result for words that must start nothing.
    WaitUntil([&] { return standin::ProductControls(standin::ReadRecord()).size() >= controls; }, timeoutMs);
    ::Sleep(300);  // nothing more may follow
    return standin::ProductControls(standin::ReadRecord());
  }

  std::unique_ptr<ServiceStandIn> service_;
  std::wstring folder_;
  std::unique_ptr<ClientProcess> client_;
};

TEST_F(ConfigurationTest, OwnRegistrationThenTheBlock) {
  // 18 commands are expected: 17 registrations of the client's own process, in kRegistrationSeries
  // order, then one SET_CONFIG.
  const auto record = SendAndWait("SET_CONFIG", 18);
  ASSERT_EQ(record.size(), 18u);
  const auto ids = RegisteredIds(record);
  ASSERT_EQ(ids.size(), 17u);
  for (uint32_t id : ids) EXPECT_EQ(id, client_->pid());
  for (size_t i = 0; i < 17; ++i) {
    ProcessActionRecord r{};
    std::memcpy(&r, record[i].input.data(), sizeof r);
    EXPECT_EQ(r.ActionKind, kRegistrationSeries[i]);
    EXPECT_EQ(r.Reserved, 0u);
  }
  ASSERT_EQ(record[17].code, IOCTL_SET_CONFIG);
  ClientPrefixes prefixes;
  prefixes.client = AsUtf16(folder_);
  // The expected block comes from the same builder, fed the client's pid and folder, and must
  // match the sent block byte for byte.
  const DriverConfiguration expected = BuildDriverConfiguration(client_->pid(), prefixes);
  ASSERT_EQ(record[17].input.size(), expected.size());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), record[17].input.begin()));
}

TEST_F(ConfigurationTest, WelcomeProgramsFromTheClientFolderOnly) {
  const std::wstring elsewhere = ClientFolder(L"elsewhere");
  for (const std::wstring& f : {folder_, elsewhere})
    ASSERT_TRUE(
        ::CopyFileW((BinFolder() + L"velmprobe.exe").c_str(), (f + L"VelmWelcome.exe").c_str(), FALSE));
  ChildProcess one(folder_ + L"VelmWelcome.exe", L"wait");
  ChildProcess two(folder_ + L"VelmWelcome.exe", L"wait");
  ChildProcess other(elsewhere + L"VelmWelcome.exe", L"wait");
  ::Sleep(500);

  // There are three processes of 17 registrations each (51): the client and the two copies in its
  // folder; the copy in elsewhere is not registered. SET_CONFIG is the 52nd command.
  const auto record = SendAndWait("SET_CONFIG", 52);
  ASSERT_EQ(record.size(), 52u);
  const auto ids = RegisteredIds(record);
  ASSERT_EQ(ids.size(), 51u);
  std::vector<uint32_t> series;
  // i takes the values 0, 17 and 34, and each group of 17 must hold a single pid.
  for (size_t i = 0; i < 51; i += 17) {
    for (size_t k = i; k < i + 17; ++k) EXPECT_EQ(ids[k], ids[i]);
    series.push_back(ids[i]);
  }
  EXPECT_EQ(series[0], client_->pid()) << "the client first";
  std::vector<uint32_t> welcome{series[1], series[2]};
  // The two copies may be registered in either order, so both lists are sorted before they are
  // compared.
  std::sort(welcome.begin(), welcome.end());
  std::vector<uint32_t> started{one.pid(), two.pid()};
  std::sort(started.begin(), started.end());
  EXPECT_EQ(welcome, started) << "no copy from another folder";
  EXPECT_EQ(record[51].code, IOCTL_SET_CONFIG);
}

TEST_F(ConfigurationTest, OnlyTheExactWordAndEveryTimeItComes) {
  // Nothing follows these; a second is plenty for a configuration to start.
  EXPECT_TRUE(SendAndWait("set_config", 1, 1000).empty());
  EXPECT_TRUE(SendAndWait("SET_CONFIGX", 1, 1000).empty());
  // Sent without waiting: with the next message, there are two configurations of 17 plus 1
  // commands (36 in total), with SET_CONFIG at 17 and at 35.
  service_->SendMessage({0}, {"SET_CONFIG"});
  const auto record = SendAndWait("SET_CONFIG", 36);
  ASSERT_EQ(record.size(), 36u);
  EXPECT_EQ(record[17].code, IOCTL_SET_CONFIG);
  EXPECT_EQ(record[35].code, IOCTL_SET_CONFIG);
}

}  // namespace
}  // namespace velm::test
