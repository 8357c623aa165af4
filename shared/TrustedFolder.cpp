#include "shared/TrustedFolder.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>

#include "shared/FileError.h"
#include "shared/FileLayer.h"
#include "shared/Logger.h"
#include "shared/TrustedFolderRules.h"

namespace velm {
namespace {

// The system and administrators: everything. Users: on the folder itself
// list, traverse and add files (not delete it, not change its access list);
// on the files in it (inherited) read, write and delete, as the client
// writes its settings and an update replaces the database.
constexpr wchar_t kFolderSecurity[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x1200ab;;;BU)(A;OIIO;0x1301bf;;;BU)";

std::wstring Quoted(const std::wstring& path) { return L"\"" + path + L"\""; }

TFileError Error(DWORD code, const std::wstring& text) {
  return TFileError(static_cast<int32_t>(code), text + L": " + ErrorText(code));
}

TFileError Refused(const std::wstring& text) { return TFileError(ERROR_ACCESS_DENIED, text); }

std::wstring WithoutBackslash(std::wstring path) {
  while (path.size() > 3 && path.back() == L'\\') path.pop_back();
  return path;
}

bool IsRunningAccount(PSID sid) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  const UniqueHandle token(raw);
  alignas(TOKEN_USER) unsigned char buffer[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
  DWORD size = 0;
  if (!::GetTokenInformation(token.get(), TokenUser, buffer, sizeof buffer, &size)) return false;
  return ::EqualSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, sid) != FALSE;
}

// Needs READ_CONTROL on the handle.
EntryOwner OwnerOf(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
    return EntryOwner::Unknown;
  EntryOwner kind = EntryOwner::Other;
  if (owner == nullptr) kind = EntryOwner::Unknown;
  else if (::IsWellKnownSid(owner, WinLocalSystemSid)) kind = EntryOwner::System;
  else if (::IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) kind = EntryOwner::Administrators;
  else if (IsRunningAccount(owner)) kind = EntryOwner::RunningAccount;
  ::LocalFree(descriptor);
  return kind;
}

// What the handle is and where it leads, plus the path's own link attribute
// (a link the system followed shows there even when the handle does not say).
EntryFacts FactsOf(HANDLE handle, const std::wstring& path, bool withOwner) {
  EntryFacts facts;
  const DWORD byPath = ::GetFileAttributesW(path.c_str());
  facts.reparsePoint = byPath != INVALID_FILE_ATTRIBUTES && (byPath & FILE_ATTRIBUTE_REPARSE_POINT);
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(handle, &info)) {
    facts.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.reparsePoint = facts.reparsePoint || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    facts.links = info.nNumberOfLinks;
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) && tag.ReparseTag != 0)
    facts.reparsePoint = true;
  if (withOwner) facts.owner = OwnerOf(handle);
  std::wstring final(1024, L'\0');
  DWORD length = ::GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), 0);
  if (length >= final.size()) {
    final.resize(length + 1);
    length = ::GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), 0);
  }
  final.resize(length < final.size() ? length : 0);
  facts.finalPath = std::move(final);
  return facts;
}

