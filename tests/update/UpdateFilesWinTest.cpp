// The local files of an update run: downloads go into files of the run's own,
// never into a file the list names; they are moved through the handle they were
// checked through; database.db changing is always announced; a run's own fault
// still ends it with a notice; what a cut-short run left goes at the next run.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "client/database/InetUpdate.h"
#include "client/database/UpdateFiles.h"
#include "client/database/UpdateList.h"
#include "shared/WinHandle.h"
#include "testbed/harness/UpdateRunSuite.h"
#include "testbed/support/TestSupport.h"

namespace velm::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kOldDatabase = "the database before the run";

// The run's own download files in `folder`, oldest first.
std::vector<std::wstring> Downloads(const std::wstring& folder) {
  std::vector<std::pair<unsigned long, std::wstring>> found;
  for (const auto& item : fs::directory_iterator(folder)) {
    const std::wstring name = item.path().filename().wstring();
    if (!UpdateFiles::IsDownloadName(name)) continue;
    const auto dash = name.rfind(L'-');
    found.emplace_back(std::stoul(name.substr(dash + 1)), folder + name);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::wstring> paths;
  for (auto& f : found) paths.push_back(f.second);
  return paths;
}

struct Seen {
  std::vector<std::pair<bool, bool>> finished;
  int databaseChanged = 0;
  std::vector<std::wstring> progress;  // texts
};

class UpdateFilesTest : public UpdateRunSuite {
 protected:

  // One run to its end; `onProgress` runs on the main thread during it.
  Seen RunToEnd(const std::wstring& folder, TInetUpdateThread::DatabaseCheck check = &CheckTestDatabase,
                std::function<void(const std::wstring&)> onProgress = {}) {
    auto seen = std::make_shared<Seen>();
    auto run = std::make_unique<TInetUpdateThread>(
        UpdateListUrl(L"2.75"), TInetUpdateThread::Target{folder, std::move(check), 2000ms});
    run->OnQueryCancel = [] { return false; };
    run->OnProgress = [seen, onProgress](const std::wstring& text, int32_t, int32_t) {
      seen->progress.push_back(text);
      if (onProgress) onProgress(text);
    };
    run->OnFinished = [seen](bool n, bool f) { seen->finished.emplace_back(n, f); };
    run->OnDatabaseChanged = [seen] { ++seen->databaseChanged; };
    TInetUpdateThread::Resume(std::move(run));
    EXPECT_TRUE(PumpUntilNoRun(*app_));
    return *seen;
  }
};

// An entry that names a file of the data folder only names what is fetched:
// the file is neither written, nor moved, nor deleted. (A name made from one
// of our own files is refused with the list, before anything is fetched.)
TEST_F(UpdateFilesTest, AnEntryNamingAFileOfTheDataFolderLeavesThatFileAlone) {
  const std::string a = TestDatabase('A', 20'000);
  server_.SetFile("settings.dat.unreadable", a);
  server_.SetFile("keep.dat", std::string(5'000, 'x'));  // does not load
  server_.SetFile("threats.db", a);
  const struct {
    const char* list;
    bool ok;
  } cases[] = {{"settings.dat.unreadable|", false}, {"keep.dat|", false}, {"threats.db|", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    server_.SetList(c.list);
    DataFolderScope data(kOldDatabase);
    const std::string users = "the user's only copy of the lists";
    ASSERT_TRUE(test::WriteFileBytes(data.Path() + L"settings.dat.unreadable", users));
    ASSERT_TRUE(test::WriteFileBytes(data.Path() + L"keep.dat", users));
    ASSERT_TRUE(test::WriteFileBytes(data.Path() + L"threats.db", users));
    const Seen seen = RunToEnd(data.Path());
    ASSERT_FALSE(seen.finished.empty());
    EXPECT_EQ(seen.finished.back(), std::make_pair(false, !c.ok));
    EXPECT_EQ(test::ReadFileBytes(data.Path() + L"settings.dat.unreadable"), users);
    EXPECT_EQ(test::ReadFileBytes(data.Path() + L"keep.dat"), users);
    EXPECT_EQ(test::ReadFileBytes(data.Path() + L"threats.db"), users);
    EXPECT_TRUE(data.Database() == (c.ok ? a : kOldDatabase));
    std::vector<std::wstring> names{L"database.db", L"keep.dat", L"settings.dat.unreadable", L"threats.db"};
    if (c.ok) names.insert(names.begin() + 1, L"database.db.sig");
    EXPECT_EQ(data.Names(), names);
  }
}

// While it downloads, nobody else can delete, rename or write the run's file.
TEST_F(UpdateFilesTest, ADownloadCannotBeSwappedOrChangedWhileTheRunHasIt) {
  const std::string a = TestDatabase('A', 300'000);
  server_.SetList("a|");
  server_.SetFile("a", a);
  server_.SetFaults("a drip:16384:20\n");
  DataFolderScope data(kOldDatabase);
  int tried = 0;
  const Seen seen = RunToEnd(data.Path(), &CheckTestDatabase, [&](const std::wstring& text) {
    if (text != L"Downloading file a..." || tried) return;
    const std::vector<std::wstring> files = Downloads(data.Path());
    ASSERT_EQ(files.size(), 1u);
    ++tried;
    for (const DWORD access : {DWORD{DELETE}, DWORD{GENERIC_WRITE}}) {
      UniqueHandle other(::CreateFileW(files[0].c_str(), access,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
      EXPECT_FALSE(other) << "opened for " << access;
    }
    EXPECT_FALSE(::MoveFileExW(files[0].c_str(), (data.Path() + L"moved").c_str(), 0));
  });
  EXPECT_EQ(tried, 1);
  ASSERT_EQ(seen.finished.size(), 1u);
  EXPECT_EQ(seen.finished[0], std::make_pair(false, false));
  EXPECT_TRUE(data.Database() == a);
  EXPECT_EQ(data.Names(), (std::vector<std::wstring>{L"database.db", L"database.db.sig"}));
}

// Entry a went in, b could not: database.db changed, and that is announced.
TEST_F(UpdateFilesTest, ADatabaseChangeIsAnnouncedWhenALaterEntryFails) {
  const std::string a = TestDatabase('A', 10'000), b = TestDatabase('B', 200'000);
  server_.SetList("a|b|");
  server_.SetFile("a", a);
  server_.SetFile("b", b);
  server_.SetFaults("b drip:16384:10\n");
  DataFolderScope data(kOldDatabase);
  // While b downloads, a reader that shares deletion opens a's file: a can
  // still be moved over database.db, but an open database.db cannot be
  // replaced, so b's move fails after a's went in.
  UniqueHandle reader;
  const Seen seen = RunToEnd(data.Path(), &CheckTestDatabase, [&](const std::wstring& text) {
    if (text != L"Downloading file b..." || reader) return;
    const std::vector<std::wstring> files = Downloads(data.Path());
    ASSERT_EQ(files.size(), 2u);
    reader.reset(::CreateFileW(files[0].c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               0, nullptr));
  });
  ASSERT_TRUE(reader);
  reader.reset();
  EXPECT_TRUE(data.Database() == a) << "a is not in place";
  ASSERT_FALSE(seen.finished.empty());
  EXPECT_EQ(seen.finished.back(), std::make_pair(false, true));
  EXPECT_EQ(seen.databaseChanged, 1) << "database.db changed without DB_UPDATED";
  EXPECT_EQ(data.Signature(), server_.File("a.sig")) << "database.db keeps a's signature";
  EXPECT_EQ(data.Names(), (std::vector<std::wstring>{L"database.db", L"database.db.sig"}));
}

TEST_F(UpdateFilesTest, ASuccessfulRunAnnouncesTheChangeOnceAndAFailedOneNot) {
  server_.SetFile("a", TestDatabase('A', 1000));
  server_.SetFile("junk", std::string(1000, 'x'));
  for (const auto& [list, changes] : {std::pair{"a|", 1}, std::pair{"a|junk|", 0}, std::pair{"", 0}}) {
    SCOPED_TRACE(list);
    server_.SetList(list);
    DataFolderScope data(kOldDatabase);
    EXPECT_EQ(RunToEnd(data.Path()).databaseChanged, changes);
  }
}

// A fault that is no file error (here an allocation that fails in the check)
// still ends the run with a notice, so the wizard leaves its progress page.
TEST_F(UpdateFilesTest, ARunThatFaultsStillEndsWithANotice) {
  server_.SetList("a|");
  server_.SetFile("a", TestDatabase('A', 1000));
  DataFolderScope data(kOldDatabase);
  const Seen seen = RunToEnd(
      data.Path(), [](std::span<const uint8_t>) -> std::optional<std::wstring> { throw std::bad_alloc(); });
  ASSERT_EQ(seen.finished.size(), 1u);
  EXPECT_EQ(seen.finished[0], std::make_pair(false, true));
  EXPECT_EQ(seen.databaseChanged, 0);
  EXPECT_EQ(data.Database(), kOldDatabase);
  EXPECT_EQ(data.Names(), std::vector<std::wstring>{L"database.db"});
}

// A run cut short by the client's end leaves its downloads; the next run
// removes them, but no file that is not one, and none that a run still holds.
TEST_F(UpdateFilesTest, DownloadsLeftByAnEarlierRunGoAtTheNextRun) {
  server_.SetList("");
  DataFolderScope data(kOldDatabase);
  const std::wstring left1 = data.Path() + L"~velm-update-4242-1.part";
  const std::wstring left2 = data.Path() + L"~velm-update-77-12.part";
  const std::wstring held = data.Path() + L"~velm-update-4243-3.part";
  const std::vector<std::wstring> others{L"~velm-update-x-1.part", L"~velm-update-1-2.part.keep",
                                         L"other.part", L"~velm-update-1.part"};
  for (const auto& path : {left1, left2, held}) ASSERT_TRUE(test::WriteFileBytes(path, "partial download"));
  for (const auto& name : others) ASSERT_TRUE(test::WriteFileBytes(data.Path() + name, "not ours"));
  fs::create_directory(data.Path() + L"~velm-update-5-5.part");
  // Another client's run still going (another logon session): it holds its file.
  UniqueHandle other(::CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(other);
  const Seen seen = RunToEnd(data.Path());
  other.reset();
  ASSERT_EQ(seen.finished.size(), 1u);
  EXPECT_FALSE(fs::exists(left1));
  EXPECT_FALSE(fs::exists(left2));
  EXPECT_TRUE(fs::exists(held)) << "a file another run holds was removed";
  for (const auto& name : others) EXPECT_TRUE(fs::exists(data.Path() + name)) << Narrow(name);
  EXPECT_TRUE(fs::is_directory(data.Path() + L"~velm-update-5-5.part"));
  EXPECT_EQ(data.Database(), kOldDatabase);
}

}  // namespace
}  // namespace velm::test
