// The Win32 layer under the settings store and the checksums: files, the
// system's ANSI code page, the user's regional formats, the log.
#include <windows.h>

#include <algorithm>
#include <climits>

#include "client/settings/SettingsPlatform.h"
#include "client/settings/SettingsFileSteps.h"
#include "shared/DecimalText.h"
#include "shared/FileLayer.h"
#include "shared/Logger.h"
#include "shared/WinHandle.h"

namespace velm {
namespace {

// Each ReadFile call asks for at most 1 MiB, so a 3.5 MiB read takes four calls.
constexpr DWORD kReadPiece = 1 << 20;

// The error's text adds the system's message for code after the description.
TFileError Error(DWORD code, const std::wstring& what) {
  return TFileError(static_cast<int32_t>(code), what + L": " + ErrorText(code));
}

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// Reads at an absolute offset passed in OVERLAPPED, split into its low and high 32 bits; a read
// that returns no bytes before out is full means the file ended early and is reported as
// ERROR_HANDLE_EOF.
void ReadFully(HANDLE file, uint64_t offset, std::span<uint8_t> out, const std::wstring& what) {
  for (size_t done = 0; done < out.size();) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    const DWORD want = static_cast<DWORD>(std::min<size_t>(out.size() - done, kReadPiece));
    DWORD got = 0;
    if (!::ReadFile(file, out.data() + done, want, &got, &at)) throw Error(::GetLastError(), what);
    if (got == 0) throw Error(ERROR_HANDLE_EOF, what);
    done += got;
  }
}

class Win32SampledFile final : public SampledFile {
 public:
  // The size is captured once at open and is not rechecked by ReadAt.
  Win32SampledFile(UniqueHandle file, uint64_t size) : file_(std::move(file)), size_(size) {}
  uint64_t Size() const override { return size_; }
  void ReadAt(uint64_t offset, std::span<uint8_t> out) override {
    ReadFully(file_.get(), offset, out,
              L"Cannot read " + DecimalText(out.size()) + L" bytes at offset " + DecimalText(offset));
  }

 private:
  UniqueHandle file_;
  uint64_t size_;
};

class Win32Files final : public SettingsFiles {
 public:
  bool Exists(const std::wstring& path) override { return FileExists(path); }

  void CreateEmpty(const std::wstring& path) override {
    // A folder that cannot be made shows when the file is created.
    const size_t slash = path.find_last_of(L"\\/");
    // Either separator counts; slash > 0 skips a path whose only separator leads it.
    if (slash != std::wstring::npos && slash > 0) CreateFolders(path.substr(0, slash));
    // CREATE_NEW: a file that appeared meanwhile is kept, not truncated.
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    // ERROR_FILE_EXISTS counts as success, since the file is there either way.
    if (!file && ::GetLastError() != ERROR_FILE_EXISTS)
      throw Error(::GetLastError(), L"Cannot create " + Quoted(path));
  }

  std::vector<uint8_t> ReadAll(const std::wstring& path) override {
    return ReadWholeFile(path, kMaxSettingsFileSize);
  }

  void Replace(const std::wstring& path, std::span<const uint8_t> bytes) override {
    ReplaceFileWith(path, bytes);
  }

  bool ReplaceIfUnchanged(const std::wstring& path, std::span<const uint8_t> bytes,
                          const std::function<bool()>& unchanged) override {
    return ReplaceSettingsFileIf(path, bytes, unchanged);
  }

  std::unique_ptr<SampledFile> OpenSampled(const std::wstring& path) override {
    // Files only: a read from a pipe or device could wait for good.
    if (!IsRegularFile(path)) return nullptr;
    // The file is shared for reading and writing, so other processes can go on using it while it
    // is sampled.
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    LARGE_INTEGER size{};
    // The type is checked again on the open handle, as the path may change after IsRegularFile;
    // any failure gives nullptr.
    if (!file || ::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileSizeEx(file.get(), &size))
      return nullptr;
    return std::make_unique<Win32SampledFile>(std::move(file), static_cast<uint64_t>(size.QuadPart));
  }
};

class SystemAnsiCodec final : public AnsiCodec {
 public:
  std::wstring Decode(std::span<const uint8_t> bytes) const override {
    if (bytes.empty()) return {};
    const auto* in = reinterpret_cast<const char*>(bytes.data());
    const int inSize = static_cast<int>(bytes.size());
    // Two passes: the first, with no buffer, returns the count of UTF-16 units, and the second
    // fills a string of exactly that size.
    std::wstring text(static_cast<size_t>(::MultiByteToWideChar(CP_ACP, 0, in, inSize, nullptr, 0)), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, in, inSize, text.data(), static_cast<int>(text.size()));
    return text;
  }

