// Hostile and damaged database files: every one is refused with a readable
// reason, without a crash and without an allocation the file's size does not
// justify.
#include <gtest/gtest.h>

#include <random>

#include "client/database/Database.h"
#include "client/database/PackedContainer.h"
#include "client/database/StoredName.h"
#include "tests/database/AllocationProbe.h"
#include "tools/velmdb/DatabaseWriter.h"

namespace velm {
namespace {

using dbwriter::AppendInt32;
using dbwriter::AppendName;
using dbwriter::AppendValue;
using dbwriter::Bytes;

// One MiB: the largest single allocation the fault tests allow, far below what the counts in their
// files claim.
constexpr size_t kSmallAllocation = size_t{1} << 20;

// A valid database with one table "Threats" whose column "Name" holds two UTF-16LE values. It must
// load, and every shorter prefix of it must fail.
Bytes GoodFile() {
  dbwriter::DatabasePlan plan;
  plan.tables = {{"Threats",
                  std::nullopt,
                  {{"Name", {dbwriter::Utf16Le(u"Trojan.Agent"), dbwriter::Utf16Le(u"Worm")}}}}};
  return dbwriter::BuildDatabase(plan, kDatabasePassPhrase);
}

// A file whose container holds one record, as given.
Bytes FileWithRecord(std::string_view folder, std::string_view name, int32_t unpackedSize,
                     const Bytes& packed) {
  // Builds a container of exactly one record with the given folder, name, stated unpacked size and
  // packed bytes, without checking them against each other. It then encrypts the container with
  // the product's pass phrase, so the load gets as far as reading the record.
  Bytes container;
  dbwriter::AppendRecord(container, folder, name, unpackedSize, packed);
  return dbwriter::EncryptDatabase(std::move(container), kDatabasePassPhrase);
}

// Stores table data as the single record threats.dat, with its real size and deflated bytes, so
// only the table data itself can be at fault.
Bytes FileWithTableData(const Bytes& tableData) {
  return FileWithRecord("", "threats.dat", static_cast<int32_t>(tableData.size()),
                        dbwriter::Deflate(tableData));
}

// Returns the load error, or a marker text when the file loaded. A test that searches the result
// for an expected reason then fails on a load that succeeded.
std::wstring LoadError(const Bytes& file) {
  const auto error = CheckDatabaseBytes(file);
  return error ? *error : L"(it loaded)";
}

// An empty result from StoredNameFault means the name passes. The cases cover path parts that
// climb or are empty, colons, slashes inside a name, and control, wildcard and non-ASCII
// characters. They also cover a trailing dot or space and device names in any case and with any
// extension, while COM10 and CONSOLE pass. Further cases are the product's own files and their
// working copies, names shaped like THREAT~1, and length: folder 100 plus name 27 passes, plus 28
// fails.
TEST(StoredNames, OnlyPlainNamesOutsideTheProductsOwnFilesPass) {
  struct Case {
    std::wstring folder, name;
    bool passes;
  };
  const Case cases[] = {
      {L"", L"threats.dat", true},
      {L"notes", L"readme.txt", true},
      {L"a\\b", L"c.txt", true},
      {L"", L".hidden", true},
      {L"", L"CONSOLE.txt", true},
      {L"", L"COM10", true},
      {L"", L"nul_file", true},
      {L"", L"db.dat.bak", true},
      {L"", L"", false},
      {L"", L".", false},
      {L"", L"..", false},
      {L"..", L"evil.exe", false},
      {L"..\\..", L"evil.exe", false},
      {L"a\\..", L"x", false},
      {L"a\\\\b", L"x", false},
      {L"\\", L"x", false},
      {L"C:", L"x", false},
      {L"", L"a/b", false},
      {L"", L"a\\b", false},
      {L"", L"C:x", false},
      {L"", L"x:stream", false},
      {L"",
       L"a\x01"
       L"b",
       false},
      {L"", L"tab\there", false},
      {L"", L"a*b", false},
      {L"", L"a?b", false},
      {L"", L"a|b", false},
      {L"", L"a<b", false},
      {L"", L"a\"b", false},
      {L"", L"name.", false},
      {L"", L"name ", false},
      {L"", L"CON", false},
      {L"", L"con.txt", false},
      {L"", L"Nul", false},
      {L"", L"nul.tar.gz", false},
      {L"", L"PRN", false},
      {L"", L"AUX.log", false},
      {L"", L"COM1", false},
      {L"", L"com9.dat", false},
      {L"", L"LPT1", false},
      {L"", L"lpt0.x", false},
      {L"", L"COM\u00b9", false},
      {L"", L"CONIN$", false},
      {L"", L"conout$", false},
      {L"", L"CON .txt", false},
      {L"nul", L"x.txt", false},
      {L"", L"database.db", false},
      {L"", L"SETTINGS.DAT", false},
      {L"", L"db_backup.db", false},
      {L"", L"db_unpacked.dat", false},
      {L"", L"database.db_decrypted.dat", false},
      {L"settings.dat", L"x", false},
      {L"", L"settings.dat.unreadable", false},
      {L"", L"Database.db.1234.5.tmp", false},
      {L"settings.dat.unreadable", L"x", false},
      {L"", L"settings.datx", true},
      {L"", L"my.settings.dat", true},
      {L"Db_Backup.db\\deeper", L"x", false},
      {L"notes\\settings.dat", L"x", true},
      {L"", L"THREAT~1.DAT", false},
      {L"", L"DB_B~HJF.DB", false},
      {L"", L"threat~1", false},
      {L"DATABA~1", L"x", false},
      {L"", L"list~of~threats.txt", true},
      {L"", L"a~b.c.d", true},
      {L"", L"thr\u00e9ats.dat", false},
      {L"", L"threats\u0130.dat", false},
      {L"", L"del\x7f", false},
      {std::wstring(100, L'f'), std::wstring(27, L'n'), true},
      {std::wstring(100, L'f'), std::wstring(28, L'n'), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StoredNameFault(c.folder, c.name).empty(), c.passes)
        << "folder \"" << ToUtf8(c.folder) << "\" name \"" << ToUtf8(c.name) << "\"";
}

// Names conflict when they are equal ignoring case, or when one is a folder of the other. "a\b\c"
// against "A\B" conflicts, while "a\b" against "a\bc" does not, since "bc" is a different part. An
// empty result means no conflict.
TEST(StoredNames, NamesThatAreOneFileOrAFileAndAFolderConflict) {
  struct Case {
    std::vector<std::wstring> names;
    bool conflict;
  };
  const Case cases[] = {
      {{L"threats.dat", L"readme.txt", L"help\\en\\a.txt", L"Help\\b.txt"}, false},
      {{L"threats.dat", L"threats.dat"}, true},
      {{L"threats.dat", L"THREATS.DAT"}, true},
      {{L"threats.dat", L"threats.dat\\x"}, true},
      {{L"a\\b\\c", L"A\\B"}, true},
      {{L"a\\b", L"a\\bc"}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StoredNamesConflict(c.names).empty(), !c.conflict) << ToUtf8(c.names.back());
}

// Each refused folder and name is stored first as the second of two extra files, after a good one,
// and then as the table data's own name. Both loads must report "is refused", so one bad record
// fails the whole read.
TEST(StoredNames, ARefusedNameInAnyRecordFailsTheWholeRead) {
  const std::pair<std::string, std::string> refused[] = {{"..\\..\\Users\\me", "evil.exe"},
                                                         {"", "C:\\x"},
                                                         {"", "/x"},
                                                         {"", "CON"},
                                                         {"", ""},
                                                         {"", "settings.dat"}};
  for (const auto& [folder, name] : refused) {
    dbwriter::DatabasePlan plan;
    plan.tables = {};
    plan.moreFiles = {{"", "fine.txt", {'x'}}, {folder, name, {'x'}}};
    const std::wstring error = LoadError(dbwriter::BuildDatabase(plan, kDatabasePassPhrase));
    EXPECT_NE(error.find(L"is refused"), std::wstring::npos) << ToUtf8(error);
    // The table data's own name is checked the same way.
    plan.moreFiles.clear();
    plan.dataFolder = folder;
    plan.dataName = name;
    EXPECT_NE(LoadError(dbwriter::BuildDatabase(plan, kDatabasePassPhrase)).find(L"is refused"),
              std::wstring::npos);
  }
}

// The refused name holds CR and LF. The error text must carry neither, so a stored name cannot
// start a new line in the log.
TEST(StoredNames, ControlCharactersOfARefusedNameDoNotReachTheLog) {
  const std::wstring error =
      LoadError(FileWithRecord("", "a\r\nfake log line", 1, dbwriter::Deflate(Bytes{1})));
  EXPECT_EQ(error.find_first_of(L"\r\n"), std::wstring::npos) << ToUtf8(error);
}

// Each case states a count or length of INT32_MAX, followed by little or no data. The load must
// throw, and the probe's largest single allocation must stay under 1 MiB. This must hold both for
// the table data alone and through the whole file read.
TEST(OversizedCounts, FailBeforeAnythingIsAllocatedForThem) {
  struct Case {
    const char* what;
    Bytes tableData;
  };
  std::vector<Case> cases;
  // Table data head: one table named T with the given column and row counts, and nothing after it.
  auto table = [](int32_t columns, int32_t rows) {
    Bytes data;
    AppendInt32(data, 1);
    AppendName(data, "T");
    AppendInt32(data, columns);
    AppendInt32(data, rows);
    return data;
  };
  {
    Bytes data;
    AppendInt32(data, INT32_MAX);
    AppendName(data, "T");
    cases.push_back({"table count", data});
  }
  cases.push_back({"column count", table(INT32_MAX, 1)});
  {
    Bytes data = table(1, 1);
    AppendName(data, "C");
    AppendInt32(data, INT32_MAX);
    AppendValue(data, dbwriter::Utf16Le(u"v"));
    cases.push_back({"value count", data});
  }
  {
    Bytes data = table(1, 1);
    AppendName(data, "C");
    AppendInt32(data, 1);
    AppendInt32(data, INT32_MAX);
    // The 40 bytes let the value begin, but fall far short of the INT32_MAX length it states.
    data.insert(data.end(), 40, 'x');
    cases.push_back({"value length", data});
  }
  {
    Bytes data;
    AppendInt32(data, 1);
    AppendInt32(data, INT32_MAX);  // table name length
    data.insert(data.end(), 40, 'x');
    cases.push_back({"name length", data});
  }
  for (const Case& c : cases) {
    TDataBase db;
    test::AllocationProbe probe;
    EXPECT_THROW(db.LoadFromStream(c.tableData), TDatabaseError) << c.what;
    EXPECT_LT(probe.Largest(), kSmallAllocation) << c.what;
    // The same through the whole read.
    const Bytes file = FileWithTableData(c.tableData);
    test::AllocationProbe fileProbe;
    EXPECT_NE(CheckDatabaseBytes(file), std::nullopt) << c.what;
    EXPECT_LT(fileProbe.Largest(), kSmallAllocation) << c.what;
  }
}

// A packed size of INT32_MAX with only 100 bytes left must fail as running past the end, without a
// large allocation. A stated unpacked size of INT32_MAX over tiny real data must load while
// allocating only for what actually unpacks.
TEST(OversizedCounts, PackedSizeBeyondTheFileFailsAndARecordedSizeIsNoReason) {
  {
    Bytes container;
    dbwriter::AppendRecord(container, "", "threats.dat", 10, Bytes{});
    // Drops the record's last four bytes, which with an empty payload hold its packed size, and
    // writes INT32_MAX in their place.
    container.resize(container.size() - 4);
    AppendInt32(container, INT32_MAX);  // packed size
    container.insert(container.end(), 100, 0);
    const Bytes file = dbwriter::EncryptDatabase(container, kDatabasePassPhrase);
    test::AllocationProbe probe;
    const std::wstring error = LoadError(file);
    EXPECT_NE(error.find(L"packed data runs past the end"), std::wstring::npos) << ToUtf8(error);
    EXPECT_LT(probe.Largest(), kSmallAllocation);
  }
  {
    Bytes data;
    AppendInt32(data, 0);
    const Bytes file = FileWithRecord("", "threats.dat", INT32_MAX, dbwriter::Deflate(data));
    test::AllocationProbe probe;
    EXPECT_EQ(CheckDatabaseBytes(file), std::nullopt);
    EXPECT_LT(probe.Largest(), kSmallAllocation);
  }
}

// One stored value in a table of INT32_MAX rows. Count reports the row count and the last row
// reads empty, yet no allocation reaches 1 MiB. The rows past the stored values are padding and
// are not stored.
TEST(OversizedCounts, AHugeRowCountPadsWithoutStoringThePadding) {
  Bytes data;
  AppendInt32(data, 1);
  AppendName(data, "T");
  AppendInt32(data, 1);
  AppendInt32(data, INT32_MAX);
  AppendName(data, "C");
  AppendInt32(data, 1);
  AppendValue(data, dbwriter::Utf16Le(u"v"));
  TDataBase db;
  test::AllocationProbe probe;
  db.LoadFromStream(data);
  EXPECT_LT(probe.Largest(), kSmallAllocation);
  const TColumn& column = *db.Tables()[0]->Columns()[0];
  EXPECT_EQ(column.Count(), size_t{INT32_MAX});
  EXPECT_EQ(column.Value(INT32_MAX - 1), u"");
}

// A 260 KB file whose table data (255 MiB) is one column of empty values,
// recorded as 2 GiB unpacked: the check keeps nothing of it and allocates no
// block that the bytes read so far do not justify.
// Table data of one column of empty values, `zeros` bytes of them.
Bytes EmptyValuesHead(uint64_t zeros) {
  // The head states zeros / 4 values, each four zero bytes, which the zeros deflated after the
  // head supply. For 255 MiB that is 66846720 values.
  Bytes head;
  AppendInt32(head, 1);
  AppendName(head, "T");
  AppendInt32(head, 1);
  AppendInt32(head, 0);
  AppendName(head, "C");
  // The count must fit in int32_t. Both callers pass at most 255 MiB, well within it.
  AppendInt32(head, static_cast<int32_t>(zeros / 4));
  return head;
}

// The file is under 300 KiB but unpacks to over 255 MiB, and its record states INT32_MAX. The
// check must pass while the probe's Peak stays under 1 MiB.
TEST(Memory, AHostileSmallFileIsCheckedInFixedBuffers) {
  const uint64_t zeros = uint64_t{255} << 20;
  const Bytes file = FileWithRecord("", "threats.dat", INT32_MAX,
                                    dbwriter::DeflateZerosAfter(EmptyValuesHead(zeros), zeros));
  ASSERT_LT(file.size(), size_t{300} << 10);
  test::AllocationProbe probe;
  EXPECT_EQ(CheckDatabaseBytes(file), std::nullopt);
  EXPECT_LT(probe.Peak(), kSmallAllocation);
}

TEST(Memory, TheLoadAllocatesNoBlockBeyondTheDataItRead) {
  // The load keeps the table data, in blocks no larger than what arrived
  // before each, then joined: no block beyond the data itself, whatever size
  // the record states.
  const uint64_t zeros = uint64_t{32} << 20;
  const Bytes head = EmptyValuesHead(zeros);
  const Bytes file = FileWithRecord("", "threats.dat", INT32_MAX, dbwriter::DeflateZerosAfter(head, zeros));
  TDataBase db;
  test::AllocationProbe probe;
  db.LoadFromFileBytes(file);
  // The largest block may be as big as the whole table data, 32 MiB plus the head, but not the
  // INT32_MAX the record states.
  EXPECT_LE(probe.Largest(), zeros + head.size());
  // 32 MiB of zeros is 8388608 stored values, all empty.
  EXPECT_EQ(db.Tables()[0]->Columns()[0]->StoredCount(), zeros / 4);
  EXPECT_EQ(db.Tables()[0]->Columns()[0]->Value(zeros / 4 - 1), u"");
}

// 70 stored values, with value 17 empty, in a table of 80 rows. The empty value in the middle must
// not shift its neighbours, and rows 70 to 79 read as empty padding.
TEST(Memory, EveryValueReadsBackBetweenTheOffsetsKept) {
  std::vector<Bytes> values;
  for (int i = 0; i < 70; ++i) values.push_back(dbwriter::Utf16LeFromUtf8("value " + std::to_string(i)));
  values[17] = {};
  dbwriter::DatabasePlan plan;
  plan.tables = {{"T", 80, {{"C", values}}}};
  TDataBase db;
  db.LoadFromFileBytes(dbwriter::BuildDatabase(plan, kDatabasePassPhrase));
  const TColumn& column = *db.Tables()[0]->Columns()[0];
  ASSERT_EQ(column.StoredCount(), 70u);
  ASSERT_EQ(column.Count(), 80u);
  for (size_t i = 0; i < 80; ++i) {
    const std::string text = i < 70 && i != 17 ? "value " + std::to_string(i) : "";
    EXPECT_EQ(column.Value(i), std::u16string(text.begin(), text.end())) << i;
  }
}

// First, one record whose zeros unpack to one byte over kMaxUnpackedSize. Then two stored files of
// half the cap each follow valid table data. The cap counts the total across records, so with
// threats.dat's four bytes the total crosses it inside b.bin, which the error names.
TEST(Unpacking, AZlibBombFailsAtTheCapEvenSpreadOverTwoStoredFiles) {
  const std::wstring single =
      LoadError(FileWithRecord("", "threats.dat", 1000, dbwriter::DeflateZeros(kMaxUnpackedSize + 1)));
  EXPECT_NE(single.find(L"unpacks to more than 256 MiB"), std::wstring::npos) << ToUtf8(single);

  Bytes container;
  Bytes tableData;
  AppendInt32(tableData, 0);
  dbwriter::AppendRecord(container, "", "threats.dat", 4, dbwriter::Deflate(tableData));
  dbwriter::AppendRecord(container, "", "a.bin", 0, dbwriter::DeflateZeros(kMaxUnpackedSize / 2));
  dbwriter::AppendRecord(container, "", "b.bin", 0, dbwriter::DeflateZeros(kMaxUnpackedSize / 2));
  const std::wstring spread = LoadError(dbwriter::EncryptDatabase(container, kDatabasePassPhrase));
  EXPECT_NE(spread.find(L"\"b.bin\": unpacks to more than 256 MiB"), std::wstring::npos) << ToUtf8(spread);
}

// Four broken payloads for a stated size of 4. Cutting three bytes ends early. Flipping the last
// byte breaks zlib's Adler-32 check value. Raw bytes lack the zlib header, and an empty payload
// ends at once.
TEST(Unpacking, BrokenPackedDataIsRefused) {
  Bytes tableData;
  AppendInt32(tableData, 0);
  const Bytes packed = dbwriter::Deflate(tableData);
  Bytes cut(packed.begin(), packed.end() - 3);
  Bytes flipped = packed;
  flipped[flipped.size() - 1] ^= 1;  // the check value
  Bytes raw = tableData;             // not zlib at all
  const std::pair<Bytes, const wchar_t*> cases[] = {{cut, L"ends early"},
                                                    {flipped, L"not valid zlib data"},
                                                    {raw, L"not valid zlib data"},
                                                    {Bytes{}, L"ends early"}};
  for (const auto& [data, reason] : cases) {
    const std::wstring error = LoadError(FileWithRecord("", "threats.dat", 4, data));
    EXPECT_NE(error.find(reason), std::wstring::npos) << ToUtf8(error);
  }
}

// A file built under another pass phrase fails under the product's with a reason naming another
// key. It loads when checked with its own phrase, so the key is the only cause of the refusal.
TEST(DamagedFiles, AnotherKeyIsNamedAsALikelyReason) {
  dbwriter::DatabasePlan plan;
  plan.tables = {{"T", std::nullopt, {}}};
  const Bytes file = dbwriter::BuildDatabase(plan, u"not the product's pass phrase");
  EXPECT_NE(LoadError(file).find(L"another key"), std::wstring::npos) << ToUtf8(LoadError(file));
  EXPECT_EQ(CheckDatabaseBytes(file, u"not the product's pass phrase"), std::nullopt);
}

// Every length from 0 up to one byte short of the good file must fail, so no cut-off file loads.
TEST(DamagedFiles, EveryShorterPrefixOfAFileFails) {
  const Bytes file = GoodFile();
  ASSERT_EQ(CheckDatabaseBytes(file), std::nullopt);
  for (size_t length = 0; length < file.size(); ++length)
    EXPECT_NE(CheckDatabaseBytes(std::span(file).first(length)), std::nullopt) << length;
}

TEST(DamagedFiles, NoiseAndPlainTextAreRefused) {
  // A fixed seed makes the noise, and any failure on it, the same on every run.
  std::mt19937 random(42);
  for (size_t size : {1u, 7u, 8u, 100u, 4096u, 100000u}) {
    Bytes noise(size);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
    EXPECT_NE(CheckDatabaseBytes(noise), std::nullopt) << size;
  }
  const std::string html = "<html><body>Please log in to the hotel network</body></html>";
  EXPECT_NE(CheckDatabaseBytes(Bytes(html.begin(), html.end())), std::nullopt);
  // An unencrypted container is noise to the decryption as well.
  Bytes tableData;
  AppendInt32(tableData, 0);
  EXPECT_NE(CheckDatabaseBytes(dbwriter::PackContainer({{"", "threats.dat", tableData}})), std::nullopt);
}

// Empty input must fail with the reason that no stored file is present.
TEST(DamagedFiles, EmptyFileHasNoStoredFile) {
  EXPECT_NE(LoadError({}).find(L"holds no stored file"), std::wstring::npos);
}

}  // namespace
}  // namespace velm
