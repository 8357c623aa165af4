#pragma once
// For tests of the links: the hand-over to the main thread is the real one
// (ui::Application::HandOver and Post), so a test makes an application on its
// main thread and runs the waited and the posted calls while it waits.
#include <windows.h>

#include <functional>

#include "ui/Application.h"

namespace velm::test {

// Runs the main thread's messages (the hand-overs among them) until `done`
// holds or timeoutMs have passed; returns done().
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 15000) {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  while (!done()) {
    if (ui::Application* app = ui::Application::Current()) app->ProcessMessages();
    if (done()) break;
    if (::GetTickCount64() >= deadline) return false;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

}  // namespace velm::test
