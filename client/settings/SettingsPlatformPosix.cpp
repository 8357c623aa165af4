// Native stand-in for the Win32 layer: lets the store, the checksums and the
// support tool run and be tested on Linux. Windows ships SettingsPlatformWin32.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "SettingsPlatform.h"

namespace velm {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int Close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

TFileError Error(int code, const std::wstring& what) {
  return TFileError(code, what + L": Error #" + std::to_wstring(code) + L" \"" +
                              FromUtf8(std::strerror(code)) + L"\"");
}

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

void ReadFully(int fd, uint64_t offset, std::span<uint8_t> out, const std::wstring& what) {
  for (size_t done = 0; done < out.size();) {
    const ssize_t n = ::pread(fd, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Error(errno, what);
    if (n == 0) throw Error(EIO, what + L" (the file ended early)");
    done += static_cast<size_t>(n);
  }
}

class PosixSampledFile final : public SampledFile {
 public:
  PosixSampledFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t Size() const override { return size_; }
  void ReadAt(uint64_t offset, std::span<uint8_t> out) override {
    ReadFully(fd_.get(), offset, out,
              L"Cannot read " + std::to_wstring(out.size()) + L" bytes at offset " + std::to_wstring(offset));
  }

 private:
  Fd fd_;
  uint64_t size_;
};

class PosixFiles final : public SettingsFiles {
 public:
  bool Exists(const std::wstring& path) override {
    struct stat st {};
    return ::stat(ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  }

  void CreateEmpty(const std::wstring& path) override {
    const std::string p = ToUtf8(path);
    for (size_t i = p.find('/', 1); i != std::string::npos; i = p.find('/', i + 1))
      ::mkdir(p.substr(0, i).c_str(), 0755);
    Fd fd(::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd.valid() && errno != EEXIST) throw Error(errno, L"Cannot create " + Quoted(path));
  }

  std::vector<uint8_t> ReadAll(const std::wstring& path) override {
    Fd fd(::open(ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) throw Error(errno, L"Cannot open " + Quoted(path));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw Error(errno, L"Cannot read " + Quoted(path));
    if (static_cast<uint64_t>(st.st_size) > kMaxSettingsFileSize)
      throw Error(kErrorFileTooLarge, L"Cannot read " + Quoted(path));
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    ReadFully(fd.get(), 0, bytes, L"Cannot read " + Quoted(path));
    return bytes;
  }

  void Replace(const std::wstring& path, std::span<const uint8_t> bytes) override {
    const std::string target = ToUtf8(path), temp = target + ".tmp";
    // Mirror the Windows read-only attribute, whoever runs the process.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && (st.st_mode & 0222) == 0)
      throw Error(EACCES, L"Cannot replace the read-only file " + Quoted(path));
    {
      Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
      if (!fd.valid()) throw Error(errno, L"Cannot create " + Quoted(path + L".tmp"));
      for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          const int code = errno;
          ::unlink(temp.c_str());
          throw Error(code, L"Cannot write " + Quoted(path + L".tmp"));
        }
        done += static_cast<size_t>(n);
      }
      if (::fsync(fd.get()) != 0 || fd.Close() != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        throw Error(code, L"Cannot write " + Quoted(path + L".tmp"));
      }
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      const int code = errno;
      ::unlink(temp.c_str());
      throw Error(code, L"Cannot replace " + Quoted(path));
    }
    const size_t slash = target.rfind('/');
    Fd dir(::open(slash == std::string::npos ? "." : target.substr(0, slash + 1).c_str(), O_RDONLY | O_CLOEXEC));
    if (dir.valid()) ::fsync(dir.get());  // the rename itself reaches the disk
  }

  std::unique_ptr<SampledFile> OpenSampled(const std::wstring& path) override {
    const int fd = ::open(ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return nullptr;
    }
    return std::make_unique<PosixSampledFile>(fd, static_cast<uint64_t>(st.st_size));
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
    return OleDateFromParts({t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                             std::min(t.tm_sec, 59), static_cast<int>(ts.tv_nsec / 1000000)})
        .value_or(0.0);
  }
};

void NoLog(std::wstring_view, std::wstring_view) {}

}  // namespace

const SettingsPlatform& SystemSettingsPlatform() {
  static PosixFiles files;
  static const Cp1252Codec ansi;
  static const PosixRegional regional;
  static const SettingsPlatform platform{files, ansi, regional, &NoLog};
  return platform;
}

}  // namespace velm
