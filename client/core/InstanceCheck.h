#pragma once
// Whether the holder of the single-instance mutex of this logon session is a
// running client. Any program of the same user can create that mutex and then
// do nothing, which would keep every alert of the session away; so a client
// counts as running only when its main window answers.
#include <windows.h>

#include <chrono>

namespace velm {

// The hidden main window's caption (the installer's uninstall closes the
// client by it).
inline constexpr wchar_t kMainFormCaption[] = L"Velm Client";

// The registered message (by this name) that a client's main window answers
// with its own process id.
inline constexpr wchar_t kInstanceQueryName[] = L"VelmClient instance query {5B0E7F3A-9C41-4D2B-8F6E-2A7C1D93E054}";
UINT InstanceQueryMessage();

// The process id of a client of this session whose main window (our form
// class, kMainFormCaption, in a process running a program of our own file
// name) answers InstanceQueryMessage with that id; 0 when none has answered
// within `deadline` (a client starting at the same moment gets that long to
// make its window).
DWORD AnsweringClient(std::chrono::milliseconds deadline);

}  // namespace velm
