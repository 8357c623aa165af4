// settings_helper: runs the settings store in a process of its own, for the
// tests that need a fresh process (regional formats are read once per process
// under Wine) or one they can kill.
//   settings_helper save-loop FILE       saves serial n+1, n+2, ... until ended
//   settings_helper ok-loop FILE         presses OK (one settings update) for n+1, n+2, ... until ended
//   settings_helper date-write FILE OLE  writes "LastUpdate", prints its text
//   settings_helper date-read FILE       prints "LastUpdate" and now as OLE dates
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "client/settings/CryptedConfig.h"
#include "tests/settings/SerialSaves.h"

namespace {

void Print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

int Run(const std::vector<std::wstring>& a) {
  using namespace velm;
  const std::wstring cmd = a.size() > 1 ? a[1] : L"";
  if (cmd == L"save-loop" && a.size() == 3) {
    TCryptedConfig store(a[2]);
    for (int32_t serial = store.ReadInteger(kSectionCommon, test::kKeySerial, 0) + 1;; ++serial)
      test::SaveSerial(store, serial);
  }
  if (cmd == L"ok-loop" && a.size() == 3) {
    TCryptedConfig store(a[2]);
    std::string plain = ToUtf8(store.Contents().Text());
    for (int32_t serial = std::max(0, test::OkSerialOf(plain)) + 1;; ++serial)
      test::SaveOkSerial(store, serial);
  }
  if (cmd == L"date-write" && a.size() == 4) {
    TCryptedConfig store(a[2]);
    store.WriteDateTime(kSectionCommon, kKeyLastUpdate, std::stod(a[3]));
    Print(ToUtf8(store.ReadString(kSectionCommon, kKeyLastUpdate, L"")));
    return 0;
  }
  if (cmd == L"date-read" && a.size() == 3) {
    const TCryptedConfig store(a[2]);
    char line[64];
    std::snprintf(line, sizeof line, "%.9f %.9f", store.LastUpdate(), store.Now());
    Print(line);
    return 0;
  }
  std::fprintf(stderr, "usage: settings_helper save-loop|date-write|date-read FILE [OLE]\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    return Run(std::vector<std::wstring>(argv, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "settings_helper: %s\n", e.what());
    return 1;
  }
}
