#pragma once
// The processes of an end-to-end client test: the real VelmClient.exe, copied
// into a folder of the test's own, talking to the service stand-in through the
// real pipe and to the driver stand-in through the real device.
#include <memory>
#include <string>
#include <vector>

#include "client/alerts/AlertControls.h"
#include "testbed/service/ServiceStandIn.h"
#include "testbed/support/TestSupport.h"

namespace velm::test {

inline constexpr wchar_t kAlertCaption[] = L"Velmora - Security made easy";
inline constexpr wchar_t kClientLog[] = L"C:\\VelmClient.exe-log.txt";

// The tray menu's items in their order (separators are not counted): two
// items share the letter O, so tests choose them by position.
enum class TrayItem { Options, UserAccountSwitch, AutoScanSwitch, OnlineUpdate, Website, Help, About, Exit };
bool ChooseTrayItem(DWORD pid, TrayItem item);

// The client's folder for a test: C:\velm-e2e\<name>\ (created, emptied of clients).
std::wstring ClientFolder(const std::wstring& name);

class ClientProcess {
 public:
  // Copies VelmClient.exe into folder and starts it there.
  explicit ClientProcess(const std::wstring& folder);
  ~ClientProcess();

  DWORD pid() const { return process_->pid(); }
  bool Running() const;
  // Asks the hidden main window to close (as the uninstaller does) and waits.
  bool Close(DWORD timeoutMs = 15000);
  std::optional<DWORD> Wait(DWORD timeoutMs) { return process_->Wait(timeoutMs); }
  // The client's top-level window with this caption, or nullptr.
  HWND Window(const std::wstring& caption, bool visibleOnly = false) const;
  HWND WaitForVisible(const std::wstring& caption, DWORD timeoutMs = 15000) const;
  // The visible permission alert (or known-malware alert); both share a caption.
  HWND VisibleAlert(bool permission) const;

 private:
  std::unique_ptr<ChildProcess> process_;
};

// What a visible alert publishes of its input (alert_controls::kGuardOver,
// kPublisherKnown); 0 while hidden. It takes a click or key once both are set.
unsigned AlertInputState(HWND alert);
bool AlertTakesInput(HWND alert);
bool WaitUntilAlertTakesInput(HWND alert, DWORD timeoutMs = 10000);
// Only the input guard over (the publisher's check may still run).
bool WaitUntilAlertGuardOver(HWND alert, DWORD timeoutMs = 10000);
// The text of an alert's label, by its id (alert_controls::kAppTitle...).
std::wstring AlertLabel(HWND alert, int id);

// Saves what the screen shows of the window as a 24-bit BMP in the build
// tree's screenshots folder (<tree>\screenshots\name.bmp); returns the path.
std::wstring SaveScreenshot(HWND window, const std::wstring& name);

// Log messages of the client (the part after the timestamp).
std::vector<std::string> ClientLog();
bool WaitForLog(const std::string& part, DWORD timeoutMs = 15000);

}  // namespace velm::test
