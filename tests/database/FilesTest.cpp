// The database's files in a data folder: what a load leaves there, that a
// refused container leaves nothing, and the one-step replacement of
// database.db. Natively on the file layer's POSIX side, under Wine on Win32.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "client/database/Database.h"
#include "tools/velmdb/DatabaseWriter.h"

namespace velm {
namespace {

namespace fs = std::filesystem;
using dbwriter::Bytes;

// The log lines sit in a file-level vector so that RecordLog, a plain function with no captured
// state, can be handed to SetLog. SetUp empties the vector before each test, and the refusal test
// empties it before each case.
std::vector<std::wstring> logLines;
// Each line is the text and the place joined by " at ". That is why the tests look for pieces such
// as "after Decrypt at UnpackDB", which span both parts.
void RecordLog(std::wstring_view text, std::wstring_view where) {
  logLines.push_back(std::wstring(text) + L" at " + std::wstring(where));
}

class DatabaseFilesTest : public ::testing::Test {
 protected:
  // Each test gets its own folder under the temp directory, named after the test. The folder is
  // removed first, so anything left by an earlier run cannot show up in Files() or be read by a
  // load.
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / (std::string("velm-db-") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    logLines.clear();
  }
  // The error_code overload makes a failed removal pass silently instead of throwing out of
  // teardown.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Appending an empty component makes the wide path end with a separator. The folder is handed to
  // TDataBase, CheckDatabaseIn and ReplaceDatabase in this form.
  std::wstring Folder() const { return (dir_ / "").wstring(); }
  std::wstring Path(const std::string& name) const { return (dir_ / name).wstring(); }

  // Opening without app mode truncates an existing file, so each call leaves exactly these bytes.
  void Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // If the file is missing, the stream fails to open and the iterator range is empty, so the
  // result is empty Bytes rather than an error.
  Bytes Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Every file below the folder, relative, with "/" between levels.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    // Folders are walked but only regular files are listed, so a folder left empty after a load
    // does not appear.
    for (const auto& entry : fs::recursive_directory_iterator(dir_))
      if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), dir_).generic_string());
    // Sorting makes the result independent of directory order, so it can be compared with a fixed
    // expected list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Each log line is searched for the text as a substring, so a match can start or end anywhere in
  // the line.
  bool Logged(std::wstring_view text) const {
    return std::any_of(logLines.begin(), logLines.end(),
                       [&](const std::wstring& line) { return line.find(text) != std::wstring::npos; });
  }

  // Each call builds a fresh database that decrypts with the product pass phrase, works in this
  // test's folder and reports through RecordLog into logLines.
  TDataBase Database() const {
    TDataBase db(kDatabasePassPhrase, Folder());
    db.SetLog(RecordLog);
    return db;
  }

  fs::path dir_;
};

// The plan holds one table, Threats, with a single Name value, plus two further stored files. The
// one with an empty folder goes into the data folder itself; the one whose folder is "help\\en" is
// written as help/en/topics.txt.
dbwriter::DatabasePlan GoodPlan() {
  dbwriter::DatabasePlan plan;
  plan.tables = {{"Threats", std::nullopt, {{"Name", {dbwriter::Utf16Le(u"Trojan.Agent")}}}}};
  plan.moreFiles = {{"", "readme.txt", {'h', 'i'}}, {"help\\en", "topics.txt", {'t'}}};
  return plan;
}

// After a successful load the folder holds the container, its decrypted companion and the further
// stored files, and nothing else. So any work file the load uses must be gone by then.
TEST_F(DatabaseFilesTest, LoadLeavesTheDecryptedCompanionAndTheFurtherStoredFilesOnly) {
  const Bytes file = dbwriter::BuildDatabase(GoodPlan(), kDatabasePassPhrase);
  Write("database.db", file);
  TDataBase db = Database();
  db.LoadDataBase(Path("database.db"));
  ASSERT_EQ(db.Tables().size(), 1u);
  EXPECT_EQ(db.Tables()[0]->Columns()[0]->Value(0), u"Trojan.Agent");
  // A record stored without a folder lies in the data folder itself.
  EXPECT_EQ(Files(), (std::vector<std::string>{"database.db", "database.db_decrypted.dat",
                                               "help/en/topics.txt", "readme.txt"}));
  EXPECT_EQ(Read("readme.txt"), (Bytes{'h', 'i'}));
  // The companion holds exactly the bytes that Decrypt returns for the same container.
  EXPECT_EQ(Read("database.db_decrypted.dat"), db.Decrypt(file));
  // Each step must appear somewhere in the log. The order of the steps is not checked.
  for (const wchar_t* step :
       {L"after Decrypt at UnpackDB", L"after SaveToFile at UnpackDB",
        L"before ZLib.DecompressFile at UnpackDB", L"after ZLib.DecompressFile at UnpackDB",
        L"after ZLib.ListStoredFiles at UnpackDB", L"LoadFromStream... at ServiceStart",
        L"completed at ServiceStart"})
    EXPECT_TRUE(Logged(step)) << ToUtf8(step);
}

