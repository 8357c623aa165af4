#pragma once
// The installer test programs' fixture: the product laid out in
// C:\Program Files\Velmora Test\ with the stand-ins, a clean machine before
// and after each case, and the ways of running the installer.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/installer/ProductLayout.h"

namespace velm::test {

inline const std::wstring kFolder = kProductFolder;
inline const std::wstring kClient = kFolder + L"VelmClient.exe";
inline const std::wstring kWelcome = kFolder + L"VelmWelcome.exe";
inline constexpr wchar_t kInstallerTitle[] = L"Velmora Installer";
inline const std::wstring kShippedVersionText = L"1797000000 (2026-12-11 14:40:00 UTC)";

// The log line of a shipped database copied, and why.
std::string ShippedCopied(const std::wstring& why);

// The install run's last lines: the client (and the welcome program) started
// for the console's user. Under Wine that user is the one there is, in the
// session this test runs in.
std::vector<std::string> ProgramsStarted(bool welcome = true);

// Whether the log holds this line of the installer's own (location "main").
bool Holds(const std::vector<std::string>& log, const std::wstring& text);

// The client's hidden main window exists.
bool ClientWindowOf(DWORD pid);

class InstallerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Runs the installer; the log it wrote in this run only.
  std::vector<std::string> Install(const std::wstring& args = L"");
  std::vector<std::string> Uninstall() { return Install(L"/uninstall"); }
  // A run as the package makes it: no box, the exit code and the log alone.
  std::pair<DWORD, std::vector<std::string>> RunQuiet(const std::wstring& args);
  // Runs the installer, which must show its message box; answers it and
  // gives the box's text and the exit code.
  std::pair<std::wstring, DWORD> RunAnswering(const std::wstring& args);
  // The client started by the install run, once it is up; 0 if none.
  DWORD WaitForClient();
};

}  // namespace velm::test
