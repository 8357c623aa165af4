// Native stand-in for the Win32 layer: lets the store, the checksums and the
// support tool run and be tested on Linux. Windows ships SettingsPlatformWin32.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "client/settings/SettingsPlatform.h"
#include "client/settings/SettingsFileSteps.h"
#include "shared/FileLayer.h"
#include "shared/UniqueFd.h"

namespace velm {
namespace {

// Every method here throws this TFileError, built from an errno value and a description.
TFileError Error(int code, const std::wstring& what) { return PosixFileError(code, what); }

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// Fills all of out from an absolute offset with pread, so the descriptor's position never moves; a
// short read resumes where it stopped, e.g. 10 bytes arriving as 6 then 4 take two calls.
void ReadFully(int fd, uint64_t offset, std::span<uint8_t> out, const std::wstring& what) {
  for (size_t done = 0; done < out.size();) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Error(errno, what);
    // Zero bytes before out is full means the file ends before offset plus out's size; errno is
    // not set then, so EIO is given.
    if (n == 0) throw Error(EIO, what + L" (the file ended early)");
    done += static_cast<size_t>(n);
  }
}

class PosixSampledFile final : public SampledFile {
 public:
  // The size is captured once at open and is not rechecked by ReadAt.
  PosixSampledFile(UniqueFd fd, uint64_t size) : fd_(std::move(fd)), size_(size) {}
  uint64_t Size() const override { return size_; }
  void ReadAt(uint64_t offset, std::span<uint8_t> out) override {
    ReadFully(fd_.get(), offset, out,
              L"Cannot read " + std::to_wstring(out.size()) + L" bytes at offset " + std::to_wstring(offset));
  }

 private:
  UniqueFd fd_;
  uint64_t size_;
};

class PosixFiles final : public SettingsFiles {
 public:
  bool Exists(const std::wstring& path) override { return IsRegularFile(path); }

  void CreateEmpty(const std::wstring& path) override {
    const size_t slash = path.rfind(L'/');
    // slash > 0 skips "/name", whose parent is the root.
    if (slash != std::wstring::npos && slash > 0) CreateFolders(path.substr(0, slash));
    // O_EXCL fails with EEXIST instead of truncating a file that appeared meanwhile; the
    // descriptor closes at the end of the scope, leaving a new file empty.
    UniqueFd fd(::open(ToUtf8(path).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd.valid() && errno != EEXIST) throw Error(errno, L"Cannot create " + Quoted(path));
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
    // Not blocking: opening a FIFO for reading would wait for a writer.
    UniqueFd fd(::open(ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    // Every failure, a FIFO or a directory included, gives nullptr rather than an error.
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return std::make_unique<PosixSampledFile>(std::move(fd), static_cast<uint64_t>(st.st_size));
  }
};

class PosixRegional final : public RegionalSettings {
 public:
  DateTimeFormats Formats() const override { return EnglishDateTimeFormats(L"yyyy-MM-dd", L"HH:mm:ss"); }
  double Now() const override {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm t{};
    ::localtime_r(&ts.tv_sec, &t);
    // A leap second's tm_sec of 60 is clamped to 59, and nanoseconds become milliseconds
    // (123456789 ns gives 123); a date OleDateFromParts rejects yields 0.0.
    return OleDateFromParts({t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                             std::min(t.tm_sec, 59), static_cast<int>(ts.tv_nsec / 1000000)})
        .value_or(0.0);
  }
};

void NoLog(std::wstring_view, std::wstring_view) {}

}  // namespace

// Built once on the first call; platform refers to the three statics declared before it, so they
// outlive it.
const SettingsPlatform& SystemSettingsPlatform() {
  static PosixFiles files;
  static const Cp1252Codec ansi;
  static const PosixRegional regional;
  static const SettingsPlatform platform{files, ansi, regional, &NoLog};
  return platform;
}

}  // namespace velm
