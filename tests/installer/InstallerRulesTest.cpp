#include <gtest/gtest.h>

#include "installer/InstallerRules.h"

namespace velm {
namespace {

TEST(IsUninstallRun, OnlyTheExactFirstArgument) {
  const struct {
    std::vector<std::wstring> args;
    bool uninstall;
  } cases[] = {
      {{L"VelmInstaller.exe"}, false},
      {{L"VelmInstaller.exe", L"/uninstall"}, true},
      {{L"VelmInstaller.exe", L"/uninstall", L"more", L"args"}, true},
      {{L"VelmInstaller.exe", L"/Uninstall"}, false},
      {{L"VelmInstaller.exe", L"-uninstall"}, false},
      {{L"VelmInstaller.exe", L"/uninstall "}, false},
      {{L"VelmInstaller.exe", L"x", L"/uninstall"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += std::string(a.begin(), a.end()) + "|";
    EXPECT_EQ(IsUninstallRun(c.args), c.uninstall) << joined;
  }
}

TEST(CommandLineForPath, QuotesPathsWithBlanksOnly) {
  const struct {
    const wchar_t* path;
    const wchar_t* line;
  } cases[] = {
      {L"C:\\Program Files\\Velmora\\Velmora.exe", L"\"C:\\Program Files\\Velmora\\Velmora.exe\""},
      {L"C:\\Velmora\\Velmora.exe", L"C:\\Velmora\\Velmora.exe"},
      {L"\"C:\\Program Files\\Velmora\\Velmora.exe\"", L"\"C:\\Program Files\\Velmora\\Velmora.exe\""},
      {L"C:\\Tab\there\\a.exe", L"\"C:\\Tab\there\\a.exe\""},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandLineForPath(c.path), c.line);
}

}  // namespace
}  // namespace velm
