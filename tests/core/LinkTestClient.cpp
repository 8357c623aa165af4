// velmlinkclient: the client's service link in a process of its own, so a test
// can switch logging on for it (the logger reads DebugMode once, at start).
//   velmlinkclient --out FILE [--answer WORD] [--hold MS] [--send-every MS WORD]
//                  [--send-timeout MS] [--fail-events 1] [--drop-app 1]
// --fail-events makes the link's event creation fail; --drop-app ends the
// application (and with it the hand-over) once the link is connected.
// Each handed-over text and each timed send is written to FILE (CR LF lines):
//   enter seq=N main=0|1 nested=0|1 units=U count=C "field"...
//   leave seq=N same=0|1
//   send word="W" result=true|false
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "client/core/ServerCommunication.h"
#include "shared/Utf16Text.h"
#include "testbed/service/StandInCommands.h"
#include "ui/Application.h"

namespace velm {
namespace {

struct ClientState {
  UniqueHandle out;
  DWORD mainThread = 0;
  std::u16string answer;
  DWORD holdMs = 0;
  std::u16string periodicWord;
  int seq = 0;
  bool inHandler = false;
  std::unique_ptr<TCommunicator> link;
};

ClientState& State() {
  static ClientState state;
  return state;
}

void Out(const std::string& line) {
  const std::string text = line + "\r\n";
  DWORD written = 0;
  ::WriteFile(State().out.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void OnResponse(std::u16string_view text) {
  ClientState& state = State();
  const int seq = ++state.seq;
  std::vector<std::u16string> fields;
  SplitMessage(text, fields);
  std::string line = "enter seq=" + std::to_string(seq) +
                     " main=" + (::GetCurrentThreadId() == state.mainThread ? "1" : "0") +
                     " nested=" + (state.inHandler ? "1" : "0") + " units=" + std::to_string(text.size()) +
                     " count=" + std::to_string(fields.size());
  for (const auto& field : fields) line += " \"" + standin::EscapeText(field) + "\"";
  Out(line);
  state.inHandler = true;
  const std::u16string before(text);
  ::Sleep(state.holdMs);
  Out("leave seq=" + std::to_string(seq) + " same=" + (before == text ? "1" : "0"));
  state.inHandler = false;
  if (!state.answer.empty()) state.link->SendToServer(state.answer);
}

void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
  const std::u16string& word = State().periodicWord;
  const bool sent = State().link->PipeThread->SendToServer(word);
  Out("send word=\"" + standin::EscapeText(word) + "\" result=" + (sent ? "true" : "false"));
}

}  // namespace
}  // namespace velm

int wmain(int argc, wchar_t** argv) {
  using namespace velm;
  ClientState& state = State();
  state.mainThread = ::GetCurrentThreadId();
  UINT periodMs = 0;
  TPipeLinkOptions options;
  bool dropApp = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::wstring option = argv[i], value = argv[i + 1];
    if (option == L"--out") {
      state.out.reset(::CreateFileW(value.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    } else if (option == L"--answer") {
      state.answer = AsUtf16(value);
    } else if (option == L"--hold") {
      state.holdMs = static_cast<DWORD>(std::stoul(value));
    } else if (option == L"--send-timeout") {
      options.sendTimeoutMs = static_cast<DWORD>(std::stoul(value));
    } else if (option == L"--fail-events") {
      options.createEvent = [] {
        ::SetLastError(ERROR_NO_SYSTEM_RESOURCES);
        return HANDLE{};
      };
    } else if (option == L"--drop-app") {
      dropApp = true;
    } else if (option == L"--send-every" && i + 2 < argc) {
      periodMs = static_cast<UINT>(std::stoul(value));
      state.periodicWord = AsUtf16(argv[i + 2]);
      ++i;
    } else {
      return 2;
    }
  }
  auto app = std::make_unique<ui::Application>();
  state.link = std::make_unique<TCommunicator>(options);
  state.link->PipeThread->SetOnResponse(OnResponse);
  if (dropApp) {
    while (!state.link->PipeThread->Connected()) {
      app->ProcessMessages();
      ::Sleep(10);
    }
    app.reset();
    Out("application gone");
  }
  if (periodMs) ::SetTimer(nullptr, 0, periodMs, OnTimer);
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
  return 0;
}
