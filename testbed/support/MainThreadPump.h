#pragma once
// The one message pump of the Windows tests: the hand-over to the main thread
// is the real one (ui::Application::HandOver and Post), so a test makes an
// application on its main thread and runs the waited and the posted calls
// while it waits for what it expects.
#include <windows.h>

#include <chrono>
#include <functional>

#include "ui/Application.h"

namespace velm::test {

// Runs the main thread's messages (the hand-overs among them) until `done`
// holds or timeoutMs have passed; returns done(). `app` null: the thread's
// current application, if any.
inline bool PumpUntil(ui::Application* app, const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  while (!done()) {
    if (ui::Application* pumped = app ? app : ui::Application::Current()) pumped->ProcessMessages();
    if (done()) break;
    if (::GetTickCount64() >= deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 15000) {
  return PumpUntil(nullptr, done, timeoutMs);
}
inline bool PumpUntil(ui::Application& app, const std::function<bool()>& done, DWORD timeoutMs = 5000) {
  return PumpUntil(&app, done, timeoutMs);
}
inline bool PumpUntil(ui::Application& app, const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return PumpUntil(&app, done, static_cast<DWORD>(limit.count()));
}

}  // namespace velm::test
