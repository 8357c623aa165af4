// The client's service link end to end under Wine: the link runs in
// velmlinkclient (logging on), the service's side is VelmoraServiceStandIn.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include "testbed/harness/LinkClient.h"

namespace velm::test {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kConnected = R"("Connected to service pipe" at "TClientNamedPipeThread.Execute")";
const std::string kLinkEnded =
    R"("Service pipe link has ended; message not sent" at "TClientNamedPipeThread.SendToServer")";

std::string Hex(const std::string& bytePattern, size_t repeat) {
  std::string hex;
  for (size_t i = 0; i < repeat; ++i) hex += bytePattern;
  return hex;
}

// The text after "main=1 " of an "enter" line: units, count and fields.
std::vector<std::string> HandedOver(const std::vector<std::string>& events) {
  std::vector<std::string> texts;
  for (const auto& line : events)
    if (line.starts_with("enter ")) texts.push_back(line.substr(line.find(" units=") + 1));
  return texts;
}

class LinkEndToEnd : public ::testing::Test {
 protected:
  DebugModeScope debugMode_;  // every child started by a test logs
};

TEST_F(LinkEndToEnd, ConnectsOnceThePipeAppearsWithoutLoggingRetries) {
  LinkClient client(L"velmlink_early", L"");
  ::Sleep(800);  // the client retries silently meanwhile
  ServiceStandIn service;
  ASSERT_EQ(service.WaitClient(), 0);
  ASSERT_TRUE(WaitUntil([&] { return CountContaining(client.Log(), "Connected") > 0; }));
  // No service is installed here: the server is taken unchecked, said once.
  EXPECT_THAT(client.Log(),
              ElementsAre(HasSubstr("No VelmoraService installed; pipe server process "), kConnected));
}

TEST_F(LinkEndToEnd, HandsOverOneAtATimeInOrderAndAnswersWithWholeBlocks) {
  ServiceStandIn service;
  LinkClient client(L"velmlink_order", L"--answer ALLOW_IT --hold 30");
  const auto slot = service.WaitClient();
  ASSERT_TRUE(slot);
  std::vector<std::string> expected;
  for (int i = 0; i < 8; ++i) {
    const std::string path = "C:\\Program Files\\app " + std::to_string(i) + ".exe";
    std::string escaped;  // as the client's events quote it
    for (char c : path) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    ASSERT_EQ(service.SendMessage({*slot}, {"TRANSFER_ALERT", std::to_string(200 + i), path}).number(), 4096);
    expected.push_back("main=1 nested=0 units=" +
                       std::to_string(17 + 5 + 1 + std::to_string(path.size()).size() + path.size()) +
                       " count=3 \"TRANSFER_ALERT\" \"" + std::to_string(200 + i) + "\" \"" + escaped + "\"");
  }
  ASSERT_EQ(service.WaitBlocks(*slot, 8).number(), 8);

  const auto events = client.Events();
  ASSERT_EQ(events.size(), 16u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(events[2 * i], "enter seq=" + std::to_string(i + 1) + " " + expected[i]);
    EXPECT_EQ(events[2 * i + 1], "leave seq=" + std::to_string(i + 1) + " same=1");
  }
  const auto received = service.Received(*slot);
  ASSERT_EQ(received.size(), 8u);
  for (const auto& block : received) {
    EXPECT_EQ(block.bytes, 4096u);
    EXPECT_EQ(block.tail, "zero");
    EXPECT_EQ(block.text, "ALLOW_IT");
  }
  // The client logs a write's result after the service may already have read the block.
  WaitUntil([&] { return CountContaining(client.Log(), "WriteFile result") >= 8; }, 5000);
  const auto log = client.Log();
  EXPECT_EQ(CountContaining(log, R"("At" at "TCommunicator.SendToServer")"), 8u);
  EXPECT_EQ(CountContaining(log, R"("WriteFile result = True" at "TClientNamedPipeThread.SendToServer")"),
            8u);
  EXPECT_EQ(CountContaining(log, "LastError"), 0u);
}

TEST_F(LinkEndToEnd, ShortAndMalformedBlocksDecodeAsFarAsTheyGoAndTheLinkStaysUp) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"send-hex $ 410042", "units=1 count=0"},      // 3-byte read
      {"send-hex $ 4100420043", "units=2 count=0"},  // odd count rounds down
      {"send-text $ 214TRANSFER_ALERT1x", "units=19 count=1 \"TRANSFER_ALERT\""},
      {"send-hex $ bytes=4096 00", "units=0 count=0"},            // all zeros
      {"send-hex $ " + Hex("7800", 2048), "units=2048 count=0"},  // no zero unit
      {"send-hex $ " + Hex("ff", 4096), "units=2048 count=0"},    // garbage
      {"send-text $ 9999999999AB", "units=12 count=1 \"AB\""},    // huge length
      {"send-text $ \"2 5ABCDE\"", "units=8 count=0"},            // blank in the length
      {"send-text $ 2-5ABCDE", "units=8 count=0"},                // sign
      {"send $ SET_CONFIG", "units=13 count=1 \"SET_CONFIG\""},
  };
  ServiceStandIn service;
  LinkClient client(L"velmlink_bad", L"--answer DENY_IT");
  const auto slot = service.WaitClient();
  ASSERT_TRUE(slot);
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string command = cases[i].first;
    command.replace(command.find('$'), 1, std::to_string(*slot));
    ASSERT_TRUE(service.Command(command)) << command.substr(0, 40);
    // One answer per block: the next one is sent only after this one was handled.
    ASSERT_EQ(service.WaitBlocks(*slot, static_cast<int>(i + 1)).number(), static_cast<long long>(i + 1));
  }
  const auto handed = HandedOver(client.Events());
  ASSERT_EQ(handed.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(handed[i], cases[i].second) << i;
  EXPECT_TRUE(client.Running());
}

