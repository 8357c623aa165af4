// velmdb: support tool for threat database files, on the client's own parser.
//   velmdb build DESCRIPTION OUT.db     a database from a text description (README.md)
//   velmdb dump DB                      stored files and tables as text
//   velmdb verify DB                    exit 0 when the file loads, 1 with the reason
//   velmdb generate ROWS OUT.db [--seed N]   a realistic threat table of ROWS rows
//   velmdb bomb OUT.db [MIB]            a file whose table data unpacks to MIB MiB (default 300)
//   velmdb keygen PRIV PUB [--id N]     an Ed25519 key pair for database signatures
//   velmdb sign DB KEY [--version N] [--after N]
//                                       writes DB.sig; the version must be greater than the last one
//                                       published (that of the DB.sig it replaces, or --after);
//                                       default: now in Unix seconds, or the last one + 1 when the
//                                       clock gives no greater one
// verify also checks DB.sig when it lies beside DB, against the release keys
// and every --key PUB given.
// The database commands take --pass P (default: the product's pass phrase).
// Exit codes: 0 done, 1 the database does not load or a file error, 2 usage. Text is UTF-8.
#include <algorithm>
#include <cstdio>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "client/database/Database.h"
#include "client/database/DbSignature.h"
#include "client/database/PackedContainer.h"
#include "shared/FileLayer.h"
#include "tools/velmdb/DatabaseWriter.h"
#include "tools/velmdb/DbSigner.h"

