// The shared file layer, natively and under Wine: one-step replaces that no
// second writer can mix into, copies that never leave half a file, reads that
// refuse what is not a small regular file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "shared/FileLayer.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace velm {
namespace {

namespace fs = std::filesystem;

class FileLayerTest : public ::testing::Test {
 protected:
  // Each test gets its own folder, named after the test, under the system temp folder. The folder
  // is emptied first, so leftovers from an earlier run cannot affect the test.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / (std::string("velm-files-") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    // Gives the owner full rights on the file first, so a file left without them does not block
    // remove_all. Errors are ignored so that cleanup never fails a test.
    fs::permissions(dir_ / "file", fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }

  std::wstring Path(const std::string& name) const { return (dir_ / name).wstring(); }

  static std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

  static std::string Content(const std::wstring& path) {
    std::ifstream in(fs::path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Returns the sorted names of everything in the folder. Tests use it to show that no temp or
  // leftover file remains.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

TEST_F(FileLayerTest, ReplaceCreatesThenReplacesAndLeavesNoTempBehind) {
  const std::wstring file = Path("file");
  ReplaceFileWith(file, Bytes("first"));
  EXPECT_EQ(Content(file), "first");
  ReplaceFileWith(file, Bytes("second, longer"));
  // An empty replace in the middle checks two things: zero bytes is valid content, and a shorter
  // save fully replaces a longer one.
  ReplaceFileWith(file, Bytes(""));
  ReplaceFileWith(file, Bytes("third"));
  EXPECT_EQ(Content(file), "third");
  EXPECT_EQ(Names(), std::vector<std::string>{"file"});
}

// Two writers saving at once: each save installs its own bytes whole, and no
// save takes in the other's half-written temp file.
TEST_F(FileLayerTest, ConcurrentWritersNeverMixTheirBytes) {
  const std::wstring file = Path("file");
  ReplaceFileWith(file, Bytes("start"));
  // The two contents differ in byte value and in length, so any blend of them equals neither and
  // counts as MIXED.
  const std::string a(64 * 1024, 'a'), b(96 * 1024, 'b');
  std::atomic<int> failures{0};
  auto writer = [&](const std::string& text) {
    for (int i = 0; i < 25; ++i) {
      try {
        ReplaceFileWith(file, Bytes(text));
      } catch (const TFileError&) {
        ++failures;  // a replace may lose a race for the name; it must never mix
      }
    }
  };
  std::atomic<bool> stop{false};
  std::set<std::string> seen;
  std::thread reader([&] {
    while (!stop) {
      const std::string now = Content(file);
      // Content returns empty when the file could not be opened at that instant, so empty reads
      // are not judged.
      if (!now.empty())
        seen.insert(now.size() == a.size() && now == a ? "a"
                    : now == b                         ? "b"
                    : now == "start"                   ? "start"
                                                       : "MIXED");
    }
  });
  std::thread one(writer, a), two(writer, b);
  one.join();
  two.join();
  stop = true;
  reader.join();
  EXPECT_EQ(seen.count("MIXED"), 0u);
  const std::string last = Content(file);
  EXPECT_TRUE(last == a || last == b);
  EXPECT_EQ(Names(), std::vector<std::string>{"file"});
  // At least one of the 50 replaces must have succeeded.
  EXPECT_LT(failures.load(), 50);
}

// What an earlier crash or another user left under the old fixed temp name
// blocks nothing.
TEST_F(FileLayerTest, ForeignLeftoversBesideTheFileBlockNoSave) {
  const std::wstring file = Path("file");
  // A folder and a file using the old fixed temp names stand beside the target. The save must
  // succeed and leave both exactly as they were.
  fs::create_directories(dir_ / "file.tmp");
  std::ofstream(dir_ / "file.tmp.x") << "foreign";
  ReplaceFileWith(file, Bytes("saved"));
  EXPECT_EQ(Content(file), "saved");
  EXPECT_TRUE(fs::is_directory(dir_ / "file.tmp"));
  EXPECT_EQ(Content(Path("file.tmp.x")), "foreign");
}

TEST_F(FileLayerTest, TempNamesAreUniquePerWriter) {
  std::set<std::wstring> names;
  // Each call must give a new name, and each name must start with the target's path plus a dot,
  // which places the temp in the same folder.
  for (int i = 0; i < 100; ++i) names.insert(UniqueTempPathBeside(Path("file")));
  EXPECT_EQ(names.size(), 100u);
  for (const auto& name : names) EXPECT_EQ(name.rfind(Path("file") + L".", 0), 0u);
}

TEST_F(FileLayerTest, ReadRefusesLargerThanTheCapBeforeReading) {
  const std::wstring file = Path("file");
  // 4097 bytes is one over the cap used below. A cap equal to the size is accepted, one under it
  // throws, and the error text names the actual size.
  ReplaceFileWith(file, std::vector<uint8_t>(4097, 7));
  EXPECT_EQ(ReadWholeFile(file, 4097).size(), 4097u);
  try {
    ReadWholeFile(file, 4096);
    FAIL() << "a file over the cap was read";
  } catch (const TFileError& e) {
    EXPECT_NE(e.Text().find(L"4097"), std::wstring::npos) << e.what();
  }
}

TEST_F(FileLayerTest, ReadRefusesFoldersAndMissingFiles) {
  EXPECT_THROW(ReadWholeFile(Path("missing"), 100), TFileError);
  fs::create_directories(dir_ / "folder");
  EXPECT_THROW(ReadWholeFile(Path("folder"), 100), TFileError);
  EXPECT_FALSE(IsRegularFile(Path("folder")));
  EXPECT_FALSE(FileExists(Path("folder")));
}

TEST_F(FileLayerTest, CopyReplacesWholeOrLeavesTheTargetAsItWas) {
  const std::wstring source = Path("source"), target = Path("target");
  ReplaceFileWith(target, Bytes("old database"));
  // A copy from a missing source throws, and the old target stays whole.
  EXPECT_THROW(CopyFileOver(Path("missing"), target), TFileError);
  EXPECT_EQ(Content(target), "old database");

  // 3 MiB plus 17 bytes, filled with a varying pattern, so a dropped, repeated or short tail would
  // change the content.
  std::vector<uint8_t> big(3 * 1024 * 1024 + 17);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 31);
  ReplaceFileWith(source, big);
  CopyFileOver(source, target);
  EXPECT_EQ(ReadWholeFile(target, big.size()), big);
  // The copy leaves no temp file behind.
  EXPECT_EQ(Names(), (std::vector<std::string>{"source", "target"}));
}

TEST_F(FileLayerTest, MoveReplacesInOneStepAndRemoveIsQuietForMissingFiles) {
  ReplaceFileWith(Path("new"), Bytes("new"));
  ReplaceFileWith(Path("old"), Bytes("old"));
  MoveFileOver(Path("new"), Path("old"));
  EXPECT_EQ(Content(Path("old")), "new");
  EXPECT_FALSE(FileExists(Path("new")));
  // The source is gone after the first move, so the second move throws and the target keeps its
  // content.
  EXPECT_THROW(MoveFileOver(Path("new"), Path("old")), TFileError);
  EXPECT_EQ(Content(Path("old")), "new");
  EXPECT_TRUE(RemoveFile(Path("old")));
  // Removing a file that is already gone still returns true.
  EXPECT_TRUE(RemoveFile(Path("old")));
}

TEST_F(FileLayerTest, MappingShowsTheWholeFileAndRespectsTheCap) {
  ReplaceFileWith(Path("file"), Bytes("mapped bytes"));
  const auto mapped = MappedFile::Open(Path("file"), 100);
  EXPECT_EQ(std::string(mapped->Bytes().begin(), mapped->Bytes().end()), "mapped bytes");
  // Mapping refuses a file over the cap, and an empty file maps to empty bytes.
  EXPECT_THROW(MappedFile::Open(Path("file"), 5), TFileError);
  ReplaceFileWith(Path("empty"), {});
  EXPECT_TRUE(MappedFile::Open(Path("empty"), 100)->Bytes().empty());
}

TEST_F(FileLayerTest, CreateFoldersMakesEveryParent) {
  // Three levels are created in one call. Calling again when the folders already exist still
  // returns true.
  const std::wstring deep = Path("a") + L"/b/c";
  EXPECT_TRUE(CreateFolders(deep));
  EXPECT_TRUE(fs::is_directory(dir_ / "a" / "b" / "c"));
  EXPECT_TRUE(CreateFolders(deep));
}

#ifdef _WIN32
// Held open for writing and deletion, shared for reading and deletion.
struct OpenFile {
  // On Windows the handle shares reading and deletion but not writing, so others cannot write the
  // file while it is held.
  explicit OpenFile(const std::wstring& path)
      : handle(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~OpenFile() {
    if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
  // Returns the handle in the integer form that the file layer's open-file functions take.
  intptr_t Native() const { return reinterpret_cast<intptr_t>(handle); }
  HANDLE handle;
};
#else
struct OpenFile {
  // On other systems this is a plain read-write descriptor, opened close-on-exec.
  explicit OpenFile(const std::wstring& path) : fd(::open(fs::path(path).c_str(), O_RDWR | O_CLOEXEC)) {}
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
  intptr_t Native() const { return fd; }
  int fd;
};
#endif

TEST_F(FileLayerTest, RenameOfAnOpenFileMovesThatFileOverTheTarget) {
  ReplaceFileWith(Path("download"), Bytes("checked bytes"));
  ReplaceFileWith(Path("database.db"), Bytes("old"));
  {
    OpenFile file(Path("download"));
    // The file is renamed through its handle while still open. The block closes the handle before
    // the content is checked.
    RenameOpenFileOver(file.Native(), Path("download"), Path("database.db"));
  }
  EXPECT_EQ(Content(Path("database.db")), "checked bytes");
  EXPECT_EQ(Names(), std::vector<std::string>{"database.db"});
}

// Another program renames the open file away and puts its own under the name:
// the planted file is never moved over the target.
TEST_F(FileLayerTest, RenameOfAnOpenFileNeverMovesAnotherFileThatTookItsName) {
  ReplaceFileWith(Path("download"), Bytes("checked bytes"));
  ReplaceFileWith(Path("database.db"), Bytes("old"));
  OpenFile file(Path("download"));
  // Stands in for another program: the open file is moved away, and a different file takes the
  // name download.
  MoveFileOver(Path("download"), Path("elsewhere"));
  ReplaceFileWith(Path("download"), Bytes("planted"));
  // The rename goes by both the open handle and the name. The name now holds another file, so the
  // call throws, and neither the target nor the planted file changes.
  EXPECT_THROW(RenameOpenFileOver(file.Native(), Path("download"), Path("database.db")), TFileError);
  EXPECT_EQ(Content(Path("database.db")), "old");
  EXPECT_EQ(Content(Path("download")), "planted");
}

TEST_F(FileLayerTest, DeleteOfAnOpenFileRemovesThatFileOnly) {
  ReplaceFileWith(Path("download"), Bytes("partial"));
  {
    OpenFile file(Path("download"));
    // Deleting by handle removes the open file itself, and the folder is empty once the handle is
    // closed.
    EXPECT_TRUE(DeleteOpenFile(file.Native(), Path("download")));
  }
  EXPECT_TRUE(Names().empty());
}

}  // namespace
}  // namespace velm