TEST_F(LinkEndToEnd, AMessageLongerThanABlockIsHandedOverOnceAndTheNextStillDecodes) {
  ServiceStandIn service;
  LinkClient client(L"velmlink_long", L"--answer DENY_IT");
  const auto slot = service.WaitClient();
  ASSERT_TRUE(slot);
  ASSERT_EQ(service.SendMessage({*slot}, {"TRANSFER_ALERT", "64", "C:\\long.exe"}, 10000).number(), 10000);
  ASSERT_EQ(service.SendMessage({*slot}, {"TRANSFER_ALERT", "96", "C:\\next.exe"}).number(), 4096);
  ASSERT_EQ(service.WaitBlocks(*slot, 2).number(), 2);
  ::Sleep(300);  // a second delivery of the long message would come by now
  EXPECT_THAT(HandedOver(client.Events()),
              ElementsAre(R"(units=35 count=3 "TRANSFER_ALERT" "64" "C:\\long.exe")",
                          R"(units=35 count=3 "TRANSFER_ALERT" "96" "C:\\next.exe")"));
  EXPECT_EQ(CountContaining(client.Log(), "Message longer than a block"), 1u);
}

// A service that stops reading: each send gives up after its limit, the client
// goes on, and sends work again once the service reads.
TEST_F(LinkEndToEnd, AStalledServiceCannotFreezeTheClient) {
  ServiceStandIn service;
  LinkClient client(L"velmlink_stall", L"--send-every 50 SETTINGS_UPDATED --send-timeout 1000");
  const auto slot = service.WaitClient();
  ASSERT_TRUE(slot);
  ASSERT_EQ(service.WaitBlocks(*slot, 2).number(), 2);
  // A send before the link came up is refused too ("not connected yet"):
  // only the refusals after the stall count.
  const size_t refusedBefore = CountContaining(client.Events(), "result=false");
  ASSERT_TRUE(service.Stall({*slot}));
  ASSERT_TRUE(WaitUntil([&] { return CountContaining(client.Events(), "result=false") >= refusedBefore + 3; },
                        60000))
      << "the sends wait for ever";
  EXPECT_GE(CountContaining(client.Log(), "did not take the block within 1000 ms; message dropped"), 3u);
  ASSERT_TRUE(service.Resume({*slot}));
  const size_t sent = CountContaining(client.Events(), "result=");
  ASSERT_TRUE(WaitUntil([&] {
    const auto events = client.Events();
    return events.size() > sent + 3 && events.back().find("result=true") != std::string::npos;
  }));
  EXPECT_TRUE(client.Running());
}

