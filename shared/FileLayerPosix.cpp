// The file layer on POSIX, for native tests and tools. Paths are UTF-8 on disk.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "shared/FileLayer.h"
#include "shared/UniqueFd.h"
#include "shared/Utf8.h"

namespace velm {
namespace {

// `path` + "." + process id + "." + a per-process counter: no other writer's.
std::wstring UniqueNameBeside(const std::wstring& path) {
  // The counter is pre-incremented from 0, so in process 4242 the path "/d/a.cfg" first gives
  // "/d/a.cfg.4242.1". Being atomic, it keeps threads apart.
  static std::atomic<uint32_t> counter{0};
  return path + L"." + std::to_wstring(::getpid()) + L"." + std::to_wstring(++counter);
}

TFileError Error(int code, const std::wstring& what) { return PosixFileError(code, what); }

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

// Opens a regular file for reading. O_NONBLOCK keeps a FIFO from blocking
// the open; it is refused right after.
UniqueFd OpenForRead(const std::wstring& path, struct stat& st) {
  UniqueFd fd(::open(ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) throw Error(errno, L"Cannot open " + Quoted(path));
  // The type and size come from the open descriptor, so they describe the file actually being
  // read, not whatever the name points to later.
  if (::fstat(fd.get(), &st) != 0) throw Error(errno, L"Cannot read " + Quoted(path));
  if (!S_ISREG(st.st_mode)) throw Error(EACCES, L"Cannot open " + Quoted(path) + L" (not a file)");
  return fd;
}

void CheckSize(const struct stat& st, const std::wstring& path, uint64_t maxSize) {
  // A file of exactly maxSize bytes passes. One byte more raises kErrorFileTooLarge, with both
  // numbers in the message.
  if (static_cast<uint64_t>(st.st_size) > maxSize)
    throw Error(kErrorFileTooLarge, L"Cannot read " + Quoted(path) + L" (" + std::to_wstring(st.st_size) +
                                        L" bytes, at most " + std::to_wstring(maxSize) + L" expected)");
}

void WriteAll(int fd, std::span<const uint8_t> bytes, const std::wstring& path) {
  // write may take fewer bytes than asked, so the loop resumes at done. A call interrupted by a
  // signal is simply repeated.
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Error(errno, L"Cannot write " + Quoted(path));
    done += static_cast<size_t>(n);
  }
}

template <typename Fill>
std::wstring WriteNewFileBeside(const std::wstring& target, Fill fill, bool tempName = true) {
  std::wstring temp;
  UniqueFd fd;
  // At most 16 names are tried. EEXIST moves on to the next counter; because O_EXCL never follows
  // a link, a link at the name also counts as existing. Any other error stops at once, with errno
  // kept for the throw.
  for (int attempt = 0; attempt < 16 && !fd.valid(); ++attempt) {
    temp = tempName ? UniqueTempPathBeside(target) : UniqueNameBeside(target);
    fd = UniqueFd(::open(ToUtf8(temp).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd.valid() && errno != EEXIST) break;
  }
  if (!fd.valid()) throw Error(errno, L"Cannot create " + Quoted(temp));
  // A failure while filling or flushing removes the half-written file before rethrowing, so no
  // partial file stays behind.
  try {
    fill([&](std::span<const uint8_t> bytes) { WriteAll(fd.get(), bytes, temp); });
    // fsync runs before the close and the later rename, so the bytes are on disk before any name
    // points at them. A failing close also counts as a write failure.
    if (::fsync(fd.get()) != 0 || fd.Close() != 0) throw Error(errno, L"Cannot write " + Quoted(temp));
  } catch (...) {
    ::unlink(ToUtf8(temp).c_str());
    throw;
  }
  return temp;
}

void InstallTemp(const std::wstring& temp, const std::wstring& target) {
  // A temp file that cannot be moved into place is deleted, and target stays as it was.
  try {
    MoveFileOver(temp, target);
  } catch (...) {
    ::unlink(ToUtf8(temp).c_str());
    throw;
  }
}

class PosixMappedFile final : public MappedFile {
 public:
  PosixMappedFile(void* view, size_t size) : view_(view), size_(size) {}
  ~PosixMappedFile() override {
    if (size_) ::munmap(view_, size_);
  }
  std::span<const uint8_t> Bytes() const override { return {static_cast<const uint8_t*>(view_), size_}; }

 private:
  void* view_;
  size_t size_;
};

}  // namespace

bool FileExists(const std::wstring& path) {
  struct stat st {};
  return ::stat(ToUtf8(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::wstring& path) {
  struct stat st {};
  return ::stat(ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

PathKind KindOfPath(const std::wstring& path) {
  struct stat st {};
  if (::stat(ToUtf8(path).c_str(), &st) != 0) return PathKind::Missing;
  if (S_ISDIR(st.st_mode)) return PathKind::Folder;
  if (!S_ISREG(st.st_mode)) return PathKind::Other;
  return (st.st_mode & S_IWUSR) ? PathKind::File : PathKind::ReadOnlyFile;
}

bool CreateFolders(const std::wstring& folder) {
  // The appended slash makes the last component a stop as well, and searching from index 1 skips a
  // root slash. So "/a/b" runs mkdir on "/a" and then "/a/b". mkdir results are ignored; only the
  // final stat gives the answer.
  const std::string p = ToUtf8(folder) + "/";
  for (size_t i = p.find('/', 1); i != std::string::npos; i = p.find('/', i + 1))
    ::mkdir(p.substr(0, i).c_str(), 0755);
  struct stat st {};
  return ::stat(ToUtf8(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<uint8_t> ReadWholeFile(const std::wstring& path, uint64_t maxSize) {
  struct stat st {};
  const UniqueFd fd = OpenForRead(path, st);
  CheckSize(st, path, maxSize);
  std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Error(errno, L"Cannot read " + Quoted(path));
    // A zero read before the expected size means the file shrank after fstat. That is raised as
    // EIO instead of returning a short buffer.
    if (n == 0) throw Error(EIO, L"Cannot read " + Quoted(path) + L" (it ended early)");
    done += static_cast<size_t>(n);
  }
  return bytes;
}

std::wstring UniqueTempPathBeside(const std::wstring& path) { return UniqueNameBeside(path) + L".tmp"; }

std::wstring CreateUniqueFileBeside(const std::wstring& path, std::span<const uint8_t> bytes) {
  return WriteNewFileBeside(path, [&](auto write) { write(bytes); }, /*tempName=*/false);
}

void ReplaceFileWith(const std::wstring& path, std::span<const uint8_t> bytes) {
  // Mirror the Windows read-only attribute, whoever runs the process.
  struct stat st {};
  // 0222 covers every write bit, so a file that nobody may write is refused even when the process
  // could override permissions.
  if (::stat(ToUtf8(path).c_str(), &st) == 0 && (st.st_mode & 0222) == 0)
    throw Error(EACCES, L"Cannot replace the read-only file " + Quoted(path));
  InstallTemp(WriteNewFileBeside(path, [&](auto write) { write(bytes); }), path);
}

void CopyFileOver(const std::wstring& source, const std::wstring& target) {
  struct stat st {};
  const UniqueFd in = OpenForRead(source, st);
  const std::wstring temp = WriteNewFileBeside(target, [&](auto write) {
    // Reads 1 MiB at a time until end of file, so the copy ends wherever the reads meet the end.
    // No size cap applies.
    std::vector<uint8_t> piece(1 << 20);
    for (;;) {
      const ssize_t n = ::read(in.get(), piece.data(), piece.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw Error(errno, L"Cannot read " + Quoted(source));
      if (n == 0) break;
      write(std::span<const uint8_t>(piece.data(), static_cast<size_t>(n)));
    }
  });
  InstallTemp(temp, target);
}

void MoveFileOver(const std::wstring& source, const std::wstring& target) {
  const std::string to = ToUtf8(target);
  // rename replaces target in one step within a file system. If it fails, both names are left
  // untouched.
  if (::rename(ToUtf8(source).c_str(), to.c_str()) != 0)
    throw Error(errno, L"Cannot move " + Quoted(source) + L" to " + Quoted(target));
  // The folder is "/d/" for "/d/a.cfg" and "." for a bare name. A folder that cannot be opened is
  // skipped without an error.
  const size_t slash = to.rfind('/');
  UniqueFd dir(
      ::open(slash == std::string::npos ? "." : to.substr(0, slash + 1).c_str(), O_RDONLY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());  // the rename itself reaches the disk
}

bool RemoveFile(const std::wstring& path) { return ::unlink(ToUtf8(path).c_str()) == 0 || errno == ENOENT; }

namespace {

// POSIX renames by name only: the name must still be the open file's.
bool NameIsOpenFile(int fd, const std::wstring& path) {
  // lstat is used rather than stat, so a link at path is its own inode and never matches the open
  // file. Both device and inode must agree.
  struct stat opened {
  }, named{};
  return ::fstat(fd, &opened) == 0 && ::lstat(ToUtf8(path).c_str(), &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

void RenameOpenFileOver(intptr_t native, const std::wstring& path, const std::wstring& target) {
  if (!NameIsOpenFile(static_cast<int>(native), path))
    throw Error(ENOENT, L"Cannot move " + Quoted(path) + L" to " + Quoted(target) + L" (not the open file)");
  MoveFileOver(path, target);
}

bool DeleteOpenFile(intptr_t native, const std::wstring& path) {
  // The name is removed only while it is still the open file's. The data itself lives on until the
  // descriptor closes.
  return NameIsOpenFile(static_cast<int>(native), path) && ::unlink(ToUtf8(path).c_str()) == 0;
}

std::unique_ptr<MappedFile> MappedFile::Open(const std::wstring& path, uint64_t maxSize) {
  struct stat st {};
  const UniqueFd fd = OpenForRead(path, st);
  // The descriptor closes on return, but a view made with mmap stays valid after that.
  return OfOpenFile(fd.get(), path, maxSize);  // the view outlives the descriptor
}

std::unique_ptr<MappedFile> MappedFile::OfOpenFile(intptr_t native, const std::wstring& path,
                                                   uint64_t maxSize) {
  const int fd = static_cast<int>(native);
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw Error(errno, L"Cannot read " + Quoted(path));
  if (!S_ISREG(st.st_mode)) throw Error(EACCES, L"Cannot map " + Quoted(path) + L" (not a file)");
  // Capping at SIZE_MAX makes the size_t cast below exact on 32-bit builds.
  CheckSize(st, path, std::min<uint64_t>(maxSize, SIZE_MAX));
  const auto size = static_cast<size_t>(st.st_size);
  // mmap refuses a zero length, so an empty file gets a view with no mapping behind it, which the
  // destructor then skips.
  if (size == 0) return std::make_unique<PosixMappedFile>(nullptr, 0);
  void* view = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (view == MAP_FAILED) throw Error(errno, L"Cannot map " + Quoted(path));
  return std::make_unique<PosixMappedFile>(view, size);
}

}  // namespace velm
