/*
 * Drives a copied client executable from the test side and reads back what it shows and logs.
 * ClientProcess copies the executable into a per-test folder, starts it as a ChildProcess, and
 * finds its windows by process id through ui_driver. The alert helpers read a window property that
 * a visible alert uses to publish its input flags, and poll it with WaitUntil. Close waits for the
 * hidden main window and posts WM_CLOSE to it, and the destructor calls Close only while the
 * process still runs.
 */
#include "testbed/harness/ClientHarness.h"

#include <stdexcept>

#include "client/alerts/AlertControls.h"
#include "testbed/uidriver/UiDriver.h"

namespace velm::test {

bool ChooseTrayItem(DWORD pid, TrayItem item) {
  // The enum value is used as the menu position, so TrayItem's order must match the menu's item
  // order.
  return ui_driver::ChooseTrayMenuItemAt(pid, static_cast<int>(item), 10000);
}

std::wstring ClientFolder(const std::wstring& name) {
  ::CreateDirectoryW(L"C:\\velm-e2e", nullptr);
  const std::wstring folder = L"C:\\velm-e2e\\" + name + L"\\";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  return folder;
}

ClientProcess::ClientProcess(const std::wstring& folder) {
  const std::wstring exe = folder + L"VelmClient.exe";
  // A failed copy is tolerated when the target already exists, and that existing file is then
  // started.
  if (!::CopyFileW((BinFolder() + L"VelmClient.exe").c_str(), exe.c_str(), FALSE) && !FileExists(exe))
    throw std::runtime_error("cannot copy VelmClient.exe");
  process_ = std::make_unique<ChildProcess>(exe, L"");
}

ClientProcess::~ClientProcess() {
  if (Running()) Close(5000);
  // ChildProcess ends it by its handle if it is still there.
}

// A zero-timeout wait returns WAIT_TIMEOUT only while the process handle is unsignaled, that is,
// while the process has not exited.
bool ClientProcess::Running() const { return ::WaitForSingleObject(process_->handle(), 0) == WAIT_TIMEOUT; }

HWND ClientProcess::Window(const std::wstring& caption, bool visibleOnly) const {
  return ui_driver::FindProcessWindow(pid(), caption, {}, visibleOnly);
}

HWND ClientProcess::WaitForVisible(const std::wstring& caption, DWORD timeoutMs) const {
  HWND found = nullptr;
  // Each poll stores its lookup in found, so the result is the window from the last poll, or
  // nullptr on timeout.
  WaitUntil([&] { return (found = Window(caption, true)) != nullptr; }, timeoutMs);
  return found;
}

HWND ClientProcess::VisibleAlert(bool permission) const {
  // Both alerts share the caption; the heading tells them apart.
  const std::wstring heading =
      permission ? L"Velmora needs your permission to continue" : L"Velmora identified malicious activity";
  // Only visible top-level windows of this process are searched, and the first one whose caption
  // and heading both match is returned.
  for (HWND window : ui_driver::TopWindows(pid(), true))
    if (ui_driver::Text(window) == kAlertCaption && ui_driver::FindChildByText(window, heading)) return window;
  return nullptr;
}

unsigned AlertInputState(HWND alert) {
  // The flags are stored as the property's pointer-sized value, and an unset property reads as 0.
  const auto state = reinterpret_cast<uintptr_t>(::GetPropW(alert, alert_controls::kInputStateProperty));
  return ::IsWindowVisible(alert) ? static_cast<unsigned>(state) : 0u;
}

bool AlertTakesInput(HWND alert) {
  // Both flags must be set: with kGuardOver alone, the masked value differs from kAll and the
  // result is false.
  constexpr unsigned kAll = alert_controls::kGuardOver | alert_controls::kPublisherKnown;
  return (AlertInputState(alert) & kAll) == kAll;
}

bool WaitUntilAlertTakesInput(HWND alert, DWORD timeoutMs) {
  return WaitUntil([&] { return AlertTakesInput(alert); }, timeoutMs);
}

bool WaitUntilAlertGuardOver(HWND alert, DWORD timeoutMs) {
  return WaitUntil([&] { return (AlertInputState(alert) & alert_controls::kGuardOver) != 0; }, timeoutMs);
}

std::wstring AlertLabel(HWND alert, int id) { return ui_driver::Text(::GetDlgItem(alert, id)); }

bool ClientProcess::Close(DWORD timeoutMs) {
  HWND main = nullptr;
  // Window searches hidden windows here too; if the process exits first, main stays null and no
  // message is posted.
  WaitUntil([&] { return (main = Window(L"Velm Client")) != nullptr || !Running(); }, 5000);
  if (main) ::PostMessageW(main, WM_CLOSE, 0, 0);
  return process_->Wait(timeoutMs).has_value();
}

std::wstring SaveScreenshot(HWND window, const std::wstring& name) {
  RECT r{};
  ::GetWindowRect(window, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  // BMP rows are padded to four bytes: a width of 101 pixels needs 303 bytes, which rounds up to
  // 304.
  const int stride = (width * 3 + 3) & ~3;
  std::string pixels(static_cast<size_t>(stride) * height, '\0');

  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  HBITMAP bitmap = ::CreateCompatibleBitmap(screen, width, height);
  // The capture copies screen pixels, so anything covering the window is saved as well.
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  ::SelectObject(memory, old);
  // A positive height makes GetDIBits return bottom-up rows, which is the BMP file's default
  // order, so the pixels are written as they come.
  BITMAPINFOHEADER header{sizeof header, width, height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  ::GetDIBits(memory, bitmap, 0, height, pixels.data(), reinterpret_cast<BITMAPINFO*>(&header),
              DIB_RGB_COLORS);
  ::DeleteObject(bitmap);
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);

  const std::wstring folder = BinFolder() + L"..\\screenshots\\";
  ::CreateDirectoryW(folder.c_str(), nullptr);
  const std::wstring path = folder + name + L".bmp";
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  // The pixels follow the two headers directly, because 24-bit BI_RGB has no color table.
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = static_cast<DWORD>(file.bfOffBits + pixels.size());
  header.biSizeImage = static_cast<DWORD>(pixels.size());
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
  bytes.append(reinterpret_cast<const char*>(&header), sizeof header);
  bytes += pixels;
  UniqueHandle out(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (out) ::WriteFile(out.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  return path;
}

std::vector<std::string> ClientLog() {
  // When ReadFileBytes yields nothing, such as when there is no log yet, the result is an empty
  // list.
  const auto bytes = ReadFileBytes(kClientLog);
  std::vector<std::string> lines = bytes ? SplitCrLfLines(*bytes) : std::vector<std::string>{};
  for (auto& line : lines)
    if (const size_t at = line.find("   "); at != std::string::npos) line = line.substr(at + 3);
  return lines;
}

bool WaitForLog(const std::string& part, DWORD timeoutMs) {
  // Each poll rereads and re-splits the whole log.
  return WaitUntil([&] { return CountContaining(ClientLog(), part) > 0; }, timeoutMs);
}

}  // namespace velm::test