TEST_F(LinkEndToEnd, WithoutItsEventsTheLinkEndsBeforeItConnects) {
  ServiceStandIn service;
  LinkClient client(L"velmlink_noevent", L"--fail-events 1 --send-every 100 DB_UPDATED");
  ASSERT_TRUE(WaitUntil([&] { return CountContaining(client.Events(), "result=false") >= 3; }));
  const auto log = client.Log();
  EXPECT_EQ(CountContaining(log, R"("CreateEventW failed Error #1450 )"), 1u);
  EXPECT_EQ(CountContaining(log, "Connected"), 0u);
  EXPECT_EQ(CountContaining(log, "WriteFile"), 0u);
  EXPECT_GE(CountContaining(log, kLinkEnded), 3u);
  EXPECT_EQ(service.Clients(), 0);
  EXPECT_TRUE(client.Running());
}

TEST_F(LinkEndToEnd, WhenTheLastHandOverFailsTheLinkStillLetsGoOfThePipe) {
  ServiceStandIn service;
  LinkClient client(L"velmlink_noapp", L"--drop-app 1 --send-every 100 DB_UPDATED");
  const auto slot = service.WaitClient();
  ASSERT_TRUE(slot);
  ASSERT_TRUE(WaitUntil([&] { return CountContaining(client.Events(), "application gone") == 1; }));
  ASSERT_EQ(service.WaitBlocks(*slot, 2).number(), 2);
  ASSERT_TRUE(service.Break({*slot}, BreakMode::Close));
  ASSERT_TRUE(WaitUntil([&] { return CountContaining(client.Log(), kLinkEnded) >= 3; }));
  const auto log = client.Log();
  size_t lastWrite = 0, firstEnded = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].find("WriteFile result") != std::string::npos) lastWrite = i;
    if (!firstEnded && log[i] == kLinkEnded) firstEnded = i;
  }
  EXPECT_LT(lastWrite, firstEnded) << "no write to a closed (or reused) handle";
  EXPECT_EQ(CountContaining(log, "LastError = "), 0u);
  EXPECT_TRUE(client.Running());
}

class BrokenPipe : public LinkEndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(BrokenPipe, EndsTheLinkForGoodAndLaterSendsOnlyLog) {
  const std::string mode = GetParam();
  ServiceStandIn service;
  LinkClient client(L"velmlink_break_" + Widen(mode), L"--send-every 100 DB_UPDATED");
  const auto slot = service.WaitClient();
  ASSERT_TRUE(slot);
  ASSERT_EQ(service.WaitBlocks(*slot, 2).number(), 2);
  ASSERT_TRUE(service.Break({*slot}, mode == "close" ? BreakMode::Close : BreakMode::Disconnect));

  // Several refused sends after the break, and then a pause: a busy loop would
  // fill the log meanwhile.
  ASSERT_TRUE(WaitUntil([&] { return CountContaining(client.Events(), "result=false") >= 3; }));
  ::Sleep(300);
  const auto log = client.Log();  // read first: the events may run one send ahead
  const auto events = client.Events();
  const size_t refused = CountContaining(events, "result=false");
  EXPECT_THAT(std::vector<std::string>(events.end() - refused, events.end()),
              Each(HasSubstr("result=false")));