  void Encode(std::wstring_view text, std::vector<uint8_t>& out) const override {
    if (text.empty()) return;
    // No best-fit guesses: a path must never turn into another valid path.
    const bool utf8 = ::GetACP() == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char* fallback = utf8 ? nullptr : "?";
    CPINFO info{};
    // Bytes per UTF-16 unit: 3 for UTF-8 (a surrogate pair needs 4 of its 6), else the code page's
    // MaxCharSize, or 2 when that cannot be read; 10 units in a double-byte page reserve 20 bytes.
    const size_t maxBytes = utf8 ? 3 : ::GetCPInfo(CP_ACP, &info) ? info.MaxCharSize : 2;
    // One pass into room for the longest result, then cut to what was used.
    const size_t at = out.size();
    out.resize(at + text.size() * maxBytes);
    const int n = ::WideCharToMultiByte(CP_ACP, flags, text.data(), static_cast<int>(text.size()),
                                        reinterpret_cast<char*>(out.data() + at),
                                        static_cast<int>(text.size() * maxBytes), fallback, nullptr);
    // Only the bytes written are kept after what out already held; a failed conversion (0) appends
    // nothing.
    out.resize(at + static_cast<size_t>(std::max(n, 0)));
  }
};

std::wstring LocaleText(LCTYPE type, const wchar_t* fallback) {
  wchar_t buffer[128];
  const int n = ::GetLocaleInfoW(LOCALE_USER_DEFAULT, type, buffer, static_cast<int>(std::size(buffer)));
  // A positive count includes the terminating zero, hence n - 1; any failure, a value over 128
  // characters among them, gives the fallback.
  return n > 0 ? std::wstring(buffer, static_cast<size_t>(n - 1)) : std::wstring(fallback);
}

class Win32Regional final : public RegionalSettings {
 public:
  // Fetched at every use: the user may change them while the client runs.
  DateTimeFormats Formats() const override {
    // The English table's entries serve as fallbacks for any locale value that cannot be read.
    DateTimeFormats f = EnglishDateTimeFormats(LocaleText(LOCALE_SSHORTDATE, L"M/d/yyyy"),
                                               LocaleText(LOCALE_STIMEFORMAT, L"h:mm:ss tt"));
    f.am = LocaleText(LOCALE_S1159, L"AM");
    f.pm = LocaleText(LOCALE_S2359, L"PM");
    for (LCTYPE i = 0; i < 12; ++i) {
      f.monthNames[i] = LocaleText(LOCALE_SMONTHNAME1 + i, f.monthNames[i].c_str());
      f.monthAbbreviations[i] = LocaleText(LOCALE_SABBREVMONTHNAME1 + i, f.monthAbbreviations[i].c_str());
    }
    for (LCTYPE i = 0; i < 7; ++i) {  // the locale starts with Monday, the table with Sunday
      // i = 0 (Monday) lands in slot 1 and i = 6 (Sunday) in slot 0.
      f.dayNames[(i + 1) % 7] = LocaleText(LOCALE_SDAYNAME1 + i, f.dayNames[(i + 1) % 7].c_str());
      f.dayAbbreviations[(i + 1) % 7] =
          LocaleText(LOCALE_SABBREVDAYNAME1 + i, f.dayAbbreviations[(i + 1) % 7].c_str());
    }
    return f;
  }

  double Now() const override {
    SYSTEMTIME t{};
    ::GetLocalTime(&t);
    // A date OleDateFromParts rejects yields 0.0.
    return OleDateFromParts({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds})
        .value_or(0.0);
  }
};

}  // namespace

// Built once on the first call; platform refers to the statics declared before it, so they outlive
// it, and log lines go to LogMessage.
const SettingsPlatform& SystemSettingsPlatform() {
  static Win32Files files;
  static const SystemAnsiCodec ansi;
  static const Win32Regional regional;
  static const SettingsPlatform platform{files, ansi, regional, &LogMessage};
  return platform;
}

}  // namespace velm