UniqueHandle OpenEntry(const std::wstring& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
  return UniqueHandle(::CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                    flags | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// Makes the folder with our access list; its parents (the system's common
// documents folder, normally there) as they come.
void MakeFolder(const std::wstring& folder) {
  const size_t cut = folder.find_last_of(L'\\');
  if (cut != std::wstring::npos && cut > 2) CreateFolders(folder.substr(0, cut));
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kFolderSecurity, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
    throw Error(::GetLastError(), L"Cannot make the access list of " + Quoted(folder));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const BOOL made = ::CreateDirectoryW(folder.c_str(), &attributes);
  const DWORD error = ::GetLastError();
  ::LocalFree(descriptor);
  // One made meanwhile by someone else is judged like any other.
  if (!made && error != ERROR_ALREADY_EXISTS) throw Error(error, L"Cannot create the data folder " + Quoted(folder));
}

}  // namespace

TrustedFolder TrustedFolder::Open(const std::wstring& folder, bool create) {
  const std::wstring bare = WithoutBackslash(folder);
  if (create && ::GetFileAttributesW(bare.c_str()) == INVALID_FILE_ATTRIBUTES) MakeFolder(bare);
  UniqueHandle handle = OpenEntry(bare, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
  if (!handle) throw Error(::GetLastError(), L"Cannot open the data folder " + Quoted(bare));
  const std::wstring refusal = FolderRefusal(FactsOf(handle.get(), bare, true), bare);
  if (!refusal.empty()) throw Refused(refusal);
  return TrustedFolder(std::move(handle), bare + L"\\");
}

std::optional<std::vector<uint8_t>> TrustedFolder::Read(std::wstring_view name, uint64_t maxSize) const {
  const std::wstring path = path_ + std::wstring(name);
  // Nobody writes it while it is read; it may be renamed over meanwhile.
  const UniqueHandle file = OpenEntry(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING, 0);
  if (!file) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return std::nullopt;
    throw Error(error, L"Cannot open " + Quoted(path));
  }
  const std::wstring refusal = FileRefusal(FactsOf(file.get(), path, false), path, FileUse::Read);
  if (!refusal.empty()) throw Refused(refusal);
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) throw Refused(Quoted(path) + L" is not a file: refused");
  const auto mapped = MappedFile::OfOpenFile(reinterpret_cast<intptr_t>(file.get()), path, maxSize);
  const auto bytes = mapped->Bytes();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void TrustedFolder::Put(std::wstring_view name, std::span<const uint8_t> bytes) const {
  const std::wstring path = path_ + std::wstring(name);
  std::wstring temp;
  UniqueHandle file;
  for (int attempt = 0; attempt < 16 && !file; ++attempt) {
    temp = UniqueTempPathBeside(path);
    file = OpenEntry(temp, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, CREATE_NEW, 0);
    const DWORD error = ::GetLastError();
    if (!file && error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED)
      break;
  }
  if (!file) throw Error(::GetLastError(), L"Cannot create " + Quoted(temp));
  try {
    for (size_t done = 0; done < bytes.size();) {
      const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
      DWORD wrote = 0;
      if (!::WriteFile(file.get(), bytes.data() + done, want, &wrote, nullptr))
        throw Error(::GetLastError(), L"Cannot write " + Quoted(temp));
      done += wrote;
    }
    if (!::FlushFileBuffers(file.get())) throw Error(::GetLastError(), L"Cannot write " + Quoted(temp));
    // The old file may be replaced but never followed: a link or a folder
    // under the name is refused.
    if (const UniqueHandle old = OpenEntry(path, FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0)) {
      const std::wstring refusal = FileRefusal(FactsOf(old.get(), path, false), path, FileUse::Replace);
      if (!refusal.empty()) throw Refused(refusal);
    }
    RenameOpenFileOver(reinterpret_cast<intptr_t>(file.get()), temp, path);
  } catch (...) {
    DeleteOpenFile(reinterpret_cast<intptr_t>(file.get()), temp);
    throw;
  }
}

bool TrustedFolder::Remove(std::wstring_view name) const {
  const std::wstring path = path_ + std::wstring(name);
  const UniqueHandle file = OpenEntry(path, DELETE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING, 0);
  if (!file) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return false;
    throw Error(error, L"Cannot open " + Quoted(path) + L" to delete it");
  }
  const std::wstring refusal = FileRefusal(FactsOf(file.get(), path, false), path, FileUse::Delete);
  if (!refusal.empty()) throw Refused(refusal);
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(file.get(), FileDispositionInfo, &info, sizeof info))
    throw Error(::GetLastError(), L"Cannot delete " + Quoted(path));
  return true;
}

std::vector<std::wstring> TrustedFolder::Names() const {
  // Through the held handle: a listing by path would open the folder again.
  std::vector<std::wstring> names;
  alignas(FILE_ID_BOTH_DIR_INFO) unsigned char buffer[64 * 1024];
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  while (::GetFileInformationByHandleEx(handle_.get(), kind, buffer, sizeof buffer)) {
    kind = FileIdBothDirectoryInfo;
    for (size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
      const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") names.push_back(name);
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  const DWORD error = ::GetLastError();
  if (error != ERROR_NO_MORE_FILES && error != ERROR_FILE_NOT_FOUND) throw Error(error, L"Cannot list " + Quoted(path_));
  return names;
}

uint32_t TrustedFolder::RemoveIfEmpty() {
  // Delete access only now, and by a new open judged like the first: held
  // all along it would keep every other program (a listing, the client) from
  // opening the folder, and our own handle would refuse it too.
  const std::wstring bare = path_.substr(0, path_.size() - 1);
  handle_.reset();
  const UniqueHandle removable = OpenEntry(bare, DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0);
  if (!removable) return ::GetLastError();
  if (!FolderRefusal(FactsOf(removable.get(), bare, true), bare).empty()) return ERROR_ACCESS_DENIED;
  FILE_DISPOSITION_INFO info{};
  info.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(removable.get(), FileDispositionInfo, &info, sizeof info))
    return ::GetLastError();
  return 0;  // the folder goes as this handle closes
}

}  // namespace velm
