// A program that creates the service's pipe before the service does must
// never be heard: the service stand-in runs as VelmoraService, a second
// stand-in owns the pipe name first, and the client neither shows what the
// impostor sends nor answers it, then connects to the service once the
// impostor is gone.
#include <algorithm>

#include <gtest/gtest.h>

#include "shared/ServiceProcess.h"
#include "shared/WinHandle.h"
#include "testbed/harness/ClientSuite.h"
#include "testbed/uidriver/UiDriver.h"
#include "tests/installer/ServiceEntries.h"

namespace velm::test {
namespace {

namespace ud = ui_driver;

constexpr wchar_t kService[] = L"VelmoraService";
constexpr wchar_t kServiceControl[] = L"\\\\.\\pipe\\VelmoraPeerTest-service-control";
constexpr wchar_t kServiceRecord[] = L"C:\\velm-peer-service-record.txt";

// The stand-in entered and started as the service; removed again at the end.
class ServiceEntryGuard {
 public:
  ServiceEntryGuard() {
    RemoveServiceEntry(kService);  // a leftover of an earlier run
    ::DeleteFileW(kServiceRecord);
    const std::wstring command = L"\"" + BinFolder() + L"VelmoraServiceStandIn.exe\" --wait-pipe --control " +
                                 kServiceControl + L" --record " + kServiceRecord;
    UniqueServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    UniqueServiceHandle entry(
        manager ? ::CreateServiceW(manager.get(), kService, kService, SERVICE_ALL_ACCESS,
                                   SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                   command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr)
                : nullptr);
    created_ = entry && ::StartServiceW(entry.get(), 0, nullptr);
  }
  ~ServiceEntryGuard() { RemoveServiceEntry(kService); }
  bool Started() const { return created_ && WaitForServiceState(kService, SERVICE_RUNNING); }

 private:
  bool created_ = false;
};

std::vector<std::string> RecordLines(const std::wstring& path) {
  const auto bytes = ReadFileBytes(path);
  return bytes ? SplitCrLfLines(*bytes) : std::vector<std::string>{};
}

class PipePeerTest : public ClientTest {};

TEST_F(PipePeerTest, ImpostorOwningThePipeFirstIsNeverHeard) {
  auto impostor = std::make_unique<ServiceStandIn>();  // owns the pipe name before the service
  ServiceEntryGuard service;
  ASSERT_TRUE(service.Started());
  const ServiceProcessInfo running = QueryServiceProcess(kService);
  ASSERT_EQ(running.state, ServiceRunState::HasProcess);

  ClientProcess client(ClientFolder(L"peer"));
  ASSERT_TRUE(WaitForLog("is not VelmoraService (process " + std::to_string(running.processId) + ")"));

  // Whatever the impostor sends to whoever connects is never shown.
  for (int i = 0; i < 10; ++i) {
    impostor->SendMessage(Instance::All(), {"TRANSFER_RED_ALERT", "C:\\x\\fake.exe", "Fake.Threat", "High"});
    impostor->SendMessage(Instance::All(), {"TRANSFER_ALERT", "200", "C:\\x\\fake.exe"});
    ::Sleep(150);
    EXPECT_EQ(client.VisibleAlert(true), nullptr);
    EXPECT_EQ(client.VisibleAlert(false), nullptr);
  }
  for (const auto& line : impostor->Record())
    EXPECT_EQ(line.find(" recv "), std::string::npos) << "the impostor got an answer: " << line;
  // Windows refuses the service a first instance of a name in use, so the
  // client is not linked yet. Wine does not: it lets the service's pipe in
  // beside the impostor's instances (seen when one of them was being
  // replaced), and the client may then be linked already, but only ever to
  // the service's own process.
  EXPECT_EQ(CountContaining(ClientLog(), "accepted unchecked"), 0u);
  if (CountContaining(ClientLog(), "Connected to service pipe") > 0) {
    const auto serviceRecord = RecordLines(kServiceRecord);
    EXPECT_TRUE(std::any_of(serviceRecord.begin(), serviceRecord.end(),
                            [](const std::string& line) { return line.ends_with(" connected"); }))
        << "the client is linked, but not to the service";
  }
  // The refusal is one log line per impostor, not one per retry.
  EXPECT_EQ(CountContaining(ClientLog(), "is not VelmoraService"), 1u);

  impostor.reset();  // ended by its PID; the service now creates the pipe
  StandInControl control(kServiceControl, 20000);
  ASSERT_TRUE(control.WaitClient(1, 20000));
  EXPECT_TRUE(WaitForLog("Connected to service pipe"));
  ASSERT_TRUE(control.SendMessage({0}, {"TRANSFER_ALERT", "200", "C:\\apps\\tool.exe"}));
  HWND alert = nullptr;
  ASSERT_TRUE(WaitUntil([&] { return (alert = client.VisibleAlert(true)) != nullptr; }));
  ASSERT_TRUE(WaitUntilAlertTakesInput(alert));
  ud::Click(ud::FindChildByText(alert, L"Continue"));
  EXPECT_TRUE(WaitUntil(
      [] {
        // The record's lines start with a timestamp.
        std::vector<std::string> lines = RecordLines(kServiceRecord);
        for (auto& line : lines) line = line.size() > 24 ? line.substr(24) : std::string();
        const auto blocks = ReceivedBlocks(lines, 0);
        return !blocks.empty() && blocks.back().text == "ALLOW_IT";
      },
      5000));
  EXPECT_TRUE(client.Close());
}

}  // namespace
}  // namespace velm::test
