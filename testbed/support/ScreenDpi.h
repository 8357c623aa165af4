#pragma once
// Programs started under Wine while a ScreenDpi lives see this screen DPI.
#include <windows.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "shared/WinHandle.h"

namespace velm::test {

// The screen DPI of the prefix for the programs started while this lives.
// Wine 8 takes either value (each alone was seen to work) when a program starts;
// both are set so that neither older value wins, and both are put back.
class ScreenDpi {
 public:
  explicit ScreenDpi(DWORD dpi) : dpi_(dpi) {
    for (const auto& key : kKeys) {
      DWORD old = 0, size = sizeof old;
      const bool had = ::RegGetValueW(key.root, key.path, L"LogPixels", RRF_RT_REG_DWORD, nullptr, &old,
                                      &size) == ERROR_SUCCESS;
      saved_.push_back({had, old});
      Write(key, dpi);
    }
  }
  // Screenshot names: nothing at 96 DPI, "-144dpi" at 144.
  std::wstring NameSuffix() const { return dpi_ == 96 ? L"" : L"-" + std::to_wstring(dpi_) + L"dpi"; }

  ~ScreenDpi() {
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i].first) {
        Write(kKeys[i], saved_[i].second);
      } else {
        ::RegDeleteKeyValueW(kKeys[i].root, kKeys[i].path, L"LogPixels");
      }
    }
  }

 private:
  struct Key {
    HKEY root;
    const wchar_t* path;
  };
  static inline const Key kKeys[] = {
      {HKEY_CURRENT_USER, L"Control Panel\\Desktop"},
      {HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts"},
  };
  static void Write(const Key& key, DWORD dpi) {
    HKEY opened = nullptr;
    if (::RegCreateKeyExW(key.root, key.path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr) !=
        ERROR_SUCCESS)
      throw std::runtime_error("cannot open a LogPixels key");
    const UniqueHKey handle(opened);
    ::RegSetValueExW(handle.get(), L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                     sizeof dpi);
  }
  DWORD dpi_;
  std::vector<std::pair<bool, DWORD>> saved_;
};

}  // namespace velm::test
