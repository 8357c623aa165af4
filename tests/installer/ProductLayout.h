#pragma once
// A product folder as the installer ships in, with our stand-ins in place of
// the outside parts, and the machine state the installer leaves behind.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace velm::test {

inline constexpr wchar_t kProductFolder[] = L"C:\\Program Files\\Velmora Test\\";
inline constexpr wchar_t kInstallerLog[] = L"C:\\VelmInstaller.exe-log.txt";
inline constexpr wchar_t kServiceRecord[] = L"C:\\Velmora.exe-record.txt";
inline constexpr wchar_t kDriverRecord[] = L"C:\\velmora-driver-record.bin";
inline constexpr wchar_t kServiceControlPipe[] = L"\\\\.\\pipe\\VelmoraServiceStandIn-control";

// A 20-row database made by velmdb with this seed, and its signature file at
// this version, signed with the tree's test key (VELM_DB_TEST_KEY).
struct SignedDatabase {
  std::string database;
  std::string signature;
};
SignedDatabase MakeSignedDatabase(int seed, uint64_t version);
// The public half of that key, for `velmdb verify --key`.
std::wstring TestPublicKeyFile();

// The shipped database (seed 12) and its signature, at this version.
inline constexpr uint64_t kShippedVersion = 1797000000;
const SignedDatabase& Shipped();
std::string ShippedDatabase();
std::string ShippedSignature();

// Writes (replaces) a file with these bytes.
void WriteFileBytes(const std::wstring& path, const std::string& bytes);

// Copies the programs and stand-ins into `folder` (which must end in a
// backslash): VelmInstaller.exe, VelmClient.exe, DebugSwitch.exe, the driver
// stand-in as Velmora.sys, the service stand-in as Velmora.exe, the welcome
// stand-in as VelmWelcome.exe, database.db and database.db.sig; `skip` names
// a file left out (database.db leaves out its signature too).
void LayOutProduct(const std::wstring& folder, const std::wstring& skip = L"");

// Runs VelmInstaller.exe from `folder` with `args` to its end; its exit code.
DWORD RunInstaller(const std::wstring& folder, const std::wstring& args);

// Ids of the running processes of this executable.
std::vector<DWORD> RunningFrom(const std::wstring& exe);

// Back to a machine without the product: the processes started from `folder`
// ended by their ids, both entries stopped and deleted by name, the Run value,
// the data folder's database and its signature, the logs and the records removed.
void CleanMachine(const std::wstring& folder = kProductFolder);

// The data folder and every file in it gone (a link there is not followed:
// only the link goes, by /bin/rm); true when it is gone.
bool RemoveDataFolder();

// Under Wine: a Unix symbolic link at `link` to `target` (both Windows
// paths), which Wine follows as the system follows a junction; made by
// /bin/rm and /bin/ln outside Windows' rules, so a test can plant what a user
// could. True once the link shows.
bool MakeUnixLink(const std::wstring& link, const std::wstring& target);
bool RemoveUnixLink(const std::wstring& link);

// HKLM Run value "Velmora Client"; empty when absent.
std::wstring RunValue();
// HKLM ...\Policies\System "EnableLUA": -1 when absent.
int64_t EnableLua();
void SetEnableLua(DWORD value);

// Installer log messages without their timestamps.
std::vector<std::string> InstallerLog();
// "\"text\" at \"where\"", as the logger writes a message.
std::string LogLine(const std::wstring& text, const std::wstring& where);

}  // namespace velm::test
