// Makes the machine's Run key refuse writes for a setup test, and gives it
// back its access rules afterwards:
//   velmrunlock.exe deny FILE     keeps the key's DACL (SDDL) in FILE, then
//                                 adds a deny of KEY_SET_VALUE to everyone
//   velmrunlock.exe restore FILE  puts the DACL kept in FILE back
// Exit code 0 when done, 1 otherwise (with a line on stderr).
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// This is the path form the named-security functions take for a registry key, with the root
// written as MACHINE.
const wchar_t kRunKey[] = L"MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// The security functions return memory that must be released with LocalFree; this deleter does
// that.
struct LocalFreer {
  void operator()(void* p) const { ::LocalFree(p); }
};
template <class T>
using LocalPtr = std::unique_ptr<T, LocalFreer>;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// SDDL is ASCII: kept in the file one byte a character.
bool WriteText(const std::wstring& file, const std::wstring& text) {
  const File f(::_wfopen(file.c_str(), L"wb"));
  if (!f) return false;
  // Each wide character is narrowed by plain truncation. That keeps its value only because SDDL
  // text is ASCII.
  const std::string bytes(text.begin(), text.end());
  return std::fwrite(bytes.data(), 1, bytes.size(), f.get()) == bytes.size();
}

std::wstring ReadText(const std::wstring& file) {
  const File f(::_wfopen(file.c_str(), L"rb"));
  std::string bytes;
  char buffer[512];
  // Reads in 512-byte pieces until fread returns 0. If the file could not be opened, the loop
  // never runs and the result is empty, which Restore treats as failure.
  for (size_t n; f && (n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0;) bytes.append(buffer, n);
  return std::wstring(bytes.begin(), bytes.end());
}

// Prints the failed step and its Windows error code, and returns exit code 1 for wmain to pass on.
int Fail(const char* what, DWORD error) {
  std::fprintf(stderr, "velmrunlock: %s failed (%lu)\n", what, static_cast<unsigned long>(error));
  return 1;
}

int Deny(const std::wstring& file) {
  PACL oldAcl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  // Only the DACL is asked for. oldAcl points inside raw, so it stays valid only while descriptor
  // holds raw.
  DWORD rc = ::GetNamedSecurityInfoW(kRunKey, SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                     &oldAcl, nullptr, &raw);
  if (rc != ERROR_SUCCESS) return Fail("GetNamedSecurityInfo", rc);
  const LocalPtr<void> descriptor(raw);
  LPWSTR sddlRaw = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(raw, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              &sddlRaw, nullptr))
    return Fail("ConvertSecurityDescriptorToStringSecurityDescriptor", ::GetLastError());
  const LocalPtr<wchar_t> sddl(sddlRaw);
  // The current rules are kept before anything changes. A failed write therefore leaves the key
  // untouched, and a later restore always has something to put back.
  if (!WriteText(file, sddl.get())) return Fail("writing the kept rules", ERROR_WRITE_FAULT);
  PSID everyoneRaw = nullptr;
  // S-1-1-0 is the well-known SID of Everyone.
  if (!::ConvertStringSidToSidW(L"S-1-1-0", &everyoneRaw)) return Fail("ConvertStringSidToSid", ::GetLastError());
  const LocalPtr<void> everyone(everyoneRaw);
  EXPLICIT_ACCESSW deny{};
  deny.grfAccessPermissions = KEY_SET_VALUE;
  deny.grfAccessMode = DENY_ACCESS;
  deny.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  deny.Trustee.ptstrName = static_cast<LPWSTR>(everyoneRaw);
  PACL newRaw = nullptr;
  // Builds a new ACL from the old one plus the deny entry, and leaves the old ACL unchanged.
  rc = ::SetEntriesInAclW(1, &deny, oldAcl, &newRaw);
  if (rc != ERROR_SUCCESS) return Fail("SetEntriesInAcl", rc);
  const LocalPtr<ACL> newAcl(newRaw);
  rc = ::SetNamedSecurityInfoW(const_cast<LPWSTR>(kRunKey), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION, nullptr,
                               nullptr, newRaw, nullptr);
  return rc == ERROR_SUCCESS ? 0 : Fail("SetNamedSecurityInfo", rc);
}

int Restore(const std::wstring& file) {
  const std::wstring sddl = ReadText(file);
  if (sddl.empty()) return Fail("reading the kept rules", ERROR_READ_FAULT);
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &raw, nullptr))
    return Fail("ConvertStringSecurityDescriptorToSecurityDescriptor", ::GetLastError());
  const LocalPtr<void> descriptor(raw);
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  if (!::GetSecurityDescriptorDacl(raw, &present, &acl, &defaulted))
    return Fail("GetSecurityDescriptorDacl", ::GetLastError());
  // If the kept descriptor had no DACL, a null DACL is set.
  const DWORD rc = ::SetNamedSecurityInfoW(const_cast<LPWSTR>(kRunKey), SE_REGISTRY_KEY, DACL_SECURITY_INFORMATION,
                                           nullptr, nullptr, present ? acl : nullptr, nullptr);
  return rc == ERROR_SUCCESS ? 0 : Fail("SetNamedSecurityInfo", rc);
}

}  // namespace

// Exactly two arguments are accepted. Anything else is a usage error with exit code 2, which
// differs from the 1 of a failed step.
int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"deny") return Deny(argv[2]);
  if (argc == 3 && std::wstring(argv[1]) == L"restore") return Restore(argv[2]);
  std::fprintf(stderr, "usage: velmrunlock.exe deny|restore FILE\n");
  return 2;
}
