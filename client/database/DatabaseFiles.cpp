// The database's files in the data folder: the loader that unpacks through
// files (as the protection service's side of the format expects), and the
// one-step replacement of "database.db" by a downloaded file.
#include <new>

#include "client/database/Database.h"
#include "client/database/PackedContainer.h"
#include "shared/DataFolderFiles.h"
#include "shared/FileLayer.h"

#ifdef _WIN32
#include "shared/AppFolders.h"
#include "shared/Logger.h"
#endif

namespace velm {
namespace {

// The fallback when SetLog was given no function. Native builds drop the text.
void SystemLog(std::wstring_view text, std::wstring_view where) {
#ifdef _WIN32
  LogMessage(text, where);
#else
  (void)text, (void)where;  // native builds have no diagnostic log
#endif
}

// A stored name ("folder\name") below `folder`, in the system's separators.
std::wstring InFolder(const std::wstring& folder, std::wstring_view storedName) {
  // Stored names use backslashes, and native builds turn them into '/'. The folder is expected to
  // end in a separator: "/data/" and "lists\a.dat" give "/data/lists/a.dat".
  std::wstring path = folder + std::wstring(storedName);
#ifndef _WIN32
  for (wchar_t& c : path)
    if (c == L'\\') c = L'/';
#endif
  return path;
}

std::wstring ErrorTextOf(const std::exception& e) {
  // Coded errors give their own text and bad_alloc a fixed one. Anything else gives what(), read
  // as UTF-8.
  if (const auto* coded = dynamic_cast<const TCodedError*>(&e)) return coded->Text();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return L"out of memory";
  return FromUtf8(e.what());
}

}  // namespace

std::wstring TDataBase::Folder() const {
#ifdef _WIN32
  // An empty folder elsewhere leaves the paths relative to the current directory.
  if (dataFolder_.empty()) return velm::DataFolder();
#endif
  return dataFolder_;
}

void TDataBase::Log(std::wstring_view text, std::wstring_view where) const {
  (log_ ? log_ : SystemLog)(text, where);
}

void TDataBase::Decrypt(const std::wstring& fileName, std::vector<uint8_t>& dest) {
  // Cleared first, so a failed read or decryption leaves dest empty. The error is logged and not
  // raised.
  dest.clear();
  try {
    // Mapped read-only, so the file may be replaced meanwhile without
    // disturbing this read.
    const auto file = MappedFile::Open(fileName, kMaxDatabaseFileSize);
    dest = Decrypt(file->Bytes());
  } catch (const std::exception& e) {
    Log(L"DB file cant be decrypted = " + fileName, L"TDataBase.Decrypt");
    Log(ErrorTextOf(e), L"TDataBase.Decrypt");
  }
}

void TDataBase::UnpackDB(const std::wstring& fileName, const std::wstring& unpackedName) {
  std::vector<uint8_t> container;
  Decrypt(fileName, container);
  Log(L"after Decrypt", L"UnpackDB");

  // Every stored file is checked and unpacked in memory first: a refused name
  // or broken data anywhere in the container writes no file at all.
  std::vector<TStoredFile> files;
  std::vector<std::vector<uint8_t>> contents;
  try {
    files = ReadContainer(container, ansi_);
    size_t budget = kMaxUnpackedSize;
    for (const TStoredFile& file : files) contents.push_back(InflateStoredFile(file, budget));
  } catch (const TDatabaseError& e) {
    Log(L"DB file cant be unpacked: " + e.Text(), L"UnpackDB");
    throw;
  }

  // Writing starts only after every stored file has inflated.
  ReplaceFileWith(fileName + std::wstring(kDecryptedSuffix), container);
  Log(L"after SaveToFile", L"UnpackDB");
  Log(L"before ZLib.DecompressFile", L"UnpackDB");
  const std::wstring folder = Folder();
  for (size_t i = 0; i < files.size(); ++i) {
    if (!files[i].folder.empty()) CreateFolders(InFolder(folder, files[i].folder));
    ReplaceFileWith(InFolder(folder, files[i].storedName), contents[i]);
    // Each content is freed once written, so memory shrinks as files go out.
    contents[i] = {};
  }
  Log(L"after ZLib.DecompressFile", L"UnpackDB");
  Log(L"after ZLib.ListStoredFiles", L"UnpackDB");
  // Replacing, so a work file left by an interrupted load is never read instead.
  MoveFileOver(InFolder(folder, files.front().storedName), unpackedName);
}

void TDataBase::LoadDataBase(const std::wstring& fileName) {
  const std::wstring unpacked = Folder() + std::wstring(kDatabaseUnpackedFile);
  UnpackDB(fileName, unpacked);
  std::vector<uint8_t> tableData;
  try {
    tableData = ReadWholeFile(unpacked, kMaxUnpackedSize);
  } catch (...) {
    // The unpacked file is removed on failure as well, so no table data is left in the folder.
    RemoveFile(unpacked);
    throw;
  }
  RemoveFile(unpacked);
  Log(L"LoadFromStream...", L"ServiceStart");
  // Parsing runs after the file is gone, so a parse fault raises with nothing left on disk.
  LoadFromStream(std::move(tableData));
  Log(L"completed", L"ServiceStart");
}

bool ReplaceDatabase(const std::wstring& newFile, const std::wstring& dataFolder, TDataBase* database) {
  const std::wstring target = dataFolder + std::wstring(kDatabaseFile);
  try {
    MoveFileOver(newFile, target);
  } catch (const std::exception& e) {
    SystemLog(L"database.db not replaced: " + ErrorTextOf(e), L"ReplaceDatabase");
    return false;
  }
  // Without a database, the move alone counts as success.
  if (!database) return true;
  try {
    database->LoadDataBase(target);
    return true;
  } catch (const std::exception& e) {
    SystemLog(L"database.db does not load: " + ErrorTextOf(e), L"ReplaceDatabase");
    return false;
  }
}

std::optional<std::wstring> CheckDatabaseIn(std::span<const uint8_t> fileBytes,
                                            const std::wstring& dataFolder, std::u16string_view passPhrase) {
  std::vector<std::wstring> names;
  if (auto error = CheckDatabaseBytes(fileBytes, passPhrase, &names)) return error;
  const auto refuse = [](const std::wstring& name, std::wstring_view why) {
    return L"the database does not load in the data folder: stored file \"" + name + L"\" " +
           std::wstring(why);
  };
  for (const std::wstring& name : names) {
    // Every folder level of the name is checked. "a\b\c.dat" checks "a", then "a\b", then the full
    // name below.
    for (size_t end = name.find(L'\\'); end != std::wstring::npos; end = name.find(L'\\', end + 1)) {
      const PathKind level = KindOfPath(InFolder(dataFolder, name.substr(0, end)));
      if (level != PathKind::Missing && level != PathKind::Folder)
        return refuse(name, L"needs a folder where a file is");
    }
    // The stored file itself may be missing or a writable file, which gets replaced.
    switch (KindOfPath(InFolder(dataFolder, name))) {
      case PathKind::Missing:
      case PathKind::File: break;
      case PathKind::ReadOnlyFile: return refuse(name, L"is read-only there");
      case PathKind::Folder:
      case PathKind::Other: return refuse(name, L"is a folder or device there");
    }
  }
  return std::nullopt;
}

#ifdef _WIN32
// No database is given, so this overload only moves the file and never loads it.
bool ReplaceDatabase(const std::wstring& newFile) { return ReplaceDatabase(newFile, DataFolder(), nullptr); }
#endif

}  // namespace velm
