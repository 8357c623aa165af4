// What velm_add_resources put into this test program: version, icon, manifest.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <set>
#include <string>
#include <vector>

#include "ui/AppIcon.h"

namespace velm::ui {
namespace {

std::wstring OwnPath() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

// Reads this program's own version resource once into data_. If there is none, the size is 0 and
// ok() stays false, so callers check ok() before querying.
class VersionBlock {
 public:
  VersionBlock() {
    const std::wstring path = OwnPath();
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    data_.resize(size);
    ok_ = size > 0 && ::GetFileVersionInfoW(path.c_str(), 0, size, data_.data());
  }
  bool ok() const { return ok_; }
  std::wstring String(const std::wstring& name) {
    void* value = nullptr;
    UINT length = 0;
    // The language and code page in this key must match the Translation pair checked below, or no
    // string is found.
    const std::wstring key = L"\\StringFileInfo\\040904E4\\" + name;
    // An absent string gives a readable text, so the test's mismatch message shows what went
    // wrong.
    if (!::VerQueryValueW(data_.data(), key.c_str(), &value, &length) || length == 0) return L"<missing>";
    return static_cast<const wchar_t*>(value);
  }
  template <typename T>
  const T* Record(const wchar_t* key) {
    void* value = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(data_.data(), key, &value, &length) || length < sizeof(T)) return nullptr;
    return static_cast<const T*>(value);
  }

 private:
  std::vector<unsigned char> data_;
  bool ok_ = false;
};

TEST(Resources, VersionBlockReadsBack) {
  VersionBlock block;
  ASSERT_TRUE(block.ok());
  const struct {
    const wchar_t* name;
    const wchar_t* value;
  } strings[] = {
      {L"CompanyName", L"Tarnwell"},    {L"ProductName", L"Velmora"},
      {L"FileDescription", L"Velmora"}, {L"FileVersion", L"1.0.0.0"},
      {L"ProductVersion", L"1.0.0.0"},  {L"OriginalFilename", L"ui_win_test.exe"},
  };
  for (const auto& s : strings) EXPECT_EQ(block.String(s.name), s.value) << s.name;

  const auto* translation = block.Record<WORD[2]>(L"\\VarFileInfo\\Translation");
  ASSERT_NE(translation, nullptr);
  EXPECT_EQ((*translation)[0], 0x0409);
  EXPECT_EQ((*translation)[1], 0x04E4);

  const auto* fixed = block.Record<VS_FIXEDFILEINFO>(L"\\");
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

#pragma pack(push, 2)
// With 2-byte packing the entry is 14 bytes, as in the icon group resource. Default alignment
// would pad it to 16 after the final WORD, and entries[i] would read the wrong bytes.
struct IconGroupEntry {
  BYTE width, height, colors, reserved;
  WORD planes, bitCount;
  DWORD bytes;
  WORD id;
};
// A 6-byte header followed by count entries. entries[1] is only the start of that run, and the
// loop indexes past it up to count.
struct IconGroup {
  WORD reserved, type, count;
  IconGroupEntry entries[1];
};
#pragma pack(pop)

TEST(Resources, TheIconHasEveryStandardSize) {
  HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(kAppIconResource), RT_GROUP_ICON);
  ASSERT_NE(found, nullptr);
  const auto* group = static_cast<const IconGroup*>(::LockResource(::LoadResource(nullptr, found)));
  ASSERT_NE(group, nullptr);
  std::set<int> sizes;
  for (WORD i = 0; i < group->count; ++i) {
    const IconGroupEntry& e = group->entries[i];
    // An icon entry stores its width in a byte, so 0 stands for 256.
    sizes.insert(e.width == 0 ? 256 : e.width);
    EXPECT_EQ(e.width, e.height);
    EXPECT_EQ(e.bitCount, 32);
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 20, 24, 32, 40, 48, 64, 256}));
  for (int size : {16, 32, 48, 256}) {
    const UniqueIcon icon = LoadAppIcon(size);
    ASSERT_TRUE(icon) << size;
    ICONINFO info{};
    // GetIconInfo hands back its own copies of the colour and mask bitmaps, which the caller must
    // delete, as done below.
    ASSERT_TRUE(::GetIconInfo(icon.get(), &info));
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
  }
  EXPECT_TRUE(LoadAppSmallIcon());
}

TEST(Resources, TheManifestAsksForCommonControls6PerMonitorDpiAndNoElevation) {
  // Type 24 is RT_MANIFEST, and id 1 is the manifest an executable loads with.
  HRSRC found = ::FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr);
  const auto* text = static_cast<const char*>(::LockResource(::LoadResource(nullptr, found)));
  // The length comes from SizeofResource because the resource data is not NUL-terminated.
  const std::string manifest(text, ::SizeofResource(nullptr, found));
  for (const char* needle :
       {"Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"", "PerMonitorV2, PerMonitor", "true/pm",
        "level=\"asInvoker\"", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
    EXPECT_NE(manifest.find(needle), std::string::npos) << needle;
  }
  // The loader honoured it: the version 6 controls are the ones loaded.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);
  HMODULE comctl = ::GetModuleHandleW(L"comctl32.dll");
  ASSERT_NE(comctl, nullptr);
  // The test takes the LoadIconMetric export as the sign that the version 6 controls were loaded.
  EXPECT_NE(::GetProcAddress(comctl, "LoadIconMetric"), nullptr);
}

}  // namespace
}  // namespace velm::ui
