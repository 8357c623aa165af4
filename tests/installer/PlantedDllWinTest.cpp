// The three programs never run a DLL planted beside them: every DLL they
// import at start is one Windows always takes from the system folder (a known
// DLL), and the others are loaded late from the system folder only. Each
// program is copied into a folder of its own with planted.dll beside it under
// every other name it imports and the usual hijack names, Wine is told to
// prefer a DLL found there ("native,builtin"), and the program is started.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "shared/AsciiCase.h"
#include "testbed/support/TestSupport.h"
#include "testbed/uidriver/UiDriver.h"
#include "testbed/harness/LinkClient.h"

namespace velm {
namespace {

using test::Narrow;

// Names Windows maps from the system folder whatever lies beside a program
// (KnownDLLs, plus the loader's own).
const std::set<std::wstring> kKnownDlls = {
    L"ntdll.dll",   L"kernel32.dll", L"kernelbase.dll", L"user32.dll",  L"gdi32.dll",    L"advapi32.dll",
    L"shell32.dll", L"msvcrt.dll",   L"ole32.dll",      L"oleaut32.dll", L"comdlg32.dll", L"shlwapi.dll",
    L"ws2_32.dll",  L"psapi.dll",    L"imm32.dll",      L"rpcrt4.dll",  L"sechost.dll",  L"setupapi.dll",
    L"combase.dll", L"msctf.dll",    L"shcore.dll",     L"imagehlp.dll", L"normaliz.dll", L"nsi.dll",
    L"wldap32.dll", L"clbcatq.dll",  L"gdiplus.dll",    L"coml2.dll",   L"difxapi.dll"};

// Not planted: Wine's own built-in DLLs load these by bare name for any
// program that shows a window (the installer, which imports only known DLLs,
// loads a planted copy under "native,builtin"); that would test Wine, not us.
const std::set<std::wstring> kLoadedByWineItself = {L"version.dll", L"uxtheme.dll", L"msimg32.dll"};

// The DLLs the programs load late (their velm_delay_load lists). MinGW's delay
// imports leave the delay-import directory empty, so the file cannot tell.
const std::vector<std::wstring> kLateLoaded = {L"bcrypt.dll", L"comctl32.dll", L"crypt32.dll", L"wininet.dll",
                                               L"wintrust.dll"};

struct ImportTables {
  std::vector<std::wstring> atStart;  // the import table
  std::vector<std::wstring> late;     // the delay-import table
};

// The DLL names a program imports, read from its file.
ImportTables Imports(const std::wstring& exe) {
  ImportTables tables;
  const auto bytes = test::ReadFileBytes(exe);
  if (!bytes || bytes->size() < sizeof(IMAGE_DOS_HEADER)) return tables;
  const std::string& b = *bytes;
  const auto at = [&](size_t offset, size_t size) { return offset <= b.size() && size <= b.size() - offset; };
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, b.data(), sizeof dos);
  const size_t nt = static_cast<size_t>(dos.e_lfanew);
  if (!at(nt, sizeof(IMAGE_NT_HEADERS))) return tables;
  IMAGE_FILE_HEADER file;
  std::memcpy(&file, b.data() + nt + 4, sizeof file);
  const size_t optional = nt + 4 + sizeof file;
  WORD magic = 0;
  std::memcpy(&magic, b.data() + optional, sizeof magic);
  IMAGE_DATA_DIRECTORY imports{}, delayed{};
  ULONGLONG imageBase = 0;
  if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    IMAGE_OPTIONAL_HEADER64 h;
    std::memcpy(&h, b.data() + optional, sizeof h);
    imports = h.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    delayed = h.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    imageBase = h.ImageBase;
  } else {
    IMAGE_OPTIONAL_HEADER32 h;
    std::memcpy(&h, b.data() + optional, sizeof h);
    imports = h.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    delayed = h.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    imageBase = h.ImageBase;
  }
  const size_t sections = optional + file.SizeOfOptionalHeader;
  const auto fileOffset = [&](ULONGLONG rva) -> size_t {
    for (WORD i = 0; i < file.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER s;
      if (!at(sections + i * sizeof s, sizeof s)) break;
      std::memcpy(&s, b.data() + sections + i * sizeof s, sizeof s);
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData))
        return static_cast<size_t>(rva - s.VirtualAddress + s.PointerToRawData);
    }
    return b.size();
  };
  const auto nameAt = [&](size_t offset, std::vector<std::wstring>& into) {
    if (!at(offset, 1)) return false;
    const std::string narrow(b.c_str() + offset);
    into.push_back(AsciiLower(std::wstring(narrow.begin(), narrow.end())));
    return true;
  };
  if (imports.VirtualAddress)
    for (size_t d = fileOffset(imports.VirtualAddress); at(d, sizeof(IMAGE_IMPORT_DESCRIPTOR));
         d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
      IMAGE_IMPORT_DESCRIPTOR desc;
      std::memcpy(&desc, b.data() + d, sizeof desc);
      if (desc.Name == 0 || !nameAt(fileOffset(desc.Name), tables.atStart)) break;
    }
  if (delayed.VirtualAddress)
    for (size_t d = fileOffset(delayed.VirtualAddress); at(d, sizeof(IMAGE_DELAYLOAD_DESCRIPTOR));
         d += sizeof(IMAGE_DELAYLOAD_DESCRIPTOR)) {
      IMAGE_DELAYLOAD_DESCRIPTOR desc;
      std::memcpy(&desc, b.data() + d, sizeof desc);
      if (desc.DllNameRVA == 0) break;
      // Older linkers write addresses instead of relative ones.
      const ULONGLONG rva = desc.Attributes.RvaBased ? desc.DllNameRVA : desc.DllNameRVA - imageBase;
      if (!nameAt(fileOffset(rva), tables.late)) break;
    }
  return tables;
}

