#pragma once
#include "client/driver/DriverConfiguration.h"

namespace velm {

// This machine's prefixes: GetWindowsDirectoryW, ApplicationFolder and
// HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion "ProgramFilesDir"; each empty
// when it cannot be read.
class SystemFolderPrefixes final : public FolderPrefixes {
 public:
  std::u16string WindowsFolder() const override;
  std::u16string ClientFolder() const override;
  std::u16string ProgramFilesFolder() const override;
};

}  // namespace velm