// A db_unpacked.dat holding a table named Stale is planted before the load. The load must read its
// own freshly unpacked data, so Threats is found and Stale is not, and the planted file must be
// gone afterwards.
TEST_F(DatabaseFilesTest, AWorkFileLeftByAnInterruptedLoadIsNotReadInstead) {
  Write("db_unpacked.dat", dbwriter::WriteTableData({{"Stale", std::nullopt, {}}}));
  Write("database.db", dbwriter::BuildDatabase(GoodPlan(), kDatabasePassPhrase));
  TDataBase db = Database();
  db.LoadDataBase(Path("database.db"));
  EXPECT_NE(db.FindTable(L"Threats"), nullptr);
  EXPECT_EQ(db.FindTable(L"Stale"), nullptr);
  EXPECT_FALSE(fs::exists(dir_ / "db_unpacked.dat"));
}

TEST_F(DatabaseFilesTest, ARefusedContainerWritesNothingAndSaysWhyInTheLog) {
  struct Case {
    const char* what;
    Bytes file;
  };
  // Each refused plan is GoodPlan with one extra stored file: one whose folder is "..", one named
  // NUL.txt, and one named settings.dat.
  dbwriter::DatabasePlan traversal = GoodPlan();
  traversal.moreFiles.push_back({"..", "evil.exe", {'M', 'Z'}});
  dbwriter::DatabasePlan device = GoodPlan();
  device.moreFiles.push_back({"", "NUL.txt", {'x'}});
  dbwriter::DatabasePlan settings = GoodPlan();
  settings.moreFiles.push_back({"", "settings.dat", {'x'}});
  // The bomb is assembled by hand as a single record named threats.dat. It inflates to 256 MiB of
  // zeros plus one byte and is then encrypted directly, bypassing BuildDatabase.
  Bytes bomb;
  dbwriter::AppendRecord(bomb, "", "threats.dat", 0, dbwriter::DeflateZeros((size_t{256} << 20) + 1));
  const Case cases[] = {
      {"traversal", dbwriter::BuildDatabase(traversal, kDatabasePassPhrase)},
      {"device", dbwriter::BuildDatabase(device, kDatabasePassPhrase)},
      {"settings file", dbwriter::BuildDatabase(settings, kDatabasePassPhrase)},
      {"other key", dbwriter::BuildDatabase(GoodPlan(), u"another pass phrase")},
      {"bomb", dbwriter::EncryptDatabase(bomb, kDatabasePassPhrase)},
      {"empty", {}},
  };
  // The folder is not cleared between cases. Each case must leave only database.db, otherwise
  // every later case fails the Files() check as well.
  for (const Case& c : cases) {
    logLines.clear();
    Write("database.db", c.file);
    TDataBase db = Database();
    EXPECT_THROW(db.LoadDataBase(Path("database.db")), TDatabaseError) << c.what;
    // Only the container itself may remain. Refusal must therefore happen before anything is
    // written, including the decrypted companion.
    EXPECT_EQ(Files(), std::vector<std::string>{"database.db"}) << c.what;
    // The ".." case would put evil.exe in the parent of the test folder, so it is looked for there
    // in every case.
    EXPECT_FALSE(fs::exists(dir_.parent_path() / "evil.exe"));
    EXPECT_TRUE(Logged(L"DB file cant be unpacked: ")) << c.what;
  }
}

// A container the check accepts must load from the data folder, with the
// product's own files there, and leave those files as they were; one it
// refuses must not load either.
struct AgreementCase {
  // This is the case label shown in failure messages.
  const char* what;
  std::vector<dbwriter::StoredPlan> moreFiles;
  // This is whether CheckDatabaseBytes must accept the container and LoadDataBase must load it.
  bool accepted;
  // By default the table data is stored as threats.dat in the folder's root. A stored file of that
  // name, in any case, therefore collides with it.
  std::string dataFolder = {}, dataName = "threats.dat";
};

