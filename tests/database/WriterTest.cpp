// velmdb's description format, the bomb maker and the stream readers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

#include "client/database/DatabaseError.h"
#include "client/database/StreamRoutines.h"
#include "tools/velmdb/DatabaseWriter.h"

namespace velm {
namespace {

// The description mixes CRLF and LF endings, a comment line and a blank line. "file" is split at
// the backslash into the folder "tables" and the name "main.dat", and the UTF-8 table name comes
// back as Windows-1252.
TEST(Description, DirectivesBuildTablesRecordsAndRawValues) {
  const auto plan = dbwriter::ParseDescription(
      "# comment\r\n"
      "file tables\\main.dat\r\n"
      "\r\n"
      "table W\xc3\xbcrmer\n"
      "rows 5\n"
      "column Name\n"
      "value two  blanks \n"
      "value\n"
      "hex 41 00 42\n"
      "record notes\\read me.txt text with blanks\n"
      "record bare\n");
  EXPECT_EQ(plan.dataFolder, "tables");
  EXPECT_EQ(plan.dataName, "main.dat");
  ASSERT_EQ(plan.tables.size(), 1u);
  EXPECT_EQ(plan.tables[0].name, "W\xfcrmer");  // Windows-1252
  EXPECT_EQ(plan.tables[0].rows, 5);
  const auto& values = plan.tables[0].columns.at(0).values;
  ASSERT_EQ(values.size(), 3u);
  // Everything after the directive's single separating blank is kept, including doubled and
  // trailing blanks.
  EXPECT_EQ(values[0], dbwriter::Utf16Le(u"two  blanks "));
  EXPECT_TRUE(values[1].empty());
  EXPECT_EQ(values[2], (dbwriter::Bytes{0x41, 0x00, 0x42}));
  ASSERT_EQ(plan.moreFiles.size(), 2u);
  EXPECT_EQ(plan.moreFiles[0].folder, "notes");
  // The first blank ends the record's path. So "read" is the name and "me.txt text with blanks"
  // becomes the content.
  EXPECT_EQ(plan.moreFiles[0].name, "read");
  EXPECT_EQ(std::string(plan.moreFiles[0].content.begin(), plan.moreFiles[0].content.end()),
            "me.txt text with blanks");
  EXPECT_EQ(plan.moreFiles[1].name, "bare");
  EXPECT_TRUE(plan.moreFiles[1].content.empty());
}

// Every mistake throws std::invalid_argument with a message starting "line N:", counted from 1.
// ADD_FAILURE reports any text that parses without throwing.
TEST(Description, MistakesNameTheirLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"table T\nfrobnicate x\n", "line 2: unknown directive"},
      {"value x\n", "line 1: a value before any column"},
      {"table T\nrows many\n", "line 2: rows needs"},
      {"table T\ncolumn C\nhex 4\n", "line 3: hex bytes"},
      {"table T\ncolumn C\nhex zz\n", "line 3: not a hex digit"},
      {"rows 1\n", "line 1: rows before any table"},
  };
  for (const auto& [text, message] : cases) {
    try {
      dbwriter::ParseDescription(text);
      ADD_FAILURE() << text;
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
    }
  }
}

TEST(Writer, ZerosDeflateToOneWholeZlibStreamOfExactlyTheirSize) {
  for (uint64_t size : {uint64_t{0}, uint64_t{5}, uint64_t{1} << 20, (uint64_t{3} << 20) + 7}) {
    const dbwriter::Bytes packed = dbwriter::DeflateZeros(size);
    // The buffer is 16 bytes larger than needed and filled with 0xAA. uncompress must report
    // exactly size bytes and Z_OK, meaning one complete stream with nothing extra.
    dbwriter::Bytes out(static_cast<size_t>(size) + 16, 0xAA);
    uLongf outSize = static_cast<uLongf>(out.size());
    ASSERT_EQ(uncompress(out.data(), &outSize, packed.data(), static_cast<uLong>(packed.size())), Z_OK)
        << size;
    EXPECT_EQ(outSize, size);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + static_cast<ptrdiff_t>(size),
                            [](uint8_t b) { return b == 0; }));
  }
  // 300 MiB of zeros must pack into under 400 KiB.
  EXPECT_LT(dbwriter::DeflateZeros(uint64_t{300} << 20).size(), size_t{400} << 10);
}

TEST(StreamRoutines, StringsReadTheirLengthAndLeaveThePositionOnAFault) {
  dbwriter::Bytes bytes;
  dbwriter::AppendName(bytes, "abc");
  dbwriter::AppendValue(bytes, dbwriter::Utf16Le(u"xyz"));
  // The last length says 100 bytes follow, but only the single byte 'q' does.
  dbwriter::AppendInt32(bytes, 100);
  bytes.push_back('q');
  TByteStream stream(bytes);
  EXPECT_EQ(ReadStreamAnsiString(stream), "abc");
  EXPECT_EQ(ReadStreamString(stream), u"xyz");
  const size_t before = stream.Position();
  EXPECT_THROW(ReadStreamString(stream), TDatabaseError);
  // The failed string read leaves the position at its length field. The length can then be read
  // again as a plain integer, which moves the position forward by 4.
  EXPECT_EQ(stream.Position(), before);
  EXPECT_EQ(stream.ReadInt32("x"), 100);
  EXPECT_THROW(stream.ReadInt32("x"), TDatabaseError);
  // The last read fails with a single byte left and does not move the position.
  EXPECT_EQ(stream.Position(), before + 4);
}

}  // namespace
}  // namespace velm
