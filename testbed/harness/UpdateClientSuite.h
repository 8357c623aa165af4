#pragma once
// A suite of end-to-end update tests: the local update server's folder and
// WinINet's proxy setting in place before the shared client starts, and the
// client's data folder, whose database files the suite removes at its end.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "shared/AppFolders.h"
#include "testbed/harness/ClientSuite.h"
#include "testbed/harness/UpdateRun.h"

namespace velm::test {

class UpdateClientSuite : public ClientSuite {
 protected:
  // emptyDataFolder: a client that never updated (no settings file either).
  static void StartUpdateSuite(const std::wstring& clientFolderName, bool emptyDataFolder) {
    server_ = std::make_unique<UpdateServerFolder>();
    proxy_ = std::make_unique<ProxyScope>(server_->Port());
    ::CreateDirectoryW(DataFolder().c_str(), nullptr);
    // A signature another program's suite left would make its version the
    // installed one, and the highest version it kept in the settings would
    // refuse this suite's databases as older.
    for (const wchar_t* name : {L"database.db.sig", L"settings.dat"}) ::DeleteFileW((DataFolder() + name).c_str());
    if (emptyDataFolder)
      for (const auto& name : DataNames()) ::DeleteFileW((DataFolder() + Widen(name)).c_str());
    StartSuite(ClientFolder(clientFolderName));
  }
  static void EndUpdateSuite() {
    EndSuite();
    for (const wchar_t* name : {L"database.db", L"database.db.sig", L"db_backup.db"})
      ::DeleteFileW((DataFolder() + name).c_str());
    proxy_.reset();
    server_.reset();
  }

  void SetUp() override {
    ClientSuite::SetUp();
    server_->SetFaults("");
    server_->ClearRequests();
    server_->ClearClosed();
  }

  // The data folder's file names, sorted.
  static std::vector<std::string> DataNames() {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    HANDLE find = ::FindFirstFileW((DataFolder() + L"*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names.push_back(Narrow(name));
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string ReadData(const std::string& name) {
    return ReadFileBytes(DataFolder() + Widen(name)).value_or("<missing>");
  }
  static void WriteData(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(WriteFileBytes(DataFolder() + Widen(name), bytes)) << name;
  }
  // The service's words received since the suite started that are `word`.
  static size_t ReceivedCount(const std::string& word) {
    const auto texts = service_->ReceivedTexts(0);
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), word));
  }

  static inline std::unique_ptr<UpdateServerFolder> server_;
  static inline std::unique_ptr<ProxyScope> proxy_;
};

}  // namespace velm::test
