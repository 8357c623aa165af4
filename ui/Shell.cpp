#include "ui/Shell.h"

#include <shellapi.h>

#include <cstdint>

#include "shared/DecimalText.h"
#include "shared/Logger.h"

namespace velm::ui {

void ShellOpen(HWND owner, const std::wstring& target, int showCommand) {
  // Values up to 32 are errors (the documented contract of this call).
  const auto result = reinterpret_cast<intptr_t>(
      ::ShellExecuteW(owner, L"open", target.c_str(), nullptr, nullptr, showCommand));
  if (result <= 32)
    LogMessage(L"ShellExecute failed (" + DecimalText(result) + L") for " + target, L"ShellOpen");
}

}  // namespace velm::ui
