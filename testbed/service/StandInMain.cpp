// VelmoraServiceStandIn: plays the protection service's side of the pipe for
// tests and demos. Runs as a console program, or as the service
// "VelmoraService" when the service manager starts it (or with --service).
// Options and commands: README.md beside this file.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "shared/LogFormat.h"
#include "shared/ModulePath.h"
#include "shared/Utf16Text.h"
#include "shared/Utf8.h"
#include "testbed/service/ControlChannel.h"
#include "testbed/service/StandInCommands.h"
#include "testbed/service/StandInServer.h"

namespace velm::standin {
namespace {

constexpr wchar_t kServiceName[] = L"VelmoraService";

enum class RunMode { Detect, Console, Service };

struct Config {
  Options server;
  std::wstring controlPipe = kDefaultControlPipe;
  std::wstring scriptFile;
  std::vector<std::wstring> commands;  // --do, after the script
  std::vector<std::wstring> tell;      // --tell: commands for a stand-in that runs already
  RunMode mode = RunMode::Detect;
  bool waitPipe = false;  // --wait-pipe: retry while another server owns the name
};

void Print(const std::string& text) {
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

std::optional<Config> ParseArgs(const std::vector<std::wstring>& args, std::string& error) {
  Config config;
  config.server.recordPath = L"C:\\" + std::wstring(FileNamePart(RunningProgramPath())) + L"-record.txt";
  for (size_t i = 1; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    if (arg == L"--service") {
      config.mode = RunMode::Service;
    } else if (arg == L"--console") {
      config.mode = RunMode::Console;
    } else if (arg == L"--wait-pipe") {
      config.waitPipe = true;
    } else if (arg == L"--record-hex") {
      config.server.recordHex = true;
    } else if (arg == L"--pipe" && hasValue) {
      config.server.pipeName = args[++i];
    } else if (arg == L"--control" && hasValue) {
      config.controlPipe = args[++i];
    } else if (arg == L"--record" && hasValue) {
      config.server.recordPath = args[++i];
    } else if (arg == L"--script" && hasValue) {
      config.scriptFile = args[++i];
    } else if (arg == L"--do" && hasValue) {
      config.commands.push_back(args[++i]);
    } else if (arg == L"--tell" && hasValue) {
      config.tell.push_back(args[++i]);
    } else if (arg == L"--instances" && hasValue) {
      const auto n = ParseCount(AsUtf16(args[++i]));
      if (!n || *n < 1 || *n > 64) {
        error = "--instances takes 1 to 64";
        return std::nullopt;
      }
      config.server.instances = static_cast<int>(*n);
    } else {
      error = "unknown or incomplete option: " + EscapeText(AsUtf16(arg));
      return std::nullopt;
    }
  }
  return config;
}

std::vector<std::wstring> CommandLineArgs() {
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<std::wstring> args(argv, argv + count);
  ::LocalFree(argv);
  return args;
}

// Whether the service manager started this process. Asking the dispatcher is
// no test: outside the service manager Wine's dispatcher waits for ever.
bool StartedByServiceManager() {
  UniqueHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more && !parent;
       more = ::Process32NextW(snapshot.get(), &entry))
    if (entry.th32ProcessID == ::GetCurrentProcessId()) parent = entry.th32ParentProcessID;
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more && parent;
       more = ::Process32NextW(snapshot.get(), &entry))
    if (entry.th32ProcessID == parent) return ::lstrcmpiW(entry.szExeFile, L"services.exe") == 0;
  return false;
}

// The script file's lines (UTF-8), then the --do commands, each run to its reply.
void RunScript(const Config& config, TStandInServer& server) {
  std::vector<std::u16string> lines;
  if (!config.scriptFile.empty()) {
    std::ifstream file(config.scriptFile.c_str());
    if (!file) server.Record().Line("script file cannot be opened");
    for (std::string line; std::getline(file, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(FromUtf8(line));
    }
  }
  for (const auto& command : config.commands) lines.push_back(AsUtf16(command));
  for (const auto& line : lines) {
    const std::string reply = server.Execute(line);
    Print("script: " + EscapeText(line) + " -> " + reply);
  }
}

// Runs until quit; onRunning is told the quit event once everything is up.
int Serve(const Config& config, const std::function<void(HANDLE quit)>& onRunning) {
  TStandInServer server(config.server);
  std::string error;
  // Waiting for the name, the process already counts as running (a service
  // restarted while another program squats on its pipe).
  if (config.waitPipe) onRunning(server.QuitEvent());
  while (!server.Start(error)) {
    if (!config.waitPipe) {
      Print("error: " + error);
      return 3;
    }
    if (::WaitForSingleObject(server.QuitEvent(), 100) == WAIT_OBJECT_0) return 0;
  }
  TControlChannel control(config.controlPipe, server);
  if (!config.waitPipe) onRunning(server.QuitEvent());
  Print("ready pid=" + std::to_string(::GetCurrentProcessId()));
  std::thread script([&] { RunScript(config, server); });
  ::WaitForSingleObject(server.QuitEvent(), INFINITE);
  server.Stop();
  script.join();
  return 0;
}

// Sends each command over the control pipe of a stand-in that runs already
// (for instance as the service) and prints its reply; 0 when every reply is OK.
int Tell(const Config& config) {
  UniqueHandle pipe;
  for (int i = 0; i < 100 && !pipe; ++i) {
    pipe.reset(::CreateFileW(config.controlPipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                             OPEN_EXISTING, 0, nullptr));
    if (!pipe) ::Sleep(100);
  }
  if (!pipe) {
    Print("error: no stand-in answers on the control pipe");
    return 1;
  }
  int status = 0;
  for (const auto& command : config.tell) {
    const std::string line = velm::ToUtf8(command) + "\n";
    DWORD done = 0;
    if (!::WriteFile(pipe.get(), line.data(), static_cast<DWORD>(line.size()), &done, nullptr)) return 1;
    std::string reply;
    char c = 0;
    while (::ReadFile(pipe.get(), &c, 1, &done, nullptr) && done == 1 && c != '\n')
      if (c != '\r') reply += c;
    Print(reply);
    if (reply.rfind("OK", 0) != 0) status = 1;
  }
  return status;
}

// What the service callbacks need; set before the dispatcher starts.
struct ServiceState {
  Config config;
  SERVICE_STATUS_HANDLE status = nullptr;
  HANDLE quit = nullptr;
};
ServiceState& Service() {
  static ServiceState state;
  return state;
}

void Report(DWORD state, DWORD exitCode = NO_ERROR) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWin32ExitCode = exitCode;
  status.dwWaitHint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : 3000;
  ::SetServiceStatus(Service().status, &status);
}

DWORD WINAPI ServiceControl(DWORD control, DWORD, LPVOID, LPVOID) {
  if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
    Report(SERVICE_STOP_PENDING);
    if (Service().quit) ::SetEvent(Service().quit);
    return NO_ERROR;
  }
  return control == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
  Service().status = ::RegisterServiceCtrlHandlerExW(kServiceName, ServiceControl, nullptr);
  if (!Service().status) return;
  Report(SERVICE_START_PENDING);
  const int code = Serve(Service().config, [](HANDLE quit) {
    Service().quit = quit;
    Report(SERVICE_RUNNING);
  });
  Service().quit = nullptr;
  Report(SERVICE_STOPPED, code == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR);
}

BOOL WINAPI ConsoleControl(DWORD) {
  if (Service().quit) ::SetEvent(Service().quit);
  return TRUE;
}

}  // namespace
}  // namespace velm::standin

int wmain(int, wchar_t**) {
  using namespace velm::standin;
  std::string error;
  auto config = ParseArgs(CommandLineArgs(), error);
  if (!config) {
    Print("error: " + error);
    return 2;
  }
  if (!config->tell.empty()) return Tell(*config);
  Service().config = *config;
  if (config->mode == RunMode::Service || (config->mode == RunMode::Detect && StartedByServiceManager())) {
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(kServiceName), ServiceMain}, {nullptr, nullptr}};
    if (::StartServiceCtrlDispatcherW(table)) return 0;
    Print("error: StartServiceCtrlDispatcherW failed: " + std::to_string(::GetLastError()));
    return 1;
  }
  ::SetConsoleCtrlHandler(ConsoleControl, TRUE);
  return Serve(*config, [](HANDLE quit) { Service().quit = quit; });
}