struct Program {
  const wchar_t* exe;
  const wchar_t* args;
  // Waits until the program is past its start (its imports all loaded).
  bool (*started)(DWORD pid);
};

bool WindowOfProcess(DWORD pid, const std::wstring& caption, const std::wstring& className) {
  return test::WaitUntil(
      [&] {
        HWND w = nullptr;
        while ((w = ::FindWindowExW(nullptr, w, className.empty() ? nullptr : className.c_str(),
                                    caption.c_str())) != nullptr) {
          DWORD owner = 0;
          ::GetWindowThreadProcessId(w, &owner);
          if (owner == pid) return true;
        }
        return false;
      },
      20000);
}

const Program kPrograms[] = {
    {L"VelmClient.exe", L"", [](DWORD pid) { return WindowOfProcess(pid, L"Velm Client", L""); }},
    {L"DebugSwitch.exe", L"", [](DWORD pid) { return WindowOfProcess(pid, L"Form2", L""); }},
    // A refused command line: the installer shows its box and changes nothing.
    {L"VelmInstaller.exe", L"/planted-dll-test",
     [](DWORD pid) { return WindowOfProcess(pid, L"Velmora Installer", L"#32770"); }},
};

TEST(PlantedDll, NoProgramLoadsADllPlantedBesideIt) {
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(Narrow(p.exe));
    const std::wstring dir = L"C:\\velm-planted-" + std::wstring(p.exe) + L"\\";
    ::CreateDirectoryW(dir.c_str(), nullptr);
    // A name of its own, so the Wine settings below touch no other test's program.
    const std::wstring copyName = L"Planted" + std::wstring(p.exe);
    const std::wstring exe = dir + copyName;
    ASSERT_TRUE(::CopyFileW((test::BinFolder() + p.exe).c_str(), exe.c_str(), FALSE));

    // Every DLL it imports at start that is not a known one, and those the
    // programs load late (bcrypt.dll, the runtime's, among them).
    const ImportTables imports = Imports(exe);
    ASSERT_TRUE(std::find(imports.atStart.begin(), imports.atStart.end(), L"kernel32.dll") !=
                imports.atStart.end())
        << "the import table was read";
    std::vector<std::wstring> planted = kLateLoaded;
    for (const auto* list : {&imports.atStart, &imports.late})
      for (const auto& name : *list)
        if (!kKnownDlls.count(name) && !kLoadedByWineItself.count(name) &&
            std::find(planted.begin(), planted.end(), name) == planted.end())
          planted.push_back(name);
    std::string names;
    for (const auto& name : planted) names += Narrow(name) + " ";
    SCOPED_TRACE("planted: " + names);

    const std::wstring appKey = L"Software\\Wine\\AppDefaults\\" + copyName;
    const std::wstring overrides = appKey + L"\\DllOverrides";
    const wchar_t kNativeFirst[] = L"native,builtin";
    for (const auto& name : planted) {
      const std::wstring path = dir + name;
      ::DeleteFileW((path + L".loaded").c_str());
      ASSERT_TRUE(::CopyFileW((test::BinFolder() + L"planted.dll").c_str(), path.c_str(), FALSE));
      ::RegSetKeyValueW(HKEY_CURRENT_USER, overrides.c_str(), name.substr(0, name.size() - 4).c_str(), REG_SZ,
                        kNativeFirst, sizeof kNativeFirst);
    }

    {
      test::ChildProcess program(exe, p.args);
      EXPECT_TRUE(p.started(program.pid())) << "the program started";
      ::Sleep(500);  // the first moments after its window showed
      program.Terminate();
    }
    ::RegDeleteTreeW(HKEY_CURRENT_USER, appKey.c_str());
    for (const auto& name : planted) {
      const std::wstring marker = dir + name + L".loaded";
      EXPECT_FALSE(test::FileExists(marker)) << Narrow(name) << " beside the program was loaded";
    }
    test::WaitUntil([&] { return ::DeleteFileW(exe.c_str()) || !test::FileExists(exe); }, 10000);
    for (const auto& name : planted)
      for (const std::wstring& f : {dir + name, dir + name + L".loaded"}) ::DeleteFileW(f.c_str());
    ::RemoveDirectoryW(dir.c_str());
  }
}

}  // namespace
}  // namespace velm