std::vector<AgreementCase> AgreementCases() {
  const Bytes x = {'x'};
  // A 100-character folder with a 27-character name is accepted, while the same folder with a
  // 28-character name is refused. The limit therefore lies between those two totals.
  const std::string longFolder(100, 'f');
  return {
      {"plain names", {{"", "readme.txt", x}, {"help\\en", "topics.txt", x}}, true},
      {"one folder in two cases", {{"Help", "a.txt", x}, {"help", "b.txt", x}}, true},
      {"a tilde outside the short form", {{"", "list~of~threats.txt", x}, {"", "~old.list.txt", x}}, true},
      {"a name at the length limit", {{longFolder, std::string(27, 'n'), x}}, true},
      {"the same name twice", {{"", "threats.dat", x}}, false},
      {"the same name in another case", {{"", "THREATS.DAT", x}}, false},
      {"the same folder file in another case", {{"n", "a.txt", x}, {"N", "A.TXT", x}}, false},
      {"a folder where a record is a file", {{"threats.dat", "x", x}}, false},
      {"a folder where a later record is a file", {{"notes", "a.txt", x}, {"", "NOTES", x}}, false},
      {"a deeper folder where a record is a file", {{"a", "b", x}, {"A\\b\\c", "d", x}}, false},
      {"a folder where the settings are", {{"settings.dat", "x", x}}, false},
      {"a folder where the backup is", {{"DB_BACKUP.DB\\sub", "x", x}}, false},
      {"the table data below the settings", {}, false, "settings.dat", "x"},
      {"a short-name form", {{"", "THREAT~1.DAT", x}}, false},
      {"a short-name form of Wine's kind", {{"", "DB_B~HJF.DB", x}}, false},
      {"a short-name form as a folder", {{"DATABA~1", "x", x}}, false},
      {"a character beyond ASCII",
       {{"",
         "thr\xe9"
         "ats.dat",
         x}},
       false},
      {"a name past the length limit", {{longFolder, std::string(28, 'n'), x}}, false},
  };
}

// For every case the folder is rebuilt with lowercase settings.dat and db_backup.db. The load must
// succeed exactly when the check accepts, and the two product files must stay byte for byte as
// written either way. Cases such as "DB_BACKUP.DB\\sub" collide with them only when case is
// ignored.
TEST_F(DatabaseFilesTest, WhatTheCheckAcceptsLoadsAndWhatItRefusesDoesNot) {
  const Bytes settings = {'s', 'e', 't'}, backup = {'b', 'a', 'k'};
  for (const AgreementCase& c : AgreementCases()) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Write("settings.dat", settings);
    Write("db_backup.db", backup);
    dbwriter::DatabasePlan plan = GoodPlan();
    plan.moreFiles = c.moreFiles;
    plan.dataFolder = c.dataFolder;
    plan.dataName = c.dataName;
    const Bytes file = dbwriter::BuildDatabase(plan, kDatabasePassPhrase);
    // An empty optional means accepted; otherwise it carries the reason, which is printed on
    // failure.
    const auto error = CheckDatabaseBytes(file);
    EXPECT_EQ(!error, c.accepted) << c.what << ": " << (error ? ToUtf8(*error) : "accepted");
    Write("database.db", file);
    TDataBase db = Database();
    bool loaded = false;
    // Any std::exception counts as a failed load, not only TDatabaseError, so every kind of
    // failure is compared with the check's verdict.
    try {
      db.LoadDataBase(Path("database.db"));
      loaded = true;
    } catch (const std::exception&) {
    }
    EXPECT_EQ(loaded, !error) << c.what;
    if (loaded) {
      EXPECT_NE(db.FindTable(L"Threats"), nullptr) << c.what;
    }
    EXPECT_EQ(Read("settings.dat"), settings) << c.what;
    EXPECT_EQ(Read("db_backup.db"), backup) << c.what;
  }
}

