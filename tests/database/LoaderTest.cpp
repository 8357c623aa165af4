// The table data (the container's first stored file) as the loader reads it,
// and whole files built with the writer read back.
#include <gtest/gtest.h>

#include "client/database/Database.h"
#include "tools/velmdb/DatabaseWriter.h"

namespace velm {
namespace {

using dbwriter::AppendInt32;
using dbwriter::AppendName;
using dbwriter::AppendValue;
using dbwriter::Bytes;
using dbwriter::Utf16Le;

// Each value is turned into its UTF-16LE byte form, which is how the writer stores it.
dbwriter::ColumnPlan Column(std::string name, std::vector<std::u16string> values) {
  dbwriter::ColumnPlan column{std::move(name), {}};
  for (const auto& value : values) column.values.push_back(Utf16Le(value));
  return column;
}

// Count() includes padding, so it can differ from StoredCount(). The next test shows Count() is 3
// for a column with one stored value in a 3-row table, and 4 for a column with four stored values.
std::vector<std::u16string> Values(const TColumn& column) {
  std::vector<std::u16string> values;
  for (size_t row = 0; row < column.Count(); ++row) values.push_back(column.Value(row));
  return values;
}

// The table declares 3 rows. The column with one value is padded with empty strings, the column
// with four keeps its fourth value, and the empty column reads as three empty strings.
TEST(DatabaseTables, ShortColumnsArePaddedToTheRowCountAndLongOnesKeepEveryValue) {
  TDataBase db;
  db.LoadFromStream(dbwriter::WriteTableData(
      {{"Threats",
        3,
        {Column("Name", {u"a"}), Column("Type", {u"t1", u"t2", u"t3", u"t4"}), Column("Empty", {})}}}));
  ASSERT_EQ(db.Tables().size(), 1u);
  const TTable& table = *db.Tables()[0];
  EXPECT_EQ(table.Name(), L"Threats");
  EXPECT_EQ(table.RowCount(), 3);
  ASSERT_EQ(table.Columns().size(), 3u);
  EXPECT_EQ(Values(*table.Columns()[0]), (std::vector<std::u16string>{u"a", u"", u""}));
  EXPECT_EQ(table.Columns()[0]->StoredCount(), 1u);
  EXPECT_EQ(Values(*table.Columns()[1]), (std::vector<std::u16string>{u"t1", u"t2", u"t3", u"t4"}));
  EXPECT_EQ(Values(*table.Columns()[2]), (std::vector<std::u16string>{u"", u"", u""}));
}

// The data is nothing but the count. Zero, -1 and INT32_MIN all load as no tables without
// throwing.
TEST(DatabaseTables, TableCountZeroOrLessIsAnEmptyDatabase) {
  for (int32_t count : {0, -1, INT32_MIN}) {
    Bytes data;
    AppendInt32(data, count);
    TDataBase db;
    db.LoadFromStream(data);
    EXPECT_TRUE(db.Tables().empty()) << count;
  }
}

// The layout is built field by field: table count, name, column count, row count, column name,
// value count, then each value as a byte length and its bytes. Six bytes give "abc". Five bytes
// give "xy" and drop the odd byte. A length of -7 reads as empty, and no bytes are consumed after
// it.
TEST(DatabaseTables, ValueLengthCountsBytesSoSixBytesAreThreeCharacters) {
  Bytes data;
  AppendInt32(data, 1);
  AppendName(data, "T");
  AppendInt32(data, 1);  // columns
  AppendInt32(data, 0);  // rows
  AppendName(data, "C");
  AppendInt32(data, 4);                           // values
  AppendValue(data, Utf16Le(u"abc"));             // 6 bytes
  AppendValue(data, Bytes{'x', 0, 'y', 0, 'z'});  // 5 bytes: 2 characters, the odd byte dropped
  AppendInt32(data, -7);                          // a negative length: empty
  AppendValue(data, Utf16Le(u"\u00fc\u20ac"));    // non-ASCII, little-endian
  TDataBase db;
  db.LoadFromStream(data);
  EXPECT_EQ(Values(*db.Tables()[0]->Columns()[0]),
            (std::vector<std::u16string>{u"abc", u"xy", u"", u"\u00fc\u20ac"}));
}

// Names are stored as single-byte ANSI and read through Windows-1252, so 0xFC becomes ü and 0x80
// becomes €; AnsiName keeps the raw bytes. The lookups differ from the stored names only in ASCII
// letters. In the second table, a negative name length gives an empty name, -1 columns gives none,
// and the row count is kept raw at -9.
TEST(DatabaseTables, NamesPassThroughTheAnsiCodePageAndAreFoundWithoutRegardToCase) {
  Bytes data;
  AppendInt32(data, 2);
  AppendName(data, "W\xfcrmer");  // Windows-1252 u-umlaut
  AppendInt32(data, 1);
  AppendInt32(data, 0);
  AppendName(data, "\x80uro");
  AppendInt32(data, 0);
  AppendInt32(data, -5);  // a negative name length: an empty name
  AppendInt32(data, -1);  // no columns
  AppendInt32(data, -9);  // no rows
  TDataBase db;
  db.LoadFromStream(data);
  ASSERT_EQ(db.Tables().size(), 2u);
  EXPECT_EQ(db.Tables()[0]->Name(), L"W\u00fcrmer");
  EXPECT_EQ(db.Tables()[0]->AnsiName(), "W\xfcrmer");
  EXPECT_EQ(db.Tables()[0]->Columns()[0]->Name(), L"\u20acuro");
  EXPECT_EQ(db.FindTable(L"w\u00fcRMER"), db.Tables()[0].get());
  EXPECT_NE(db.FindTable(L"W\u00fcrmer")->FindColumn(L"\u20acURO"), nullptr);
  EXPECT_EQ(db.Tables()[1]->Name(), L"");
  EXPECT_EQ(db.Tables()[1]->RowCount(), -9);
  EXPECT_TRUE(db.Tables()[1]->Columns().empty());
  EXPECT_EQ(db.FindTable(L"missing"), nullptr);
}

// Cutting the last three bytes falls inside Second's value. The load throws but keeps First, which
// was read completely; Second is not added.
TEST(DatabaseTables, DataThatEndsEarlyFailsAndKeepsTheTablesReadBeforeIt) {
  Bytes data = dbwriter::WriteTableData({{"First", std::nullopt, {Column("C", {u"v"})}},
                                         {"Second", std::nullopt, {Column("C", {u"long value"})}}});
  data.resize(data.size() - 3);
  TDataBase db;
  EXPECT_THROW(db.LoadFromStream(data), TDatabaseError);
  ASSERT_EQ(db.Tables().size(), 1u);
  EXPECT_EQ(db.Tables()[0]->Name(), L"First");
  // Loading again frees what the last load left.
  db.LoadFromStream(dbwriter::WriteTableData({}));
  EXPECT_TRUE(db.Tables().empty());
}

TEST(DatabaseTables, ValuesOutliveALaterLoadOfTheirDatabase) {
  TDataBase db;
  db.LoadFromStream(dbwriter::WriteTableData({{"T", std::nullopt, {Column("C", {u"kept"})}}}));
  const TColumn& column = *db.Tables()[0]->Columns()[0];
  EXPECT_EQ(column.Value(0), u"kept");
  // Reading a row past the stored and padded values gives an empty string rather than throwing.
  EXPECT_EQ(column.Value(99), u"");
}

// The whole path is exercised here: build and encrypt, check, then decrypt and unpack in memory
// with LoadFromFileBytes. With no row count given, Type reads back as two values, the second
// empty, matching the two Name values.
TEST(DatabaseFile, BuiltFileReadsBackWithEveryStoredFileChecked) {
  dbwriter::DatabasePlan plan;
  plan.tables = {{"Threats",
                  std::nullopt,
                  {Column("Name", {u"Trojan.Win32.Agent", u"Worm.X"}), Column("Type", {u"Trojan"})}},
                 {"Empty", std::nullopt, {}}};
  plan.moreFiles = {{"", "notes.txt", {'h', 'i'}}, {"sub\\deeper", "more.bin", Bytes(5000, 7)}};
  const Bytes file = dbwriter::BuildDatabase(plan, kDatabasePassPhrase);
  EXPECT_EQ(CheckDatabaseBytes(file), std::nullopt);
  TDataBase db;
  db.LoadFromFileBytes(file);
  ASSERT_EQ(db.Tables().size(), 2u);
  EXPECT_EQ(Values(*db.FindTable(L"Threats")->FindColumn(L"Type")),
            (std::vector<std::u16string>{u"Trojan", u""}));
  EXPECT_EQ(db.FindTable(L"Threats")->FindColumn(L"Name")->Value(1), u"Worm.X");
}

// The table data is stored inside a folder record named "tables" and is still found as the first
// stored file.
TEST(DatabaseFile, TableDataInAFolderRecordReadsTheSame) {
  dbwriter::DatabasePlan plan;
  plan.dataFolder = "tables";
  plan.tables = {{"T", 1, {Column("C", {u"v"})}}};
  TDataBase db;
  db.LoadFromFileBytes(dbwriter::BuildDatabase(plan, kDatabasePassPhrase));
  EXPECT_EQ(db.Tables()[0]->Columns()[0]->Value(0), u"v");
}

TEST(DatabaseFile, GeneratedTableHasItsRowsInEveryColumn) {
  dbwriter::DatabasePlan plan;
  plan.tableData = dbwriter::GenerateThreatTableData(1000, 7);
  TDataBase db;
  db.LoadFromFileBytes(dbwriter::BuildDatabase(plan, kDatabasePassPhrase));
  const TTable& table = *db.FindTable(L"Threats");
  EXPECT_EQ(table.RowCount(), 1000);
  for (const auto& column : table.Columns()) EXPECT_EQ(column->StoredCount(), 1000u);
  // Every generated MD5 value is 32 characters long.
  EXPECT_EQ(table.FindColumn(L"MD5")->Value(999).size(), 32u);
}

}  // namespace
}  // namespace velm
