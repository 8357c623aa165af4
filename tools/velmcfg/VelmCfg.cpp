// velmcfg: support tool for the settings file, on the client's own code.
//   velmcfg decrypt FILE [OUT]           plain INI text to OUT or standard output
//   velmcfg encrypt FILE [OUT]           plain INI text in FILE, encrypted to OUT or standard output
//   velmcfg get FILE SECTION KEY         prints the value
//   velmcfg set FILE SECTION KEY VALUE   writes the value (the file is created when missing)
//   velmcfg lists FILE                   both lists with their checksums
//   velmcfg checksums FILE               the checksum pair of any file
// Exit codes: 0 done, 1 file error, 2 usage, 3 key not found. Text is UTF-8.
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "client/settings/BWListsRoutines.h"
#include "client/settings/CryptedConfig.h"

namespace velm {
namespace {

constexpr int kDone = 0, kFileError = 1, kUsage = 2, kKeyNotFound = 3;

constexpr char kUsageText[] =
    "usage: velmcfg decrypt FILE [OUT]\n"
    "       velmcfg encrypt FILE [OUT]\n"
    "       velmcfg get FILE SECTION KEY\n"
    "       velmcfg set FILE SECTION KEY VALUE\n"
    "       velmcfg lists FILE\n"
    "       velmcfg checksums FILE\n";

void Out(std::initializer_list<std::string_view> pieces) {
  for (std::string_view piece : pieces) std::fwrite(piece.data(), 1, piece.size(), stdout);
}
void Error(const std::string& text) { std::fprintf(stderr, "velmcfg: %s\n", text.c_str()); }

int Fail(int code, const std::string& text) {
  Error(text);
  return code;
}

bool StdoutIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stdout));
#else
  return isatty(STDOUT_FILENO);
#endif
}

// Decrypt or encrypt a whole file: the same cipher pass either way round.
int Convert(const std::vector<std::wstring>& a, bool encrypt) {
  if (a.size() < 3 || a.size() > 4) return Fail(kUsage, "give FILE and, optionally, OUT");
  if (a.size() == 3 && encrypt && StdoutIsTerminal())
    return Fail(kUsage, "encrypted bytes do not belong on a terminal; give OUT");
  SettingsFiles& files = SystemSettingsPlatform().files;
  std::vector<uint8_t> bytes = files.ReadAll(a[2]);
  FileCipher cipher(kSettingsPassPhrase);
  encrypt ? cipher.Encrypt(bytes) : cipher.Decrypt(bytes);
  if (a.size() == 4) {
    files.Replace(a[3], bytes);
  } else {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  }
  SecureWipe(bytes);
  return kDone;
}

// Opens an existing file only: reading must not create one.
bool OpenExisting(const std::wstring& file) {
  if (SystemSettingsPlatform().files.Exists(file)) return true;
  Error("no such file: " + ToUtf8(file));
  return false;
}

void WarnIfNoSettings(const TCryptedConfig& store) {
  if (store.FileHeldNoSettings())
    Error("warning: " + ToUtf8(store.FileName()) + " does not decrypt to settings; showing defaults");
}

int Get(const std::vector<std::wstring>& a) {
  if (a.size() != 5) return Fail(kUsage, "give FILE SECTION KEY");
  if (!OpenExisting(a[2])) return kFileError;
  const TCryptedConfig store(a[2]);
  WarnIfNoSettings(store);
  if (!store.ValueExists(a[3], a[4]))
    return Fail(kKeyNotFound, "no key " + ToUtf8(a[4]) + " in [" + ToUtf8(a[3]) + "]");
  Out({ToUtf8(store.ReadString(a[3], a[4], L"")), "\n"});
  return kDone;
}

int Set(const std::vector<std::wstring>& a) {
  if (a.size() != 6) return Fail(kUsage, "give FILE SECTION KEY VALUE");
  // What the store would write but never find again is refused before the file is touched.
  for (std::wstring_view problem :
       {IniSectionNameProblem(a[3]), IniKeyNameProblem(a[4]), IniValueProblem(a[5])})
    if (!problem.empty())
      return Fail(kUsage,
                  "cannot set [" + ToUtf8(a[3]) + "] " + ToUtf8(a[4]) + ": " + ToUtf8(std::wstring(problem)));
  TCryptedConfig store(a[2]);
  WarnIfNoSettings(store);
  store.WriteString(a[3], a[4], a[5]);
  return kDone;
}

int Lists(const std::vector<std::wstring>& a) {
  if (a.size() != 3) return Fail(kUsage, "give FILE");
  if (!OpenExisting(a[2])) return kFileError;
  TCryptedConfig store(a[2]);
  WarnIfNoSettings(store);
  for (std::wstring_view section : {kTrustedSection, kNotTrustedSection}) {
    BWList list;
    LoadBWList(section, list, store);
    Out({"[", ToUtf8(section), "] ", std::to_string(list.size()), " entries\n"});
    for (size_t i = 0; i < list.size(); ++i)
      Out({"  ", std::to_string(i), "  FC=", std::to_string(list[i].Checksums.FirstChecksum),
           "  SC=", std::to_string(list[i].Checksums.SecondChecksum), "  ", ToUtf8(list[i].Path), "\n"});
  }
  return kDone;
}

int Checksums(const std::vector<std::wstring>& a) {
  if (a.size() != 3) return Fail(kUsage, "give FILE");
  int32_t first = 0, second = 0;
  if (!CalcFileChecksums(a[2], first, second)) return Fail(kFileError, "cannot open " + ToUtf8(a[2]));
  Out({"FC=", std::to_string(first), " SC=", std::to_string(second), "\n"});
  return kDone;
}

int Run(const std::vector<std::wstring>& a) {
  const std::wstring command = a.size() > 1 ? a[1] : L"";
  try {
    if (command == L"decrypt") return Convert(a, false);
    if (command == L"encrypt") return Convert(a, true);
    if (command == L"get") return Get(a);
    if (command == L"set") return Set(a);
    if (command == L"lists") return Lists(a);
    if (command == L"checksums") return Checksums(a);
  } catch (const TFileError& e) {
    Error(e.what());
    return kFileError;
  } catch (const std::exception& e) {
    Error(e.what());
    return kFileError;
  }
  std::fputs(kUsageText, command == L"help" || command == L"--help" ? stdout : stderr);
  return command == L"help" || command == L"--help" ? kDone : kUsage;
}

}  // namespace
}  // namespace velm

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);  // decrypted text keeps its CR LF as it is
  return velm::Run(std::vector<std::wstring>(argv, argv + argc));
}
#else
int main(int argc, char** argv) {
  std::vector<std::wstring> args;
  for (int i = 0; i < argc; ++i) args.push_back(velm::FromUtf8(argv[i]));
  return velm::Run(args);
}
#endif