namespace velm {
namespace {

constexpr int kDone = 0, kFailed = 1, kUsage = 2;

constexpr char kUsageText[] =
    "usage: velmdb build DESCRIPTION OUT.db [--pass P]\n"
    "       velmdb dump DB [--pass P]\n"
    "       velmdb verify DB [--pass P] [--key PUB]...\n"
    "       velmdb generate ROWS OUT.db [--seed N] [--pass P]\n"
    "       velmdb bomb OUT.db [MIB] [--pass P]\n"
    "       velmdb keygen PRIV PUB [--id N]\n"
    "       velmdb sign DB KEY [--version N] [--after N]\n";

void Out(std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) std::fwrite(piece.data(), 1, piece.size(), stdout);
}

int Fail(int code, const std::string& text) {
  std::fprintf(stderr, "velmdb: %s\n", text.c_str());
  std::fflush(stderr);  // out before the process ends, whatever buffering the runtime gave a redirected stream
  return code;
}

struct Args {
  std::vector<std::wstring> words;  // command and operands
  std::u16string pass{kDatabasePassPhrase};
  uint32_t seed = 1;
  uint32_t keyId = 1;
  uint64_t version = 0;  // 0: now
  uint64_t after = 0;    // the last version published (0: only that of DB.sig)
  std::vector<std::wstring> keyFiles;
};

std::u16string ToU16(std::wstring_view text) {
  std::vector<uint8_t> bytes;
  EncodeUtf16(text, false, bytes);
  std::u16string out(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return out;
}

std::wstring FromU16(std::u16string_view text) {
  std::vector<uint8_t> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return DecodeUtf16(bytes, false);
}

// A value on one line: backslash, control characters and line breaks escaped.
std::string Printable(std::u16string_view value) {
  std::string out;
  for (char c : ToUtf8(FromU16(value))) {
    const auto u = static_cast<uint8_t>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (u < 0x20 || u == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<uint8_t> ReadFile(const std::wstring& path) { return ReadWholeFile(path, kMaxDatabaseFileSize); }
void WriteFile(const std::wstring& path, std::span<const uint8_t> bytes) { ReplaceFileWith(path, bytes); }
// Key and signature files are small; anything larger is not one.
std::vector<uint8_t> ReadSmallFile(const std::wstring& path) { return ReadWholeFile(path, 4096); }
std::string_view Text(const std::vector<uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
std::span<const uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

int Build(const Args& a) {
  if (a.words.size() != 3) return Fail(kUsage, "give DESCRIPTION and OUT.db");
  const std::vector<uint8_t> text = ReadFile(a.words[1]);
  const dbwriter::DatabasePlan plan =
      dbwriter::ParseDescription(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  WriteFile(a.words[2], dbwriter::BuildDatabase(plan, a.pass));
  return kDone;
}

int Dump(const Args& a) {
  if (a.words.size() != 2) return Fail(kUsage, "give DB");
  const std::vector<uint8_t> file = ReadFile(a.words[1]);
  TDataBase database(a.pass);
  database.LoadFromFileBytes(file);
  const std::vector<uint8_t> container = database.Decrypt(file);
  for (const TStoredFile& stored : ReadContainer(container, DefaultDatabaseAnsi()))
    Out({"stored \"", ToUtf8(stored.storedName), "\": ", std::to_string(stored.packed.size()),
         " bytes packed, ", std::to_string(stored.unpackedSize), " recorded unpacked\n"});
  for (const auto& table : database.Tables()) {
    Out({"table \"", ToUtf8(table->Name()), "\": ", std::to_string(table->Columns().size()), " columns, ",
         std::to_string(table->RowCount()), " rows\n"});
    for (const auto& column : table->Columns()) {
      Out({"  column \"", ToUtf8(column->Name()), "\": ", std::to_string(column->StoredCount()),
           " values\n"});
      for (size_t row = 0; row < column->Count(); ++row)
        Out({"    ", std::to_string(row), ": ", Printable(column->Value(row)), "\n"});
    }
  }
  return kDone;
}

int Verify(const Args& a) {
  if (a.words.size() != 2) return Fail(kUsage, "give DB");
  const std::vector<uint8_t> file = ReadFile(a.words[1]);
  // The signature first, as the update checks it: a forged file is never parsed.
  const std::wstring sigPath = a.words[1] + L".sig";
  const bool signedFile = FileExists(sigPath);
  DbSigParse parsed;
  if (signedFile) {
    std::vector<TDbKey> keys(ReleaseDatabaseKeys().begin(), ReleaseDatabaseKeys().end());
    for (const std::wstring& keyFile : a.keyFiles)
      keys.push_back(dbsigner::ParsePublicKey(Text(ReadSmallFile(keyFile))));
    parsed = ParseDbSignature(ReadSmallFile(sigPath));
    DbSigFault fault = parsed.fault;
    if (fault == DbSigFault::None) fault = CheckSignedDatabase(parsed.signature, keys, file.size(), Sha256Of(file));
    if (fault != DbSigFault::None) return Fail(kFailed, "bad signature: " + std::string(DbSigFaultText(fault)));
  }
  if (const auto error = CheckDatabaseBytes(file, a.pass)) return Fail(kFailed, ToUtf8(*error));
  if (!signedFile) {
    Out({"ok\n"});
    return kDone;
  }
  Out({"ok, signed by key ", std::to_string(parsed.signature.keyId), ", version ",
       std::to_string(parsed.signature.version), " (", DbVersionDate(parsed.signature.version), ")\n"});
  return kDone;
}

int Keygen(const Args& a) {
  if (a.words.size() != 3) return Fail(kUsage, "give PRIV and PUB");
  // A private key is never written over: losing one would strand its databases.
  if (FileExists(a.words[1])) return Fail(kFailed, ToUtf8(a.words[1]) + " exists already");
  const dbsigner::KeyPair key = dbsigner::GenerateKeyPair(a.keyId);
  WriteFile(a.words[1], Bytes(dbsigner::PrivateKeyText(key)));
  WriteFile(a.words[2], Bytes(dbsigner::PublicKeyText(key)));
  return kDone;
}

int Sign(const Args& a) {
  if (a.words.size() != 3) return Fail(kUsage, "give DB and KEY");
  const std::vector<uint8_t> file = ReadFile(a.words[1]);
  const dbsigner::KeyPair key = dbsigner::ParsePrivateKey(Text(ReadSmallFile(a.words[2])));
  // Clients refuse a version not greater than the one they have: a new
  // release must come after the last one published, whatever the clock says.
  uint64_t last = a.after;
  const std::wstring sigPath = a.words[1] + L".sig";
  if (FileExists(sigPath)) {
    const DbSigParse previous = ParseDbSignature(ReadSmallFile(sigPath));
    if (previous.fault != DbSigFault::None) {
      return Fail(kFailed, ToUtf8(sigPath) + " is not a signature (" + std::string(DbSigFaultText(previous.fault)) +
                               "): remove it and give the last published version with --after");
    }
    last = std::max(last, previous.signature.version);
  }
  if (last == UINT64_MAX) return Fail(kFailed, "no version is greater than the last published one");
  uint64_t version = a.version;
  if (version == 0) {
    version = static_cast<uint64_t>(std::time(nullptr));
    if (version <= last) {
      Out({"the clock gives ", std::to_string(version), ", not after the last published version ",
           std::to_string(last), ": signing as ", std::to_string(last + 1), "\n"});
      version = last + 1;
    }
  } else if (version <= last) {
    return Fail(kFailed, "version " + std::to_string(version) + " is not greater than the last published version " +
                             std::to_string(last));
  }
  const auto record = SerializeDbSignature(dbsigner::SignDatabase(file, version, key));
  WriteFile(sigPath, record);
  Out({"version ", std::to_string(version), " (", DbVersionDate(version), ")\n"});
  return kDone;
}

int32_t Number(const std::wstring& text, const char* what) {
  const std::string utf8 = ToUtf8(text);
  char* end = nullptr;
  const long value = std::strtol(utf8.c_str(), &end, 10);
  if (utf8.empty() || *end != '\0' || value < 0 || value > INT32_MAX)
    throw std::invalid_argument(std::string(what) + " must be a number from 0 to 2147483647");
  return static_cast<int32_t>(value);
}

int Generate(const Args& a) {
  if (a.words.size() != 3) return Fail(kUsage, "give ROWS and OUT.db");
  dbwriter::DatabasePlan plan;
  plan.tableData = dbwriter::GenerateThreatTableData(Number(a.words[1], "ROWS"), a.seed);
  WriteFile(a.words[2], dbwriter::BuildDatabase(plan, a.pass));
  return kDone;
}

int Bomb(const Args& a) {
  if (a.words.size() != 2 && a.words.size() != 3) return Fail(kUsage, "give OUT.db and, optionally, MIB");
  const uint64_t size = uint64_t(a.words.size() == 3 ? Number(a.words[2], "MIB") : 300) << 20;
  std::vector<uint8_t> container;
  dbwriter::AppendRecord(container, "", "threats.dat",
                         static_cast<int32_t>(std::min<uint64_t>(size, INT32_MAX)),
                         dbwriter::DeflateZeros(size));
  WriteFile(a.words[1], dbwriter::EncryptDatabase(std::move(container), a.pass));
  return kDone;
}

uint64_t Number64(const std::wstring& text, const char* what) {
  const std::string utf8 = ToUtf8(text);
  char* end = nullptr;
  const unsigned long long value = std::strtoull(utf8.c_str(), &end, 10);
  if (utf8.empty() || utf8[0] == '-' || *end != '\0' || value == 0 || value == ULLONG_MAX)
    throw std::invalid_argument(std::string(what) + " must be a number from 1 to 18446744073709551614");
  return value;
}

int RunCommand(const std::vector<std::wstring>& argv) {
  Args a;
  for (size_t i = 1; i < argv.size(); ++i) {
    const bool hasValue = i + 1 < argv.size();
    if (argv[i] == L"--pass" && hasValue) {
      a.pass = ToU16(argv[++i]);
    } else if (argv[i] == L"--seed" && hasValue) {
      a.seed = static_cast<uint32_t>(Number(argv[++i], "--seed"));
    } else if (argv[i] == L"--id" && hasValue) {
      a.keyId = static_cast<uint32_t>(Number(argv[++i], "--id"));
      if (a.keyId == 0) throw std::invalid_argument("--id must be from 1 to 2147483647");
    } else if (argv[i] == L"--version" && hasValue) {
      a.version = Number64(argv[++i], "--version");
    } else if (argv[i] == L"--after" && hasValue) {
      a.after = Number64(argv[++i], "--after");
    } else if (argv[i] == L"--key" && hasValue) {
      a.keyFiles.push_back(argv[++i]);
    } else {
      a.words.push_back(argv[i]);
    }
  }
  const std::wstring command = a.words.empty() ? L"" : a.words[0];
  if (command == L"build") return Build(a);
  if (command == L"dump") return Dump(a);
  if (command == L"verify") return Verify(a);
  if (command == L"generate") return Generate(a);
  if (command == L"bomb") return Bomb(a);
  if (command == L"keygen") return Keygen(a);
  if (command == L"sign") return Sign(a);
  const bool help = command == L"help" || command == L"--help";
  std::fputs(kUsageText, help ? stdout : stderr);
  return help ? kDone : kUsage;
}

int Run(const std::vector<std::wstring>& argv) {
  try {
    return RunCommand(argv);
  } catch (const TDatabaseError& e) {
    return Fail(kFailed, "the database does not load: " + ToUtf8(e.Text()));
  } catch (const TCodedError& e) {
    return Fail(kFailed, ToUtf8(e.Text()));
  } catch (const std::invalid_argument& e) {
    return Fail(kUsage, e.what());
  } catch (const std::runtime_error& e) {
    return Fail(kFailed, e.what());
  }
}

}  // namespace
}  // namespace velm

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  return velm::Run(std::vector<std::wstring>(argv, argv + argc));
}
#else
int main(int argc, char** argv) {
  std::vector<std::wstring> args;
  for (int i = 0; i < argc; ++i) args.push_back(velm::FromUtf8(argv[i]));
  return velm::Run(args);
}
#endif