// What an earlier load or another writer left in the data folder: the check
// against the folder agrees with the load there.
TEST_F(DatabaseFilesTest, TheCheckInTheDataFolderAgreesWithTheLoadThere) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> leave;
    bool accepted;
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&) {}, true},
      {"the same stored file", [](const fs::path& d) { std::ofstream(d / "readme.txt") << "old"; }, true},
      {"a file where a folder goes",
       [](const fs::path& d) { std::ofstream(d / "help") << "a stored file of an earlier database"; }, false},
      {"a deeper file where a folder goes",
       [](const fs::path& d) {
         fs::create_directories(d / "help");
         std::ofstream(d / "help" / "en") << "x";
       },
       false},
      {"a folder where a file goes", [](const fs::path& d) { fs::create_directories(d / "readme.txt"); },
       false},
      {"a read-only file where a file goes",
       [](const fs::path& d) {
         std::ofstream(d / "readme.txt") << "old";
         fs::permissions(d / "readme.txt",
                         fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                         fs::perm_options::remove);
       },
       false},
  };
  // The same container serves every case, and its bytes alone must pass. Any refusal in the loop
  // therefore comes from what the case left in the folder.
  const Bytes file = dbwriter::BuildDatabase(GoodPlan(), kDatabasePassPhrase);
  ASSERT_EQ(CheckDatabaseBytes(file), std::nullopt);
  for (const Case& c : cases) {
    // Write permission is restored before removal, because a read-only file left by the previous
    // case could otherwise stop remove_all on Win32.
    if (fs::exists(dir_ / "readme.txt"))
      fs::permissions(dir_ / "readme.txt", fs::perms::owner_write, fs::perm_options::add);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    c.leave(dir_);
    Write("database.db", file);
    // Unlike CheckDatabaseBytes, this check also looks at the folder. A writable readme.txt
    // already there is accepted, while a file, a folder or a read-only file in the way is refused.
    const auto error = CheckDatabaseIn(file, Folder());
    EXPECT_EQ(!error, c.accepted) << c.what << ": " << (error ? ToUtf8(*error) : "accepted");
    TDataBase db = Database();
    bool loaded = false;
    try {
      db.LoadDataBase(Path("database.db"));
      loaded = true;
    } catch (const std::exception&) {
    }
    EXPECT_EQ(loaded, !error) << c.what;
  }
  // Write permission is restored once more after the last case, so TearDown can delete the folder.
  if (fs::exists(dir_ / "readme.txt"))
    fs::permissions(dir_ / "readme.txt", fs::perms::owner_write, fs::perm_options::add);
}

// With no container at all, the load throws and logs the full path with the Decrypt step. It also
// creates nothing in the folder.
TEST_F(DatabaseFilesTest, AMissingFileIsLoggedAndTheLoadFails) {
  TDataBase db = Database();
  EXPECT_THROW(db.LoadDataBase(Path("database.db")), TDatabaseError);
  EXPECT_TRUE(Logged(L"DB file cant be decrypted = " + Path("database.db") + L" at TDataBase.Decrypt"));
  EXPECT_TRUE(Files().empty());
}

// The first replace moves download.tmp over database.db and the source disappears. The second also
// passes a database, which must then hold the newly placed file's tables.
TEST_F(DatabaseFilesTest, ReplaceMovesTheNewFileInPlaceAndLoadsItWhenAskedTo) {
  Write("database.db", {'o', 'l', 'd'});
  const Bytes fresh = dbwriter::BuildDatabase(GoodPlan(), kDatabasePassPhrase);
  Write("download.tmp", fresh);
  EXPECT_TRUE(ReplaceDatabase(Path("download.tmp"), Folder()));
  EXPECT_EQ(Read("database.db"), fresh);
  EXPECT_FALSE(fs::exists(dir_ / "download.tmp"));

  Write("second.tmp", fresh);
  TDataBase db = Database();
  EXPECT_TRUE(ReplaceDatabase(Path("second.tmp"), Folder(), &db));
  EXPECT_NE(db.FindTable(L"Threats"), nullptr);
}

// A missing source leaves the old database as it was. A folder named database.db blocks the move
// and the source stays. A file that is moved in but fails to load still makes ReplaceDatabase
// return false.
TEST_F(DatabaseFilesTest, AFailedReplaceKeepsTheOldDatabaseAndSaysSo) {
  Write("database.db", {'o', 'l', 'd'});
  EXPECT_FALSE(ReplaceDatabase(Path("missing.tmp"), Folder()));
  EXPECT_EQ(Read("database.db"), (Bytes{'o', 'l', 'd'}));

  // A database.db that cannot be replaced (here a folder of that name).
  fs::create_directories(dir_ / "blocked" / "database.db");
  Write("download.tmp", {'n', 'e', 'w'});
  EXPECT_FALSE(ReplaceDatabase(Path("download.tmp"), (dir_ / "blocked" / "").wstring()));
  EXPECT_EQ(Read("download.tmp"), (Bytes{'n', 'e', 'w'}));

  // A new file that is in place but does not load is a failed replace too.
  Write("broken.tmp", {'x', 'y', 'z'});
  TDataBase db = Database();
  EXPECT_FALSE(ReplaceDatabase(Path("broken.tmp"), Folder(), &db));
}

}  // namespace
}  // namespace velm