  // After the last write the log holds the read that saw the break, at most one
  // failed write, and one line per refused send: nothing that repeats by itself.
  const size_t lastWrite = [&] {
    size_t at = 0;
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i].find("WriteFile result") != std::string::npos) at = i;
    return at;
  }();
  const std::vector<std::string> afterWrites(log.begin() + lastWrite + 1, log.end());
  const size_t readFailures = CountContaining(log, "ReadFile failed");
  if (mode == "close") {
    EXPECT_EQ(readFailures, 0u);  // a broken pipe ends the link silently
  } else {
    EXPECT_EQ(readFailures, 1u);
    EXPECT_EQ(CountContaining(log, R"("ReadFile failed Error #233 )"), 1u);
  }
  EXPECT_GE(CountContaining(afterWrites, kLinkEnded) + 2, refused);
  EXPECT_LE(afterWrites.size(), refused + 2);
  EXPECT_TRUE(client.Running());
  // The client never comes back.
  EXPECT_EQ(service.Clients(), 1);
}

INSTANTIATE_TEST_SUITE_P(Modes, BrokenPipe, ::testing::Values("close", "disconnect"));

TEST_F(LinkEndToEnd, BusyInstancesAreLoggedAndRetriedUntilOneFrees) {
  ServiceStandIn service({.args = L"--instances 1"});
  LinkClient first(L"velmlink_first", L"");
  ASSERT_EQ(service.WaitClient(1), 0);
  LinkClient second(L"velmlink_second", L"");
  ASSERT_TRUE(WaitUntil([&] { return CountContaining(second.Log(), "CreateFileW failed") >= 2; }));
  ASSERT_TRUE(service.Break({0}, BreakMode::Close));
  ASSERT_EQ(service.WaitClient(2), 0);
  ASSERT_TRUE(WaitUntil([&] { return CountContaining(second.Log(), "Connected") > 0; }));
  auto log = second.Log();
  ASSERT_EQ(log.back(), kConnected);
  log.pop_back();
  ASSERT_THAT(log.back(), HasSubstr("No VelmoraService installed"));
  log.pop_back();
  EXPECT_THAT(log, Each(HasSubstr(R"("CreateFileW failed Error #231 )")));
  EXPECT_THAT(log, Each(HasSubstr(R"(" at "TClientNamedPipeThread.Execute")")));
}

size_t CountProcesses(const wchar_t* exeName) {
  UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  size_t count = 0;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry))
    count += ::lstrcmpiW(entry.szExeFile, exeName) == 0;
  return count;
}

// The stand-in installed and started as the service "VelmoraService" for one
// test; stopped (or, failing that, ended by its PID) and deleted afterwards.
class InstalledStandIn {
 public:
  explicit InstalledStandIn(const std::wstring& args)
      : path_(L"\"" + BinFolder() + L"VelmoraServiceStandIn.exe\" " + args) {}
  ~InstalledStandIn() {
    if (!service_) return;
    if (!Stop()) {
      SERVICE_STATUS_PROCESS status{};
      DWORD size = 0;
      ::QueryServiceStatusEx(service_.get(), SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                             sizeof status, &size);
      if (UniqueHandle process{::OpenProcess(PROCESS_TERMINATE, FALSE, status.dwProcessId)})
        ::TerminateProcess(process.get(), 1);
    }
    ::DeleteService(service_.get());
  }

  // Installs (again, if an aborted run left the entry) and starts the
  // service; 0, or the error.
  DWORD Start() {
    manager_.reset(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (UniqueServiceHandle old{::OpenServiceW(manager_.get(), kName, SERVICE_ALL_ACCESS)})
      ::DeleteService(old.get());
    service_.reset(::CreateServiceW(manager_.get(), kName, kName, SERVICE_ALL_ACCESS,
                                    SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS,
                                    SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, path_.c_str(), nullptr,
                                    nullptr, nullptr, nullptr, nullptr));
    if (!service_) return ::GetLastError();
    if (!::StartServiceW(service_.get(), 0, nullptr)) return ::GetLastError();
    return WaitFor(SERVICE_RUNNING) ? 0 : ERROR_SERVICE_REQUEST_TIMEOUT;
  }

  bool Stop() {
    SERVICE_STATUS status;
    ::ControlService(service_.get(), SERVICE_CONTROL_STOP, &status);
    return WaitFor(SERVICE_STOPPED);
  }

 private:
  static constexpr wchar_t kName[] = L"VelmoraService";

  bool WaitFor(DWORD state) {
    return WaitUntil([&] {
      SERVICE_STATUS status{};
      return ::QueryServiceStatus(service_.get(), &status) && status.dwCurrentState == state;
    });
  }

  std::wstring path_;
  UniqueServiceHandle manager_;
  UniqueServiceHandle service_;
};

TEST_F(LinkEndToEnd, StoppingTheInstalledServiceEndsTheLinkWithoutABusyLoop) {
  const std::wstring tag = std::to_wstring(::GetCurrentProcessId());
  const std::wstring control = L"\\\\.\\pipe\\VelmoraStandInService-" + tag;
  const std::wstring record = ScratchFolder() + L"service-" + tag + L".txt";
  ::DeleteFileW(record.c_str());
  // Two service managers in one prefix answer in turn and cannot start a
  // service; that is the Wine session's fault, not the stand-in's.
  if (CountProcesses(L"services.exe") > 1)
    GTEST_SKIP() << "this Wine session runs two services.exe; service start-up is unreliable";
  InstalledStandIn service(L"--control \"" + control + L"\" --record \"" + record + L"\"");
  ASSERT_EQ(service.Start(), 0u);
  {
    auto channel = std::make_unique<StandInControl>(control);
    LinkClient client(L"velmlink_service", L"--send-every 100 SETTINGS_UPDATED");
    ASSERT_EQ(channel->WaitClient(), 0);
    ASSERT_EQ(channel->WaitBlocks(0, 2).number(), 2);
    channel.reset();
    ASSERT_TRUE(service.Stop());

    ASSERT_TRUE(WaitUntil([&] { return CountContaining(client.Events(), "result=false") >= 3; }));
    const auto log = client.Log();
    EXPECT_EQ(CountContaining(log, "ReadFile failed"), 1u);
    EXPECT_EQ(CountContaining(log, R"("ReadFile failed Error #233 )"), 1u);
    EXPECT_TRUE(client.Running());
  }
  const auto bytes = ReadFileBytes(record);
  ASSERT_TRUE(bytes);
  EXPECT_THAT(*bytes, HasSubstr("inst=0 conn=1 stopped"));
}

}  // namespace
}  // namespace velm::test
